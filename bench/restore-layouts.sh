#!/usr/bin/env bash
# Restored layouts of 100 to 20,000 sessions against the 20-session
# workspace, under Xvfb and openbox: the first frame and the frame with every
# pane drawn (bench_app_shell --restore-layouts).
#
#   bench/restore-layouts.sh [build folder = build/bench] [start-ups = 5]
#
# BENCH_LAYOUTS=100,1000,5000,20000/2,20000/2000,20000/2000-long chooses the
# workspaces (20000/2000-long: long Polish titles, each project's panes
# nested ten splits deep). BUSY=both starts each workspace quiet and busy in
# turns (bench/busy.sh) and prints both tables; BUSY=1 runs all busy.
#
# BENCH_BEFORE=<another build folder> (built already; only its
# bench_app_shell is run, nothing is built there) measures that build
# against this one in turns: PAIRS pairs (2 by default), which of the two
# comes first turning each pair, each run's tables under a line naming it
# and the load.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/managed-display.sh
build=${1:-build/bench}
startups=${2:-5}
cmake --build "$build" -j"${JOBS:-4}" --target Talvomat talvomat-hook bench_app_shell >/dev/null
bench_with_work_folder
bench_start_managed_display
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# One run of a build's benchmark.
restore_layouts() {
    case "${BUSY:-}" in
    "" | 0) dbus-run-session -- "$1/bench/bench_app_shell" --restore-layouts "$startups" ;;
    1) bench/busy.sh dbus-run-session -- "$1/bench/bench_app_shell" --restore-layouts "$startups" ;;
    both) BENCH_BUSY=$PWD/bench/busy.sh dbus-run-session -- "$1/bench/bench_app_shell" --restore-layouts "$startups" ;;
    *) echo "BUSY: 1 albo both, nie \"$BUSY\"" >&2; exit 2 ;;
    esac
}
if [ -z "${BENCH_BEFORE:-}" ]; then
    restore_layouts "$build"
    exit
fi
for pair in $(seq "${PAIRS:-2}"); do
    sides=("$BENCH_BEFORE" "$build")
    [ $((pair % 2)) -eq 0 ] && sides=("$build" "$BENCH_BEFORE")
    for side in "${sides[@]}"; do
        echo "== pair $pair: $side (load $(cut -d' ' -f1-3 /proc/loadavg))"
        restore_layouts "$side"
    done
done
