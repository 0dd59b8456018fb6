#!/usr/bin/env bash
# Builds talvomat-hook and the start-up benchmark, builds the baseline (a C
# program that only reads its standard input to the end) in the same run, and
# measures both: median wall time per run, their ratio, and peak memory.
#
# With "large" as third argument it measures the hook on large inputs (a
# Notification of 2 KB, 200 KB and 2 MB) against one parse of the same input
# (a program that reads it and parses it once with the same JSON library): the
# ratio should not grow with the size.
#
#   bench/hook-startup.sh [build folder] [runs] [large]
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
if [ "${3:-}" != large ]; then
    "$build/bench/bench_hook_startup" "$hook" "$baseline_dir/baseline" "$runs"
    exit
fi
cat > "$baseline_dir/parse.cpp" <<'CPP'
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
int main()
{
    std::string bytes;
    char piece[65536];
    for (ssize_t n; (n = read(0, piece, sizeof piece)) > 0;)
        bytes.append(piece, static_cast<size_t>(n));
    return nlohmann::json::parse(bytes, nullptr, false).is_discarded() ? 1 : 0;
}
CPP
c++ -std=c++20 -O2 -o "$baseline_dir/parse" "$baseline_dir/parse.cpp"
for size in 2048 200000 2000000; do
    echo "== Notification, $size B"
    "$build/bench/bench_hook_startup" "$hook" "$baseline_dir/parse" "$runs" "$size" | grep -E "mediana|stosunek"
done
