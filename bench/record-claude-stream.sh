#!/usr/bin/env bash
# Records what the real Claude Code writes to a 100×30 terminal while it
# streams a long answer, for the `recorded` kind of terminal_throughput.sh,
# which repeats the recording to its size. Run by hand, never in CI.
#
#   bench/record-claude-stream.sh [CLAUDE] [OUT = bench/claude-stream.bin] [seconds of answer = 12]
#
# CLAUDE is Claude Code's native program (npm install @anthropic-ai/claude-code
# in a scratch folder gives node_modules/@anthropic-ai/claude-code-linux-x64/
# claude; without it, the one npm put into ~/.cache/talvomat-bench). It runs
# in tmux at 100×30 (tmux answers its queries as a terminal would) under
# script(1), which records every byte it writes, in a sandbox home (onboarding
# done, the key approved, the folder trusted), against bench/claude-mock.py
# on the loopback: a prompt is typed and the answer streams word by word.
# The queries it sends (cursor position, device attributes, modes, colours,
# the version) are taken out of the recording, so that a terminal replaying
# it answers nothing; so is script's own header and footer.
#
# Needs: tmux, script (util-linux), python3, npm unless CLAUDE is given.
set -euo pipefail
cd "$(dirname "$0")/.."
claude=${1:-}
out=${2:-bench/claude-stream.bin}
seconds=${3:-12}
# shellcheck source=bench/claude-code.sh
. bench/claude-code.sh
claude=$(claude_code_binary "$claude")

work=$(mktemp -d /tmp/claude-stream.XXXXXX)
socket="$work/tmux"
mock_pid=""
cleanup() {
    tmux -S "$socket" kill-server 2>/dev/null || true
    if [ -n "$mock_pid" ]; then kill "$mock_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# 4000 words at 40 ms: longer than any recording, the screen scrolls while
# the answer streams.
python3 bench/claude-mock.py 4000 40 600 >"$work/port" &
mock_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/port")

home="$work/home"
project="$work/project"
mkdir -p "$home/.claude" "$project"
key=sk-ant-bench-0123456789abcdefghij
python3 - "$home/.claude.json" "$project" "$key" <<'PY'
import json, sys
path, project, key = sys.argv[1:]
json.dump({"hasCompletedOnboarding": True, "customApiKeyResponses": {"approved": [key[-20:]], "rejected": []},
           "projects": {project: {"hasTrustDialogAccepted": True, "hasCompletedProjectOnboarding": True}}},
          open(path, "w"))
PY

# Inside tmux, Claude Code sees an xterm (no TMUX variables), as in a pane.
cat >"$work/run" <<EOF
#!/bin/sh
cd '$project'
exec env -u TMUX -u TMUX_PANE HOME='$home' PATH=/usr/bin:/bin TERM=xterm-256color COLORTERM=truecolor \
    LANG=C.UTF-8 ANTHROPIC_API_KEY='$key' ANTHROPIC_BASE_URL=http://127.0.0.1:$port \
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 \
    script -qfec '$claude' '$work/raw'
EOF
chmod +x "$work/run"
tmux -S "$socket" -f /dev/null new-session -d -x 100 -y 30 "$work/run"
# The prompt box is drawn when the input line is ready.
for _ in $(seq 300); do
    tmux -S "$socket" capture-pane -p 2>/dev/null | grep -q '─' && break
    sleep 0.1
done
sleep 1
tmux -S "$socket" send-keys -l 'Opisz zmiany w konfiguracji'
sleep 0.5
tmux -S "$socket" send-keys Enter
sleep "$seconds"
tmux -S "$socket" send-keys C-c
sleep 0.5
tmux -S "$socket" send-keys C-c
sleep 1

python3 - "$work/raw" "$out" "$project" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
# the sandbox's folder, as a user's would read
data = data.replace(sys.argv[3].encode(), b"~/projekty/sklep")
# script's header and footer lines
if data.startswith(b"Script started"):
    data = data[data.index(b"\n") + 1:]
end = data.rfind(b"\nScript done")
if end >= 0:
    data = data[:end]
queries = re.compile(
    rb"\x1b\[[>=]?[0-9;]*c"            # DA1, DA2, DA3
    rb"|\x1b\[\??[0-9;]*n"             # DSR, CPR
    rb"|\x1b\[\?[0-9;]*\$p"            # DECRQM
    rb"|\x1b\[\?u"                     # the keyboard protocol's flags
    rb"|\x1b\[>[0-9]*q"                # XTVERSION
    rb"|\x1b\[[0-9;]*t(?<=\x1b\[1[0-9]t)"  # window reports (14t, 16t, 18t…)
    rb"|\x1b\][0-9;]*;\?(?:\x07|\x1b\\)"   # colour queries (OSC 4/10/11/… ?)
    rb"|\x1bP\+q[0-9A-Fa-f;]*\x1b\\"   # XTGETTCAP
    rb"|\x1bP\$q[^\x1b]*\x1b\\"        # DECRQSS
    rb"|\x1b_G[^\x1b]*a=q[^\x1b]*\x1b\\")  # the graphics protocol's query
data, count = queries.subn(b"", data)
open(sys.argv[2], "wb").write(data)
print(f"{len(data)} bytes, {count} queries taken out -> {sys.argv[2]}")
PY
