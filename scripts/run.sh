#!/usr/bin/env bash
# Installs what is missing, builds Talvomat and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
if [ -x build/release/Sources/Talvomat/Talvomat ]; then
    exec build/release/Sources/Talvomat/Talvomat "$@"
fi
echo "Aplikacji Talvomat jeszcze nie ma: zbudowano tylko biblioteki i talvomat-hook."
