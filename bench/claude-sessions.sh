#!/usr/bin/env bash
# Twenty real Claude Code sessions streaming at once, in Talvomat and in
# twenty alacritty windows, in turns: the terminal's processor time (as a
# share of one core) and resident memory over a fixed stretch, the claude
# processes' apart, and a key's echo in a visible pane while all twenty
# stream (bench/claude-echo.c: from the key sent until its pixels are on the
# screen). Run by hand, never in CI.
#
#   bench/claude-sessions.sh [build folder = build/rel] [runs = 2] [seconds = 20] [keys = 60]
#
# The build folder holds bin/Talvomat, bin/talvomat-hook and
# bench/bench_app_shell (-DTALVO_BUILD_BENCH=ON). CLAUDE_BIN names the
# `claude` to run; without it Claude Code is installed with npm into
# ~/.cache/talvomat-bench/claude-code. Claude Code talks to
# bench/claude-mock.py on 127.0.0.1, which answers every prompt with a long
# text, a word every 50 ms (WORDS=6000, MS_PER_WORD=50). Everything runs
# under an Xvfb of its own with openbox; screenshots of each turn and the
# raw figures stay in the printed folder (KEEP=0 removes it).
#
# Needs: xvfb, openbox, alacritty, xdotool, gcc with libx11-dev and libxtst-dev,
# imagemagick for the screenshots, python3, dbus; installed here when run as
# root and missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/rel}")
runs=${2:-2}
seconds=${3:-20}
keys=${4:-60}
words=${WORDS:-6000}
per_word=${MS_PER_WORD:-50}
sessions=20
app=$build/bin/Talvomat
hook=$build/bin/talvomat-hook
shell_bench=$build/bench/bench_app_shell
for program in "$app" "$hook" "$shell_bench"; do
    if [ ! -x "$program" ]; then
        echo "Brak $program — zbuduj: cmake --build $build --target Talvomat talvomat-hook bench_app_shell" >&2
        exit 1
    fi
done

if [ "$(id -u)" -eq 0 ]; then
    missing=()
    for package in xvfb openbox alacritty xdotool gcc libx11-dev libxtst-dev imagemagick dbus fonts-dejavu-core; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    if ((${#missing[@]})); then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
fi

claude=${CLAUDE_BIN:-}
# shellcheck source=bench/claude-code.sh
. bench/claude-code.sh
claude=$(claude_code_binary "$claude")
echo "Claude Code: $("$claude" --version 2>/dev/null || echo '?') ($claude)"

work=$(mktemp -d /tmp/claude-sessions.XXXXXX)
echo "Folder z wynikami i zrzutami: $work"
gcc -O2 -o "$work/claude-echo" bench/claude-echo.c -lX11 -lXtst

# Every process below the given ones (the claude processes run in sessions
# of their own, on the terminals' pseudo-terminals).
below() {
    ps -eo pid=,ppid= | python3 -c '
import sys
roots = set(sys.argv[1:])
parent = dict(line.split() for line in sys.stdin)
for pid in parent:
    walk = parent[pid]
    for _ in range(64):
        if walk in roots:
            print(pid)
            break
        walk = parent.get(walk, "0")
' "$@"
}

started=()   # process groups this script started, ended at the exit
xvfb=""
cleanup() {
    set +e
    local left=""
    if ((${#started[@]})); then
        left=$(below "${started[@]}")
        for group in "${started[@]}"; do kill -TERM -- "-$group" 2>/dev/null; done
        sleep 1
        for group in "${started[@]}"; do kill -KILL -- "-$group" 2>/dev/null; done
        for pid in $left; do kill -KILL "$pid" 2>/dev/null; done
    fi
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; fi
    if [ "${KEEP:-1}" = 0 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

# Its own display: the first free one from :60.
display=60
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=:$display
setsid openbox >"$work/openbox.log" 2>&1 &
started+=($!)
sleep 1

key=sk-ant-bench-0123456789abcdefghij
# A fresh home per turn: Talvomat's workspace of 20 Claude sessions in four
# projects (written by bench_app_shell), Claude Code's onboarding done, the
# key approved and the projects trusted, so that neither Claude Code nor
# Talvomat asks anything; `claude` on the login shell's PATH is the real one
# with the prompt as its argument, so every session streams from its start.
prepare_home() {
    local home=$1
    "$shell_bench" --write-home "$home" >/dev/null
    cat >"$home/bin/claude" <<EOF
#!/bin/sh
exec "$claude" "\$@" "Opisz krok po kroku, co zmieniłeś w projekcie."
EOF
    chmod +x "$home/bin/claude"
    printf 'PATH="$HOME/bin:$PATH"\n' >"$home/.profile"
    python3 - "$home" "$key" <<'PY'
import json, os, sys
home, key = sys.argv[1], sys.argv[2]
projects = {os.path.join(home, f"projekt-{p}"): {"hasTrustDialogAccepted": True} for p in range(4)}
with open(os.path.join(home, ".claude.json"), "w") as file:
    json.dump({"hasCompletedOnboarding": True, "customApiKeyResponses": {"approved": [key[-20:]], "rejected": []},
               "projects": projects}, file)
PY
}

# The mock for one turn; its port in $port, its log in $1.
start_mock() {
    : >"$1"
    MOCK_LOG=$1 setsid python3 bench/claude-mock.py "$words" "$per_word" 900 >"$1.port" &
    started+=($!)
    for _ in $(seq 50); do [ -s "$1.port" ] && break; sleep 0.1; done
    port=$(head -1 "$1.port")
}

wait_for_streams() {
    local log=$1
    for _ in $(seq 240); do
        [ "$(grep -c 'tools=True' "$log")" -ge "$sessions" ] && return 0
        sleep 0.5
    done
    echo "only $(grep -c 'tools=True' "$log") of $sessions sessions asked within 2 minutes" >&2
    return 1
}

# Measures the running turn: $1 name, $2 mock log, the terminal's pids after.
measure() {
    local name=$1 log=$2
    shift 2
    sleep 5
    import -window root "$work/$name-streaming.png" 2>/dev/null || true
    local usage echo
    usage=$(python3 bench/claude-usage.py "$seconds" "$@" -- "$xvfb")
    mkdir -p "$work/$name-learnt"
    # The screens the probe learnt from stay only when it found no echo.
    if echo=$(ECHO_DUMP=$work/$name-learnt "$work/claude-echo" "$keys" 2>>"$work/$name-echo.err" \
        | tee "$work/$name-echo.txt" | tail -1); then
        rm -rf "$work/$name-learnt"
    else
        echo="echo failed: $(tail -1 "$work/$name-echo.err")"
    fi
    import -window root "$work/$name-after-echo.png" 2>/dev/null || true
    local ended
    ended=$(grep -c 'end of a long answer' "$log" || true)
    echo "$name: load $(cut -d' ' -f1-3 /proc/loadavg); $usage; streams ended before the end: $ended; $echo" \
        | tee -a "$work/results.txt"
}

# Ends a process group this script started, then whatever it left running.
stop_group() {
    local left
    left=$(below "$1")
    kill -TERM -- "-$1" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 -- "-$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$1" 2>/dev/null || true
    sleep 0.5
    for pid in $left; do kill -KILL "$pid" 2>/dev/null || true; done
    local kept=() group
    for group in "${started[@]}"; do [ "$group" = "$1" ] || kept+=("$group"); done
    started=("${kept[@]}")
}

talvomat_turn() {
    local name=$1 home=$work/$1
    prepare_home "$home"
    start_mock "$work/$name-mock.log"
    local mock=${started[-1]}
    (
        cd "$home"
        export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state
        export PATH=$home/bin:$PATH QT_QPA_PLATFORM=xcb
        export ANTHROPIC_BASE_URL=http://127.0.0.1:$port ANTHROPIC_API_KEY=$key CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1
        unset TALVOMAT_SOCKET TALVOMAT_SESSION
        exec setsid dbus-run-session -- sh -c 'echo $$ >"$0"; exec "$1" >"$2" 2>&1' \
            "$work/$name.pid" "$app" "$work/$name.log"
    ) &
    started+=($!)
    local group=$!
    for _ in $(seq 50); do [ -s "$work/$name.pid" ] && break; sleep 0.1; done
    # Talvomat starts a project's panes when the project is first shown: once
    # the first session asks, "Następna sesja" (Ctrl+Tab) goes through all
    # twenty, back to the first.
    for _ in $(seq 120); do grep -q 'tools=True' "$work/$name-mock.log" && break; sleep 0.5; done
    sleep 2
    for _ in $(seq "$sessions"); do xdotool key ctrl+Tab; sleep 0.7; done
    if wait_for_streams "$work/$name-mock.log"; then
        measure "$name" "$work/$name-mock.log" "$(cat "$work/$name.pid")"
    fi
    stop_group "$group"
    stop_group "$mock"
}

alacritty_turn() {
    local name=$1 home=$work/$1
    prepare_home "$home"
    start_mock "$work/$name-mock.log"
    local mock=${started[-1]}
    cat >"$home/alacritty.yml" <<'EOF'
font:
  size: 10
  normal:
    family: DejaVu Sans Mono
window:
  dimensions:
    columns: 120
    lines: 36
EOF
    local pids=() s
    for s in $(seq 0 $((sessions - 1))); do
        (
            cd "$home/projekt-$((s % 4))"
            export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
            export ANTHROPIC_BASE_URL=http://127.0.0.1:$port ANTHROPIC_API_KEY=$key CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1
            exec setsid alacritty --config-file "$home/alacritty.yml" -e env HOME="$home" "$home/bin/claude" >>"$work/$name.log" 2>&1
        ) &
        started+=($!)
        pids+=($!)
        sleep 0.2
    done
    if wait_for_streams "$work/$name-mock.log"; then
        measure "$name" "$work/$name-mock.log" "${pids[@]}"
    fi
    for s in "${pids[@]}"; do stop_group "$s"; done
    stop_group "$mock"
}

echo "Każda tura: $sessions sesji, odpowiedź $words słów po $per_word ms, $seconds s pomiaru, $keys klawiszy."
# ONLY=talvomat or ONLY=alacritty: that side alone.
for run in $(seq "$runs"); do
    if ((run % 2)); then order="talvomat alacritty"; else order="alacritty talvomat"; fi
    for side in $order; do
        if [ -z "${ONLY:-}" ] || [ "$ONLY" = "$side" ]; then "${side}_turn" "$side-$run"; fi
    done
done

python3 - "$work/results.txt" <<'PY'
import re, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name = line.split(":")[0].rsplit("-", 1)[0]
    values = dict(re.findall(r"(\w+)=([\d.]+)", line))
    echo = re.search(r"median ([\d.]+) p95 ([\d.]+)", line)
    if echo:
        values["echo_median"], values["echo_p95"] = echo.groups()
    rows.setdefault(name, []).append(values)
print("\nmin / median / max over the runs")
for name, runs in rows.items():
    def spread(field):
        found = sorted(float(r[field]) for r in runs if field in r)
        return f"{found[0]:g} / {statistics.median(found):g} / {found[-1]:g}" if found else "-"
    print(f"{name:10} CPU % of a core {spread('cpu_percent')}; RSS MiB {spread('rss_mib')}; "
          f"echo median ms {spread('echo_median')}, p95 {spread('echo_p95')}; "
          f"claude processes CPU % {spread('children_cpu_percent')}, RSS MiB {spread('children_rss_mib')}; "
          f"Xvfb CPU % {spread('other0_cpu_percent')}")
PY
