#!/usr/bin/env bash
# The first frame of a start-up timed from outside, as a user meets it: the
# real Talvomat over the benchmark's home with 20 sessions and with 5,000
# (bench_app_shell --write-home, BENCH_PROJECTS=1000), and the bare window
# (bench_bare_window, BENCH_BARE_STAYS) empty and with one line of text
# (BENCH_BARE_TEXT), in turns, under Xvfb and openbox.
# frame_probe starts each and times it until the screen's middle changes;
# every start-up of the application gets a fresh copy of its home.
# Prints each program's times, their medians and the ratios of the medians.
#
#   bench/first-frame.sh [build folder = build/bench] [rounds = 10]
#
# BENCH_APP names another application (a build before a change). BUSY=1
# times every start-up with the machine busy (bench/busy.sh); BUSY=both times
# each round quiet and busy, in an order that alternates.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/managed-display.sh
build=${1:-build/bench}
rounds=${2:-10}
cmake --build "$build" -j4 --target Talvomat bench_app_shell bench_bare_window frame_probe >/dev/null
build=$(cd "$build" && pwd)
app=${BENCH_APP:-$build/bin/Talvomat}

case "${BUSY:-}" in
"" | 0) states=(quiet) ;;
1) states=(busy) ;;
both) states=(quiet busy) ;;
*) echo "BUSY: 1 albo both, nie \"$BUSY\"" >&2; exit 2 ;;
esac

work=$(mktemp -d)
children=()
busy_pid=
cleanup() {
    [ -z "$busy_pid" ] || bench/busy.sh stop "$busy_pid"
    for child in "${children[@]}"; do
        kill "$child" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

bench_start_managed_display
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

"$build/bench/bench_app_shell" --write-home "$work/home-20" >/dev/null
BENCH_PROJECTS=1000 "$build/bench/bench_app_shell" --write-home "$work/home-5000" >/dev/null

cat > "$work/run-app" <<SH
#!/bin/sh
exec env HOME="\$1" XDG_DATA_HOME="\$1/data" XDG_CONFIG_HOME="\$1/config" PATH="\$1/bin:\$PATH" "$app"
SH
chmod +x "$work/run-app"

probe() {
    "$build/bench/frame_probe" 960 540 any "$@" 2>/dev/null | tail -1
}
start_app() {
    rm -rf "$work/run" && cp -a "$work/home-$1" "$work/run"
    probe "$work/run-app" "$work/run"
}

echo "first frame from outside: $app, $rounds rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times
for ((r = 0; r <= rounds; r++)); do
    # The order turns every round; round 0 warms the caches and is not kept.
    if ((r % 2 == 0)); then order="bare text 20 5000"; else order="5000 20 text bare"; fi
    mapfile -t state_order < <(printf '%s\n' "${states[@]}" | if ((r % 2 == 0)); then cat; else tac; fi)
    for state in "${state_order[@]}"; do
        if [ "$state" = busy ]; then
            busy_pid=$(BUSY_OWNER=$$ bench/busy.sh start)
        fi
        for kind in $order; do
            if [ "$kind" = bare ]; then
                t=$(BENCH_BARE_STAYS=1 probe "$build/bench/bench_bare_window")
            elif [ "$kind" = text ]; then
                t=$(BENCH_BARE_STAYS=1 BENCH_BARE_TEXT=1 probe "$build/bench/bench_bare_window")
            else
                t=$(start_app "$kind")
            fi
            ((r == 0)) || times[$state-$kind]+="$t "
        done
        if [ -n "$busy_pid" ]; then
            bench/busy.sh stop "$busy_pid"
            busy_pid=
        fi
    done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
for state in "${states[@]}"; do
    ((${#states[@]} == 1)) || echo "$state:"
    python3 - "${times[$state-bare]}" "${times[$state-20]}" "${times[$state-5000]}" "${times[$state-text]}" <<'PY'
import statistics, sys
names = ["bare window", "20 sessions", "5,000 sessions", "bare with text"]
medians = []
for name, text in zip(names, sys.argv[1:]):
    values = [float(v) for v in text.split() if float(v) >= 0]
    medians.append(statistics.median(values))
    print(f"{name:15} median {medians[-1]:6.1f} ms   ({' '.join(f'{v:.0f}' for v in values)})")
print(f"20 sessions / bare window     {medians[1] / medians[0]:.2f}")
print(f"5,000 sessions / bare window  {medians[2] / medians[0]:.2f}")
print(f"5,000 / 20 sessions           {medians[2] / medians[1]:.2f}")
print(f"bare with text / bare window  {medians[3] / medians[0]:.2f}")
PY
done
