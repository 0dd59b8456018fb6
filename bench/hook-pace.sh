#!/usr/bin/env bash
# The hook pace as a user pays it, measured two ways in turns: the benchmark
# (`bench_app_shell --paced`) and the shell measurement from outside
# (hook-cost.py), each against its own freshly started Talvomat with its
# window shown under openbox on an Xvfb of its own, each with a private
# session bus. The talking sessions are those the window shows, in panes as
# wide as its window gives them. Prints both figures of every turn and the
# ratio of their medians (they should agree within 20 %).
#
#   bench/hook-pace.sh [build folder = build/bench] [seconds = 12] [turns = 3]
#
# BENCH_APP, BENCH_HOOK and BENCH_SHELL name other programs (a build before
# a change); only the programs not named are built, so naming all three
# builds nothing (a build folder shared with another worktree stays as it is).
# With HOOK_PACE_DISPLAY=keep the display in DISPLAY is used as it is.
# BUSY chooses the machine's load, each turn running each load in an order
# that turns: 1 busy (bench/busy.sh's spinners), both quiet and busy, build a
# parallel build of this project beside it (BUSY_LOAD=build bench/busy.sh),
# all quiet, busy and build. HOOK_PACE_LARGE=1 also runs every turn and load
# with 20,000 sessions in 2,000 projects (the active project's ten talk) and
# prints its figures over the 20-session ones beside them.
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
    cmake --build "$build" -j"${JOBS:-4}" --target "${targets[@]}" >/dev/null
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
build) kinds=(build) ;;
all) kinds=(quiet busy build) ;;
*) echo "BUSY: 1, both, build albo all, nie \"$BUSY\"" >&2; exit 2 ;;
esac
workspaces=(20)
[ -z "${HOOK_PACE_LARGE:-}" ] || workspaces+=(20000)
# A build beside it configures its folder once, before anything is measured.
for kind in "${kinds[@]}"; do
    if [ "$kind" = build ]; then
        pid=$(BUSY_LOAD=build BUSY_OWNER=$$ bench/busy.sh start)
        bench/busy.sh stop "$pid"
    fi
done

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
# The workspace's size for bench_app_shell (its home, the plan).
with_workspace() { # workspace command...
    local workspace=$1
    shift
    if [ "$workspace" = 20000 ]; then
        BENCH_PROJECTS=2000 BENCH_PROJECT_SESSIONS=10 "$@"
    else
        "$@"
    fi
}

declare -A inside outside loads
for ((t = 1; t <= turns; t++)); do
    # The loads in an order that turns every turn.
    order=()
    for ((k = 0; k < ${#kinds[@]}; k++)); do
        order+=("${kinds[$(((k + t - 1) % ${#kinds[@]}))]}")
    done
    ((t % 2)) || mapfile -t order < <(printf '%s\n' "${order[@]}" | tac)
    for kind in "${order[@]}"; do
        case "$kind" in
        busy) busy_pid=$(BUSY_OWNER=$$ bench/busy.sh start) ;;
        build) busy_pid=$(BUSY_LOAD=build BUSY_OWNER=$$ bench/busy.sh start) ;;
        esac
        for workspace in "${workspaces[@]}"; do
            key=$kind/$workspace
            echo "== turn $t, $kind, $workspace sessions (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
            loads[$kind]+="$(cut -d' ' -f1 /proc/loadavg) "
            line=$(with_workspace "$workspace" dbus-run-session -- "$bench" --paced "$seconds" 1 | pass_and_pick 'hook pace run')
            inside[$key]+="$(per_message "$line") "
            line=$(with_workspace "$workspace" dbus-run-session -- bench/hook-cost.py "$app" "$hook" "$bench" "$seconds" 1 |
                pass_and_pick 'outside pair')
            outside[$key]+="$(per_message "$line") "
            loads[$kind]+="$(cut -d' ' -f1 /proc/loadavg) "
        done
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
ratios() { # first values, second values: each turn's second over its first
    paste -d' ' <(printf '%s\n' $1) <(printf '%s\n' $2) | awk '{ printf "%.3f\n", ($1 > 0 ? $2 / $1 : 0) }'
}
for kind in "${kinds[@]}"; do
    read -ra load <<<"${loads[$kind]}"
    case "$kind" in
    quiet) what="quiet" ;;
    busy) what="busy (spinners)" ;;
    build) what="beside a parallel build" ;;
    esac
    echo "$what (1-minute load $(printf '%s\n' "${load[@]}" | sort -n | sed -n '1p;$p' | paste -sd-)):"
    for workspace in "${workspaces[@]}"; do
        key=$kind/$workspace
        read -ra ins <<<"${inside[$key]}"
        read -ra outs <<<"${outside[$key]}"
        summary "  $workspace sessions, bench_app_shell --paced:" "${ins[@]}"
        summary "  $workspace sessions, outside (hook-cost.py):  " "${outs[@]}"
        mapfile -t agree < <(ratios "${outside[$key]}" "${inside[$key]}")
        summary "  $workspace sessions, ratio bench / outside, turn by turn:" "${agree[@]}" | sed 's/ ms$//'
    done
    if ((${#workspaces[@]} > 1)); then
        mapfile -t large < <(ratios "${inside[$kind/20]}" "${inside[$kind/20000]}")
        summary "  20,000 ÷ 20 sessions, bench_app_shell --paced, turn by turn:" "${large[@]}" | sed 's/ ms$//'
        mapfile -t large < <(ratios "${outside[$kind/20]}" "${outside[$kind/20000]}")
        summary "  20,000 ÷ 20 sessions, outside, turn by turn:" "${large[@]}" | sed 's/ ms$//'
    fi
done
