#!/usr/bin/env bash
# The first search of a run as a user meets it, timed from outside: the real
# Talvomat over a 20-session workspace and 2 GiB of transcripts in 1,000
# files with no saved index, "Szukaj w rozmowach…" asked for with its key
# 0.5, 2 and 8 s after the first frame, a rare word typed letter by letter
# (XTest), the screen read back (bench/search-probe.c), against one
# `rg -F -i -c WORD` pass over the same warm files timed just before each
# start. Quiet and busy (one spinning process per processor, bench/busy.sh)
# take turns, as do the delays; each start gets a fresh copy of the home.
#
#   bench/first-search.sh [build folder = build/bench] [runs = 5] [work folder]
#
# The word is in the first prompt of 10 transcripts spread over the tree, and
# the same word with another last letter in 10 others, each newer than one of
# the word's: the last letter changes the first hit, so what is timed is the
# search of the whole word, from its last letter until the list's first row
# shows the hit the finished search puts first. The window: from the key
# until its first paint.
#
# BUSY=0 measures only as the machine is, BUSY=1 only busy; by default both.
# OTHER=<Talvomat> measures another build (main before a change) in turns with
# this one (BENCH_APP, by default the build folder's). WORD (parowozownia),
# DELAYS (0.5,2,8), KEY_GAP (ms between letters, 80), MB (2048), FILES (1000);
# BENCH_DISPLAYS the Xvfb display numbers to try.
#
# Needs: xvfb, openbox, x11-utils, gcc with libx11-dev and libxtst-dev,
# ripgrep, dbus (dbus-run-session).
#
# Goals: first hit ÷ rg median ≤ 1 and max ≤ 1.2 at every delay; the window's
# first paint ≤ 100 ms quiet, 200 ms busy.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
runs=${2:-5}
work=${3:-/tmp/talvo-bench-first-search}
word=${WORD:-parowozownia}
delays=${DELAYS:-0.5,2,8}
export KEY_GAP=${KEY_GAP:-80}
cmake --build "$build" -j3 --target Talvomat bench_transcripts bench_app_shell >/dev/null
build=$(cd "$build" && pwd)
app=${BENCH_APP:-$build/bin/Talvomat}
command -v rg >/dev/null || { echo "Brak rg (pakiet ripgrep)" >&2; exit 1; }

case "${BUSY:-both}" in
0) states=(quiet) ;;
1) states=(busy) ;;
both) states=(quiet busy) ;;
*) echo "BUSY: 0, 1 albo both, nie \"$BUSY\"" >&2; exit 2 ;;
esac
apps=("this=$app")
[ -z "${OTHER:-}" ] || apps+=("other=$OTHER")

# The tree is made once per word and size and kept for later runs.
tree=$work/tree-$word-${MB:-2048}-${FILES:-1000}
root=$tree/.claude/projects
if [ ! -d "$root" ]; then
    mkdir -p "$root.part"
    "$build/bench/bench_transcripts" --generate="$root.part" --megabytes="${MB:-2048}" --files="${FILES:-1000}" \
        --rare="$word"
    mv "$root.part" "$root"
fi
du -sh "$root"
find "$root" -name '*.jsonl' -print0 | xargs -0 cat >/dev/null

scratch=$(mktemp -d)
children=()
busy_pid=
cleanup() {
    [ -z "$busy_pid" ] || bench/busy.sh stop "$busy_pid"
    for child in "${children[@]}"; do
        kill "$child" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

gcc -O2 -o "$scratch/search-probe" bench/search-probe.c -lX11 -lXtst
# shellcheck source=bench/managed-display.sh
. bench/managed-display.sh
bench_start_managed_display
"$build/bench/bench_app_shell" --write-home "$scratch/home-20" >/dev/null
# The workspace's own transcripts give way to the tree.
rm -rf "$scratch/home-20/.claude/projects"
ln -s "$root" "$scratch/home-20/.claude/projects"

cat >"$scratch/run-app" <<'SH'
#!/bin/sh
exec env HOME="$1" XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" XDG_RUNTIME_DIR="$1/runtime" \
    PATH="$1/bin:$PATH" "$2"
SH
chmod +x "$scratch/run-app"

results=$scratch/results
: >"$results"
# One start: a fresh home (no saved index), the probe, its line noted.
measure() { # app name, program, state, delay, round
    rm -rf "$scratch/run"
    cp -a "$scratch/home-20" "$scratch/run"
    mkdir -m 700 "$scratch/run/runtime"
    local line
    line=$(dbus-run-session -- "$scratch/search-probe" "$4" "$word" "$root" "$scratch/run-app" "$scratch/run" "$2" \
        2>/dev/null) || true
    [ -n "$line" ] || line="rg -1 frame -1 window -1 hit -1 ratio -1"
    printf '%-5s %-5s after %4s s  round %2d  load %5s  %s\n' "$1" "$3" "$4" "$5" "$(cut -d' ' -f1 /proc/loadavg)" "$line"
    [ "$5" -eq 0 ] || echo "$1 $3 $4 $line" >>"$results"
}

IFS=, read -r -a delay_list <<<"$delays"
echo "first search from outside: word \"$word\", $runs rounds, ${KEY_GAP} ms between letters, load $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r <= runs; r++)); do
    # Round 0 warms the caches and is not kept; every order turns each round.
    mapfile -t state_order < <(printf '%s\n' "${states[@]}" | if ((r % 2)); then tac; else cat; fi)
    mapfile -t delay_order < <(printf '%s\n' "${delay_list[@]}" | if ((r % 2)); then tac; else cat; fi)
    mapfile -t app_order < <(printf '%s\n' "${apps[@]}" | if ((r % 2)); then tac; else cat; fi)
    for state in "${state_order[@]}"; do
        [ "$state" != busy ] || busy_pid=$(BUSY_OWNER=$$ bench/busy.sh start)
        for delay in "${delay_order[@]}"; do
            for entry in "${app_order[@]}"; do
                measure "${entry%%=*}" "${entry#*=}" "$state" "$delay" "$r"
            done
        done
        if [ -n "$busy_pid" ]; then
            bench/busy.sh stop "$busy_pid"
            busy_pid=
        fi
    done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$results" "${delay_list[@]}" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
delays = sys.argv[2:]
def cell(values, digits):
    values = sorted(v for v in values if v >= 0)
    if not values:
        return "-"
    return f"{values[0]:.{digits}f} / {statistics.median(values):.{digits}f} / {values[-1]:.{digits}f}"
def field(row, name):
    return float(row[row.index(name) + 1])
for app in dict.fromkeys(r[0] for r in rows):
    states = list(dict.fromkeys(r[1] for r in rows if r[0] == app))
    print(f"\n{app}: min / median / max" + ("" if len(states) < 2 else ", " + " | ".join(states)))
    for what, name, digits in (("first hit ÷ rg", "ratio", 2), ("window, ms", "window", 0),
                               ("first hit, ms", "hit", 0), ("rg, ms", "rg", 0)):
        for delay in delays:
            cells = []
            for state in states:
                chosen = [r for r in rows if r[0] == app and r[1] == state and r[2] == delay]
                missed = sum(1 for r in chosen if field(r, name) < 0)
                cells.append(cell([field(r, name) for r in chosen], digits) + (f" ({missed} missed)" if missed else ""))
            print(f"  {what:15} after {delay:>4} s: " + "  |  ".join(f"{c:24}" for c in cells))
PY
