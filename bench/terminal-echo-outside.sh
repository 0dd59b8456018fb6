#!/usr/bin/env bash
# A key's echo in one terminal view while nineteen others print a coloured
# file in a loop, measured from outside as a user sees it: the key sent
# through the display server (XTest) and the time until the letter's pixels
# are on the screen (XGetImage), by bench/claude-echo.c, against the same view
# with the floods paused, in rounds by turns (quiet first). The window is
# bench_app_terminal_echo's (twenty views, floods of 16 MiB of coloured text
# with `cat`, paused with the terminal's flow control), under an Xvfb of its
# own with openbox.
#
#   bench/terminal-echo-outside.sh [build folder = build/bench] [keys per round = 30] [rounds = 6]
#   BUSY=0|1|both (default both: idle first, then with one spinning process
#   per processor at normal priority for the length of the measurement)
#   RUNS=N (default 1): the idle and busy runs repeated in turns
#
# Goal: the flooding median within 8 ms of the quiet one; no key over 50 ms
# idle, 100 ms busy.
#
# Needs: xvfb, openbox, x11-utils, gcc with libx11-dev and libxtst-dev, perl.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
keys=${2:-30}
rounds=${3:-6}
busy=${BUSY:-both}
runs=${RUNS:-1}
app="$build/bench/bench_app_terminal_echo"
if [ ! -x "$app" ]; then
    echo "Brak $app — zbuduj z -DTALVO_BUILD_BENCH=ON." >&2
    exit 1
fi

work=$(mktemp -d)
children=()
spinners=()
busy_pid=
stop_spinners() {
    if [ -n "$busy_pid" ]; then
        bench/busy.sh stop "$busy_pid"
        busy_pid=
    fi
    if ((${#spinners[@]})); then
        kill "${spinners[@]}" 2>/dev/null || true
        wait "${spinners[@]}" 2>/dev/null || true
    fi
    spinners=()
}
cleanup() {
    stop_spinners
    if ((${#children[@]})); then
        kill "${children[@]}" 2>/dev/null || true
        wait "${children[@]}" 2>/dev/null || true
    fi
}
trap cleanup EXIT

gcc -O2 -o "$work/claude-echo" bench/claude-echo.c -lX11 -lXtst
# shellcheck source=bench/managed-display.sh
. bench/managed-display.sh
bench_start_managed_display

# One spinning process per processor, at normal priority, as a build makes
# the machine busy (bench/busy.sh where it is there).
start_spinners() {
    if [ -x bench/busy.sh ]; then
        busy_pid=$(BUSY_OWNER=$$ bench/busy.sh start)
        return
    fi
    for _ in $(seq "$(nproc)"); do
        sh -c 'while :; do :; done' &
        spinners+=($!)
    done
}

# Where each key's time went, from the probe's keys and the application's
# stages on the same clock: the display server until the key reached the
# view; the application until the update that paints the echo began (the
# program's echo, its reading and parsing, the GUI thread's turn); that
# update until the frame was handed to the display; the display server and
# the probe until the pixels were seen.
stages() { # probe output, application log
    python3 - "$1" "$2" <<'PY'
import statistics, sys
keys = []
for line in open(sys.argv[1]):
    words = line.split()
    if words[:1] == ["echo"] and "sent" in words:
        keys.append((words[1], float(words[2]), float(words[words.index("sent") + 1])))
stages = []
for line in open(sys.argv[2], errors="replace"):
    words = line.split()
    if words[:1] == ["stage"]:
        stages.append((float(words[2]), float(words[4]), float(words[6])))
parts = {}
for kind, took, sent in keys:
    seen = sent + took
    match = [s for s in stages if sent - 0.01 <= s[0] <= seen]
    if not match:
        continue
    key, update, flushed = match[0]
    for name, value in (("display to view", key - sent), ("view to update", update - key),
                        ("update", flushed - update), ("to pixels seen", seen - flushed)):
        parts.setdefault(kind, {}).setdefault(name, []).append(value)
for kind, named in parts.items():
    cells = []
    for name, values in named.items():
        values.sort()
        cells.append(f"{name} {statistics.median(values):.2f}/{values[int(0.95 * (len(values) - 1))]:.2f}/{values[-1]:.2f}")
    print(f"{kind} stages, ms median/p95/max ({len(next(iter(named.values())))} keys): " + "; ".join(cells))
PY
}

# One measurement: the window up, the probe's rounds, the window gone.
measure() {
    local name=$1 over=$2 result=0
    rm -f "$work/ctl" "$work/ack"
    mkfifo "$work/ctl" "$work/ack"
    ECHO_CONTROL=$work "$app" "$keys" 19 shown "$rounds" >"$work/$name-app.log" 2>&1 &
    local app_pid=$!
    children+=("$app_pid")
    [ "$name" = "${name%busy*}" ] || start_spinners
    echo "# $name: load $(cut -d' ' -f1 /proc/loadavg) at the start" | tee -a "$work/summary"
    ECHO_CONTROL=$work ECHO_OVER=$over "$work/claude-echo" "$keys" "$rounds" \
        >"$work/$name.txt" 2>"$work/$name.err" || result=$?
    echo "# $name: load $(cut -d' ' -f1 /proc/loadavg) at the end" | tee -a "$work/summary"
    stop_spinners
    wait "$app_pid" 2>/dev/null || true
    grep -v '^echo ' "$work/$name.txt" | tee -a "$work/summary"
    stages "$work/$name.txt" "$work/$name-app.log" | tee -a "$work/summary"
    [ "$result" -eq 0 ] || { echo "# $name: the probe failed ($result), see $work/$name.err" | tee -a "$work/summary"; }
}

for run in $(seq "$runs"); do
    case $busy in
        0) measure "idle-$run" 50 ;;
        1) measure "busy-$run" 100 ;;
        *) measure "idle-$run" 50
           measure "busy-$run" 100 ;;
    esac
done
echo "Keys, logs and the summary: $work"
