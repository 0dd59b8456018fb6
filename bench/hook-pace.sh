#!/usr/bin/env bash
# The hook pace as a user pays it, measured two ways in turns: the benchmark
# (`bench_app_shell --paced`) and the shell measurement from outside
# (hook-cost.py), each against its own freshly started Talvomat with its
# window shown under openbox on an Xvfb of its own, each with a private
# session bus. Prints both figures of every turn and the ratio of their
# medians (they should agree within 20 %).
#
#   bench/hook-pace.sh [build folder = build/bench] [seconds = 12] [turns = 3]
#
# BENCH_APP and BENCH_HOOK name other programs (a build before a change).
# With HOOK_PACE_DISPLAY=keep the display in DISPLAY is used as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/managed-display.sh
build=${1:-build/bench}
seconds=${2:-12}
turns=${3:-3}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVO_BUILD_APP=ON -DTALVO_BUILD_BENCH=ON
fi
cmake --build "$build" -j4 --target Talvomat talvomat-hook bench_app_shell >/dev/null
bench=$build/bench/bench_app_shell
app=${BENCH_APP:-$build/bin/Talvomat}
hook=${BENCH_HOOK:-$build/bin/talvomat-hook}
export BENCH_APP=$app BENCH_HOOK=$hook

children=()
cleanup() {
    for child in "${children[@]}"; do
        kill "$child" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap cleanup EXIT
if [ "${HOOK_PACE_DISPLAY:-}" != keep ]; then
    bench_start_managed_display
fi
unset QT_QPA_PLATFORM

inside=()
outside=()
for ((t = 1; t <= turns; t++)); do
    line=$(dbus-run-session -- "$bench" --paced "$seconds" 1 | tee /dev/stderr | grep '^hook pace run')
    inside+=("$(sed -E 's/.*; ([0-9.-]+) ms per message.*/\1/' <<<"$line")")
    line=$(dbus-run-session -- bench/hook-cost.py "$app" "$hook" "$bench" "$seconds" 1 | tee /dev/stderr | grep '^outside pair')
    outside+=("$(sed -E 's/.*; ([0-9.-]+) ms per message.*/\1/' <<<"$line")")
done
summary() { # name values...
    local name=$1
    shift
    printf '%s\n' "$@" | sort -n | awk -v name="$name" '{ v[NR] = $1 } END { printf "%s min %.3f / median %.3f / max %.3f ms\n", name, v[1], v[int((NR + 1) / 2)], v[NR] }'
}
summary "bench_app_shell --paced:" "${inside[@]}"
summary "outside (hook-cost.py):  " "${outside[@]}"
mapfile -t ratios < <(paste -d' ' <(printf '%s\n' "${inside[@]}") <(printf '%s\n' "${outside[@]}") |
    awk '{ printf "%.3f\n", ($2 > 0 ? $1 / $2 : 0) }')
summary "ratio bench / outside, turn by turn:" "${ratios[@]}" | sed 's/ ms$//'
