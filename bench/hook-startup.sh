#!/usr/bin/env bash
# Builds talvomat-hook and the start-up benchmark, builds the baseline (a C
# program that only reads its standard input to the end) in the same run, and
# measures both: median wall time per run, their ratio, and peak memory.
#
#   bench/hook-startup.sh [build folder] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
runs=${2:-400}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVO_BUILD_APP=OFF
fi
cmake --build "$build" --target talvomat-hook bench_hook_startup

baseline_dir=$(mktemp -d)
trap 'rm -rf "$baseline_dir"' EXIT
cat > "$baseline_dir/baseline.c" <<'C'
#include <unistd.h>
int main(void)
{
    char buffer[65536];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
C
cc -O2 -o "$baseline_dir/baseline" "$baseline_dir/baseline.c"

hook=$(find "$build" -name talvomat-hook -type f -perm -u+x | head -n 1)
"$build/bench/bench_hook_startup" "$hook" "$baseline_dir/baseline" "$runs"
