#!/usr/bin/env bash
# Installs what is missing, builds Talvomat and starts it. JOBS=N limits the
# build to N parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# The same folder and build type as the README's install, so one build serves both.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "${JOBS:-$(nproc)}" --target Talvomat talvomat-hook
# Talvomat and talvomat-hook sit in one bin/ folder: the settings file the
# application writes names the hook beside its own executable. (Talvomat
# brings its network module, libtalvomat-net.so, into the same folder.)
exec build/release/bin/Talvomat "$@"
