#!/usr/bin/env bash
# Esc before Claude's first word, with the real Claude Code in Talvomat: how
# long after the pane shows the interruption (Claude Code puts the prompt
# back into its input box) the session's row leaves "Pracuje…". Claude Code
# sends no hook and writes no transcript record then; only its screen and
# window title tell. Run by hand, never in CI.
#
#   bench/esc-first-word.sh [build folder = build/test] [turns = 10]
#
# The build folder holds bin/Talvomat and bin/talvomat-hook. CLAUDE_BIN names
# the `claude` to run (else Claude Code from ~/.cache/talvomat-bench, see
# bench/claude-code.sh). Claude Code talks to bench/claude-mock.py, which
# begins every answer and holds its first word back for 30 s; each turn is
# sent with Enter, interrupted with Esc 3 s later (the prompt comes back into
# the box and the next Enter sends it again), and timed from the outside by
# bench/esc-timing.c on the display's pixels. Prints one line per turn
# ("screen <ms> row <ms> gap <ms>", from the key) and the gaps' min / median /
# max with the 1-minute load. Everything runs under an Xvfb of its own
# (DISPLAY_NUMBER, 95) with openbox; the folder with the app's log stays
# when KEEP=1.
#
# Needs: xvfb, openbox, xdotool, gcc with libx11-dev and libxtst-dev, python3, dbus.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/test}")
turns=${2:-10}
number=${DISPLAY_NUMBER:-95}
source bench/claude-code.sh
claude=$(claude_code_binary "${CLAUDE_BIN:-}")
work=$(mktemp -d /tmp/talvo-esc.XXXXXX)
pids=()
finish() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ "${KEEP:-0}" = 1 ] && echo "kept $work" || rm -rf "$work"
}
trap finish EXIT

cc -O2 -o "$work/esc-timing" bench/esc-timing.c -lX11 -lXtst
FIRST_WORD_MS=30000 python3 bench/claude-mock.py 200 50 3600 > "$work/port" &
pids+=($!)
while [ ! -s "$work/port" ]; do sleep 0.1; done
port=$(head -1 "$work/port")

home=$work/home
mkdir -p "$home/.local/bin" "$home/.config/Talvomat"
ln -s "$claude" "$home/.local/bin/claude"
printf 'PATH="$HOME/.local/bin:$PATH"\nexport PATH\n' > "$home/.profile"
key="sk-ant-api03-$(printf 'x%.0s' $(seq 80))"
python3 - "$home" "$key" <<'PY'
import json, sys
home, key = sys.argv[1], sys.argv[2]
json.dump({"hasCompletedOnboarding": True, "customApiKeyResponses": {"approved": [key[-20:]], "rejected": []},
           "projects": {home: {"hasTrustDialogAccepted": True, "hasCompletedProjectOnboarding": True}}},
          open(home + "/.claude.json", "w"))
PY

Xvfb ":$number" -screen 0 1600x1000x24 > "$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$number"
for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
openbox > "$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1
env -i PATH="$home/.local/bin:/usr/bin:/bin" HOME="$home" DISPLAY="$DISPLAY" SHELL=/bin/sh LANG=C.UTF-8 \
    XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$work" \
    ANTHROPIC_BASE_URL="http://127.0.0.1:$port" ANTHROPIC_API_KEY="$key" CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 \
    dbus-run-session -- "$build/bin/Talvomat" > "$work/app.log" 2>&1 &
pids+=($!)

# The window, and Claude Code ready in its pane (its idle title is the window's).
for _ in $(seq 300); do
    window=$(xdotool search --name 'Claude' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "no window"; exit 1; }
sleep 8
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool windowactivate --sync "$window" 2>/dev/null || true
# The sidebar's rows, left of its default width; the pane right of it.
split=$((WIDTH * 18 / 100))

gaps=()
xdotool type --delay 40 "hej"
for turn in $(seq "$turns"); do
    xdotool key Return
    sleep 3
    [ "${SHOTS:-0}" = 1 ] && import -window root "$work/working$turn.png"
    line=$("$work/esc-timing" "$X" "$Y" "$WIDTH" "$HEIGHT" "$split" || true)
    echo "turn $turn: $line"
    [ "${SHOTS:-0}" = 1 ] && import -window root "$work/turn$turn.png"
    case $line in screen*) gaps+=("$(echo "$line" | awk '{print $6}')") ;; esac
    sleep 2
done
printf '%s\n' "${gaps[@]}" | sort -n | awk -v load="$(cut -d' ' -f1 /proc/loadavg)" '
    { v[NR] = $1 } END { if (NR) printf "gap ms: min %d median %d max %d (%d turns), load %s\n", v[1], v[int((NR + 1) / 2)], v[NR], NR, load }'
