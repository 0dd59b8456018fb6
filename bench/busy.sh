#!/usr/bin/env bash
# A machine made busy the way a build makes it busy: one process spinning on
# each processor, at the priority the caller has (normal for a benchmark run
# from a shell), for as long as a measurement runs.
#
#   bench/busy.sh <command> [arguments...]
#       runs the command with the machine busy and ends the spinners when it
#       ends, or when this script is stopped (Ctrl+C, a signal); exits with
#       the command's status.
#   bench/busy.sh turns <n> <command> [arguments...]
#       runs the command 2n times, quiet and busy in turns (which comes first
#       alternates), each run's output under a line naming it and the load.
#   pid=$(bench/busy.sh start); ...; bench/busy.sh stop "$pid"
#       for a part of a script; the spinners also end when the shell that
#       started them ends, so a script that fails between the two leaves none.
#
# BUSY_PROCS sets the number of spinners (by default one per processor this
# process may run on, `nproc`). Benchmark scripts take BUSY=1 for busy runs.
#
# BUSY_LOAD=build makes the machine busy as a developer's own build does
# instead: `cmake --build` of this project's test build (Release -O1, as the
# CI's) with as many jobs as processors (BUSY_PROCS), no compiler cache,
# cleaned and started again as soon as it ends, for as long as the spinners
# would spin. The build folder is BUSY_BUILD (build/busy-load by default),
# configured at the first start (which then takes a while) and kept.
set -euo pipefail

spinners=${BUSY_PROCS:-$(nproc)}
load_kind=${BUSY_LOAD:-spin}
root=$(cd "$(dirname "$0")/.." && pwd)
build_folder=${BUSY_BUILD:-$root/build/busy-load}
case "$load_kind" in
spin | build) ;;
*) echo "BUSY_LOAD: spin albo build, nie \"$load_kind\"" >&2; exit 2 ;;
esac

# The build folder configured, before anything is measured.
prepare_build() {
    if [ "$load_kind" = build ] && [ ! -f "$build_folder/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build_folder" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" \
            -DTALVO_BUILD_BENCH=OFF >/dev/null
    fi
}

# Builds again and again in a session of its own, so that stopping it ends
# every compiler it started: its process group's id goes to `$1`.
build_loop() { # file for the group's id
    # shellcheck disable=SC2016  # expanded by the inner shell
    setsid bash -c 'echo $$ > "$0"
        while :; do
            cmake --build "$1" --target clean >/dev/null 2>&1 || true
            CCACHE_DISABLE=1 cmake --build "$1" -j"$2" >/dev/null 2>&1 || true
        done' "$1" "$build_folder" "$spinners" </dev/null >/dev/null 2>&1 &
}

# Spins until the process `owner` is gone or this is stopped. The spinners
# are plain shells, so they are as heavy as a compiler's loop and need nothing
# built.
supervise() { # owner
    local owner=$1 pids=() i group_file=
    if [ "$load_kind" = build ]; then
        group_file=$(mktemp)
        build_loop "$group_file"
        pids+=($!)
    else
        for ((i = 0; i < spinners; i++)); do
            sh -c 'while :; do :; done' &
            pids+=($!)
        done
    fi
    # shellcheck disable=SC2317  # called by the trap
    stop_spinners() {
        if [ -n "$group_file" ]; then
            local group
            for _ in $(seq 50); do
                group=$(cat "$group_file" 2>/dev/null || true)
                [ -n "$group" ] && break
                sleep 0.1
            done
            [ -z "$group" ] || kill -TERM -- "-$group" 2>/dev/null || true
            rm -f "$group_file"
        fi
        kill "${pids[@]}" 2>/dev/null || true
        wait 2>/dev/null || true
    }
    trap 'stop_spinners; exit 0' TERM INT HUP
    trap stop_spinners EXIT
    # One look a second: the owner may be killed without a chance to stop us.
    while kill -0 "$owner" 2>/dev/null; do
        sleep 1
    done
}

load() {
    cut -d' ' -f1-3 /proc/loadavg
}

case "${1:-}" in
"" | -h | --help)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
    ;;
start)
    prepare_build
    # The caller's shell owns the spinners: $PPID is the shell that ran
    # `$(bench/busy.sh start)`'s subshell's parent, so ask for it by name.
    owner=${BUSY_OWNER:-$PPID}
    supervise "$owner" </dev/null >/dev/null 2>&1 &
    echo $!
    ;;
stop)
    [ -n "${2:-}" ] || { echo "użycie: $0 stop <pid z $0 start>" >&2; exit 2; }
    kill "$2" 2>/dev/null || true
    # The supervisor ends its spinners before it exits; wait for that here so
    # the next measurement starts on a quiet machine.
    while kill -0 "$2" 2>/dev/null; do
        sleep 0.05
    done
    ;;
turns)
    if ! [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || [ $# -lt 3 ]; then
        echo "użycie: $0 turns <liczba> <polecenie> [argumenty…]" >&2
        exit 2
    fi
    n=$2
    shift 2
    status=0
    for ((t = 1; t <= n; t++)); do
        if ((t % 2)); then order="quiet busy"; else order="busy quiet"; fi
        for kind in $order; do
            echo "== turn $t, $kind (load $(load))"
            if [ "$kind" = busy ]; then
                "$0" "$@" || status=$?
            else
                "$@" || status=$?
            fi
        done
    done
    exit "$status"
    ;;
*)
    prepare_build
    supervise $$ </dev/null >/dev/null 2>&1 &
    supervisor=$!
    trap 'kill "$supervisor" 2>/dev/null || true; wait "$supervisor" 2>/dev/null || true' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM HUP
    if [ "$load_kind" = build ]; then
        echo "busy: a build of $spinners jobs, again and again (load $(load))" >&2
    else
        echo "busy: $spinners spinning processes (load $(load))" >&2
    fi
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
esac
