#!/usr/bin/env bash
# Installs what is missing, builds Talvomat and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target Talvomat talvomat-hook
# Talvomat and talvomat-hook sit in one bin/ folder: the settings file the
# application writes names the hook beside its own executable. (Talvomat
# brings its network module, libtalvomat-net.so, into the same folder.)
exec build/release/bin/Talvomat "$@"
