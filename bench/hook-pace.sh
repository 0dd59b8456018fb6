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
# BENCH_APP, BENCH_HOOK and BENCH_SHELL name other programs (a build before
# a change); only the programs not named are built, so naming all three
# builds nothing (a build folder shared with another worktree stays as it is).
# With HOOK_PACE_DISPLAY=keep the display in DISPLAY is used as it is.
# BUSY=1 runs every turn with the machine busy (bench/busy.sh); BUSY=both
# runs each turn quiet and busy, in an order that alternates, and prints
# both summaries.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/managed-display.sh
build=${1:-build/bench}
seconds=${2:-12}
turns=${3:-3}

targets=()
[ -n "${BENCH_APP:-}" ] || targets+=(Talvomat)
[ -n "${BENCH_HOOK:-}" ] || targets+=(talvomat-hook)
[ -n "${BENCH_SHELL:-}" ] || targets+=(bench_app_shell)
if ((${#targets[@]})); then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVO_BUILD_APP=ON -DTALVO_BUILD_BENCH=ON
    fi
    cmake --build "$build" -j4 --target "${targets[@]}" >/dev/null
fi
bench=${BENCH_SHELL:-$build/bench/bench_app_shell}
app=${BENCH_APP:-$build/bin/Talvomat}
hook=${BENCH_HOOK:-$build/bin/talvomat-hook}
for program in "$bench" "$app" "$hook"; do
    [ -x "$program" ] || { echo "Brak programu $program" >&2; exit 1; }
done
export BENCH_APP=$app BENCH_HOOK=$hook
case "${BUSY:-}" in
"" | 0) kinds=(quiet) ;;
1) kinds=(busy) ;;
both) kinds=(quiet busy) ;;
*) echo "BUSY: 1 albo both, nie \"$BUSY\"" >&2; exit 2 ;;
esac

children=()
busy_pid=
cleanup() {
    [ -z "$busy_pid" ] || bench/busy.sh stop "$busy_pid"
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

# Shows every line on standard error as it comes and prints the last line
# that starts with the prefix. Written to the inherited descriptor, not by
# reopening /dev/stderr: a reopened log file would be truncated, losing what
# the script wrote to it before.
pass_and_pick() { # prefix
    local line picked=
    while IFS= read -r line; do
        printf '%s\n' "$line" >&2
        [[ $line == "$1"* ]] && picked=$line
    done
    printf '%s\n' "$picked"
}
per_message() { # line
    sed -E 's/.*; ([0-9.-]+) ms per message.*/\1/' <<<"$1"
}

declare -A inside outside loads
for ((t = 1; t <= turns; t++)); do
    order=("${kinds[@]}")
    ((t % 2)) || mapfile -t order < <(printf '%s\n' "${kinds[@]}" | tac)
    for kind in "${order[@]}"; do
        if [ "$kind" = busy ]; then
            busy_pid=$(BUSY_OWNER=$$ bench/busy.sh start)
        fi
        echo "== turn $t, $kind (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
        loads[$kind]+="$(cut -d' ' -f1 /proc/loadavg) "
        line=$(dbus-run-session -- "$bench" --paced "$seconds" 1 | pass_and_pick 'hook pace run')
        inside[$kind]+="$(per_message "$line") "
        line=$(dbus-run-session -- bench/hook-cost.py "$app" "$hook" "$bench" "$seconds" 1 | pass_and_pick 'outside pair')
        outside[$kind]+="$(per_message "$line") "
        loads[$kind]+="$(cut -d' ' -f1 /proc/loadavg) "
        if [ -n "$busy_pid" ]; then
            bench/busy.sh stop "$busy_pid"
            busy_pid=
        fi
    done
done
summary() { # name values...
    local name=$1
    shift
    printf '%s\n' "$@" | sort -n | awk -v name="$name" '{ v[NR] = $1 } END { printf "%s min %.3f / median %.3f / max %.3f ms\n", name, v[1], v[int((NR + 1) / 2)], v[NR] }'
}
for kind in "${kinds[@]}"; do
    read -ra ins <<<"${inside[$kind]}"
    read -ra outs <<<"${outside[$kind]}"
    read -ra load <<<"${loads[$kind]}"
    ((${#kinds[@]} == 1)) || echo "$kind (1-minute load $(printf '%s\n' "${load[@]}" | sort -n | sed -n '1p;$p' | paste -sd-)):"
    summary "bench_app_shell --paced:" "${ins[@]}"
    summary "outside (hook-cost.py):  " "${outs[@]}"
    mapfile -t ratios < <(paste -d' ' <(printf '%s\n' "${ins[@]}") <(printf '%s\n' "${outs[@]}") |
        awk '{ printf "%.3f\n", ($2 > 0 ? $1 / $2 : 0) }')
    summary "ratio bench / outside, turn by turn:" "${ratios[@]}" | sed 's/ ms$//'
done
