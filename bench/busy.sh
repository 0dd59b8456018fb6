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
set -euo pipefail

spinners=${BUSY_PROCS:-$(nproc)}

# Spins until the process `owner` is gone or this is stopped. The spinners
# are plain shells, so they are as heavy as a compiler's loop and need nothing
# built.
supervise() { # owner
    local owner=$1 pids=() i
    for ((i = 0; i < spinners; i++)); do
        sh -c 'while :; do :; done' &
        pids+=($!)
    done
    # shellcheck disable=SC2317  # called by the trap
    stop_spinners() {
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
    supervise $$ </dev/null >/dev/null 2>&1 &
    supervisor=$!
    trap 'kill "$supervisor" 2>/dev/null || true; wait "$supervisor" 2>/dev/null || true' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM HUP
    echo "busy: $spinners spinning processes (load $(load))" >&2
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
esac
