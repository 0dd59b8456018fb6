#!/usr/bin/env bash
# Throughput of the terminal view against other terminals, measured in one run:
# the time each needs to show a large stream, under Xvfb (or the current
# DISPLAY), for sixteen kinds of text, every terminal at 100×30 cells in
# DejaVu Sans Mono 10 pt (13 px). Each is timed from inside, by the program
# it runs (bench/reply-time.c): from the stream's first byte to the
# terminal's answer to a cursor position request written after the last, so
# a terminal's start and end are not counted. Ratios are against Talvomat's
# own time in the same run (above 1: the other terminal is slower), except
# the floor's: the time the same program needs through a pseudo-terminal
# whose reader discards the bytes and answers the request, with Talvomat's
# time divided by it (the closer to 1 the better). A last table runs
# Talvomat alone at 5 and 60 rows: its time should not grow with the rows.
#
#   bench/terminal_throughput.sh [build folder] [MiB per kind]
#   RUNS=3 bench/terminal_throughput.sh build 16   (three runs and their spread)
#   OTHER=build-before TERMINALS=other KINDS="jumps recorded" RUNS=5 bench/terminal_throughput.sh build 16
#       (this build against another, in turns, without the peers)
#   OTHER="build-a build-b" TERMINALS=other ...
#       (against two others: `other` and `other2`, in turns)
#   BUSY=both RUNS=3 ... (each run twice, quiet and busy in turns: bench/busy.sh's
#       spinners on every processor during the busy one; BUSY=1 busy only)
#   PIN=6,7 BUSY=both ... (the floor, the terminals and the spinners on those
#       processors only, one spinner each: a load the run makes itself, which
#       the rest of a shared machine's load disturbs less)
#
# The kinds `recorded` and `recorded351` repeat what Claude Code 2.1.349 and
# 2.1.351 wrote while streaming an answer (bench/record-claude-stream.sh).
#
# Needs: xvfb (unless DISPLAY is set), python3, a C compiler; for the
# comparison xterm, alacritty and qterminal, installed here when missing and
# run as root. Terminals that are still missing are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mebibytes=${2:-64}
example="$build/examples/terminal/talvomat-terminal"
if [ ! -x "$example" ]; then
    echo "Brak $example — najpierw zbuduj projekt." >&2
    exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
    missing=()
    for package in xterm alacritty qterminal fonts-dejavu-core; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    if ((${#missing[@]})); then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
fi

data=$(mktemp -d)
xvfb_pid=""
helper="$data/reply-time"
cleanup() {
    rm -rf "$data"
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
cc -O2 -o "$helper" bench/reply-time.c -lutil

all_kinds="ascii polish cjk sgr long claude frames mixed marks erase wide region moves wrap jumps recorded recorded351"
python3 - "$data" "$mebibytes" "${KINDS-$all_kinds}" <<'PY'
import os, random, sys
folder, size = sys.argv[1], int(sys.argv[2]) << 20
# What Claude Code 2.1 wrote while streaming an answer, recorded by
# bench/record-claude-stream.sh (its queries taken out), repeated.
RECORDINGS = {"recorded": "claude-stream.bin", "recorded351": "claude-stream-2.1.351.bin"}
RECORDED = {kind: open(os.path.join("bench", name), "rb").read() for kind, name in RECORDINGS.items()}
JUMPS = random.Random(78)
JUMP_WORDS = "ok build test zażółć 42 done src/main.cpp łódź npm warn".split()
# Claude Code 2.1 as it draws into a 100x30 terminal (see README): the
# alternate screen, and per update only the cells that changed since the last
# one, the cursor taken to each changed stretch (CR, CUD, CHA) and parked
# after; 24-bit colours, erasing to the end of the line, a spinner line and a
# title that turns. Here every update scrolls the conversation by a line, so
# each row's words are written again, and the spinner ticks.
WORDS = ("Zmieniłem funkcję parseConfig w pliku src/config.ts, żeby zwracała błąd zamiast rzucać wyjątek; "
         "testy przechodzą. The renderer rewrites only the cells that changed since the last frame, so "
         "streamed text arrives in pieces: npm test passed, 42 files checked, 3 warnings left.").split()
SPINNER = "·✢✳✶✻✽"
def claude_frame(i):
    out = []
    if i == 0:
        rule = "─" * 100
        out.append("\x1b[?1049h\x1b[2J\x1b[H\x1b[?25l\r\x1b[1B\x1b[38;2;215;119;87m ▐\x1b[48;2;0;0;0m▛███▜\x1b[49m▌"
                   "\x1b[12G\x1b[39m\x1b[1mClaude Code\x1b[24G\x1b[22m\x1b[38;2;153;153;153mv2.1\x1b[39m"
                   f"\x1b[26;1H\x1b[38;2;136;136;136m{rule}\r\x1b[1B\x1b[39m❯\xa0\x1b[7m \x1b[27m\r\x1b[1B"
                   f"\x1b[38;2;136;136;136m{rule}\r\x1b[2C\x1b[1B\x1b[38;2;255;193;7m⏵⏵ auto mode on"
                   "\x1b[38;2;153;153;153m (shift+tab to cycle)\x1b[39m")
    out.append("\x1b[H\r\x1b[2C\x1b[1B")
    for row in range(21):
        if row:
            out.append("\r\x1b[2C\x1b[1B")
        column, k = 3, (i + row) * 5
        while True:
            word = WORDS[k % len(WORDS)]
            k += 1
            if column + len(word) > 98:
                break
            if k % 6 == 0:
                out.append(f"\x1b[38;2;177;185;249m{word}\x1b[39m")
            elif k % 11 == 0:
                out.append(f"\x1b[1m{word}\x1b[22m")
            else:
                out.append(word)
            column += len(word) + 1
            out.append(f"\x1b[{column}G")
        out.append("\x1b[K")
    verb, lit = "Honking", i % 8
    out.append(f"\r\x1b[3B\x1b[38;2;215;119;87m{SPINNER[i % 6]}\x1b[3G\x1b[38;2;235;159;127m{verb[:lit]}"
               f"\x1b[38;2;215;119;87m{verb[lit:]}… \x1b[12G\x1b[38;2;153;153;153m({i // 10}s · ↓ {i * 7} tokens)"
               "\x1b[39m\x1b[K\x1b[30;1H\x1b[28;3H")
    if i % 4 == 0:
        out.append(f"\x1b]0;{'◐◑'[i // 4 % 2]} Claude Code\x07")
    return "".join(out)
def line_of(kind, i):
    if kind == "ascii":
        return f"{i:08d} The quick brown fox jumps over the lazy dog; lorem ipsum dolor sit amet.\n"
    if kind == "polish":
        return f"{i:08d} Zażółć gęślą jaźń — źdźbło, łódź, ćma; pchnąć w tę łódź jeża lub ośm skrzyń fig.\n"
    if kind == "cjk":
        return f"{i:08d} 日本語のテキストと中文字符混合，終端機の幅広い文字を試験する。\n"
    if kind == "sgr":
        return "".join(f"\x1b[38;5;{(i + k) % 256}m\x1b[48;2;{k*9 % 256};{i % 256};40mcell{k:02d}" for k in range(12)) + "\x1b[0m\n"
    if kind == "claude":
        return claude_frame(i)
    if kind == "frames":
        # A whole frame redrawn inside synchronized output, cursor moves, a
        # box with a coloured prompt, a spinner line (as Claude Code 1.x drew).
        frame = ["\x1b[?2026h\x1b[H"]
        for row in range(1, 28):
            frame.append(f"\x1b[{row};1H\x1b[2K")
            if row == 1:
                frame.append("\x1b[38;5;174m╭" + "─" * 96 + "╮\x1b[0m")
            elif row == 27:
                frame.append("\x1b[38;5;174m╰" + "─" * 96 + "╯\x1b[0m")
            else:
                frame.append(f"\x1b[38;5;174m│\x1b[0m \x1b[1m⏺\x1b[0m \x1b[2mline {row} of frame {i}\x1b[0m \x1b[48;5;237m zażółć 日本 \x1b[0m\x1b[{row};98H\x1b[38;5;174m│\x1b[0m")
        frame.append(f"\x1b[29;1H\x1b[38;5;174m✻ Pracuję… ({i % 60}s)\x1b[0m\x1b[?2026l")
        return "".join(frame)
    if kind == "marks":
        # combining marks on Latin letters and a Devanagari conjunct
        return (f"{i:08d} e\u0301o\u0308u\u0323n\u0303 a\u030a\u0301 x\u0323\u0307 zaz\u0307o\u0301\u0142c\u0301 "
                "\u0928\u092e\u0938\u094d\u0924\u0947 q\u0303\u0304 y\u0306\u030c cafe\u0301 nai\u0308ve\n")
    if kind == "erase":
        # a status written, erased in the line (EL 0, 1, ECH, EL 2) and written again
        return (f"{i:08d} status: building\x1b[10D\x1b[Kdone\x1b[1K\x1b[5X\r\x1b[2K"
                f"{i:08d} erased and written again; lorem ipsum\x1b[K\n")
    if kind == "wide":
        # emoji and CJK among narrow text, as two cells each
        return (f"{i:08d} 😀 ok 🚀 gotowe ✅ 日本 🎉👍 한글 ＡＢ 😀 x 🚀 y ✅ z 中文\n")
    if kind == "region":
        # lines scrolled within a scroll region, lines inserted and deleted in it
        out = "\x1b[5;25r\x1b[25;1H" if i == 0 else ""
        out += f"{i:08d} scrolled within a region of rows 5 to 25, the rest stays\n"
        if i % 8 == 7:
            out += "\x1b[5;1H\x1b[2L\x1b[M\x1bM\x1b[25;1H"
        return out
    if kind == "moves":
        # cursor positioning and relative moves, saves and restores, tabs
        return (f"\x1b[{i % 30 + 1};{i % 90 + 1}H{i:08d}\x1b[3A\x1b[2Cx\x1b[5B\x1b[4Dy\x1b[{i % 100 + 1}Gz"
                f"\x1b[{i % 30 + 1}dw\x1b[2Eq\x1b[F\x1b[s\x1b[u\x1b7\x1b8\b\t")
    if kind == "jumps":
        # twenty absolute moves to random cells, each followed by a word, no
        # line feeds (a full-screen program redrawing scattered cells)
        return "".join(f"\x1b[{JUMPS.randint(1, 30)};{JUMPS.randint(1, 96)}H{JUMPS.choice(JUMP_WORDS)}"
                       for _ in range(20))
    if kind == "wrap":
        # rows filled to the last column exactly, wrapping without a newline
        return f"{i:08d}" + chr(ord("a") + i % 26) * 92 + ("\n" if i % 5 == 4 else "")
    if kind == "mixed":
        return line_of(("ascii", "polish", "cjk", "sgr", "long")[i % 5], i)
    return ("long line " * 90)[: 800 + i % 400] + "\n"
for kind in set(sys.argv[3].split()) | {"ascii"}:
    parts, total, i = [], 0, 0
    while total < size:
        text = RECORDED[kind] if kind in RECORDED else line_of(kind, i).encode()
        parts.append(text); total += len(text); i += 1
    # whole chunks: a sequence cut at the end could swallow the request
    with open(os.path.join(folder, kind + ".txt"), "wb") as out:
        out.write(b"".join(parts))
PY

if [ -z "${DISPLAY:-}" ]; then
    # A display number of its own (another run of this script may hold one):
    # Xvfb picks a free one and writes it to the file descriptor given.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$data/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -s "$data/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$data/display")"
fi
export LIBGL_ALWAYS_SOFTWARE=1

# The seconds from the stream's first byte to the terminal's answer, as the
# program inside measured them, or "fail": a terminal that does not start,
# ends before answering or does not answer within two minutes.
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
replied() {
    local file=$1
    shift
    rm -f "$data/result"
    timeout 900 "${pin[@]}" "$@" "$helper" "$file" "$data/result" >/dev/null 2>&1 || true
    if [ -s "$data/result" ]; then
        python3 -c "print(f'{float(open(\"$data/result\").read()):.3f}')"
    else
        echo "fail"
    fi
}

# One font for all: the example reads it from its settings file, qterminal
# from its own, both in a home of their own. qterminal has no size option: its
# saved window size of 804×560 gives it 100×30 cells in that font (820×560
# gave 102×30).
home="$data/home"
mkdir -p "$home/.config/Talvomat" "$home/.config/qterminal.org"
printf '{"terminalFontFamily": "DejaVu Sans Mono", "terminalFontSize": 13}\n' > "$home/.config/Talvomat/Talvomat.json"
cat > "$home/.config/qterminal.org/qterminal.ini" <<'INI'
[General]
fontFamily=DejaVu Sans Mono
fontSize=10
HistoryLimited=true
HistoryLimitedTo=5000
MenuVisible=false
hideTabBarWithOneTab=true
ScrollbarPosition=0
[MainWindow]
size=@Size(804 560)
INI
export XDG_CONFIG_HOME="$home/.config"

declare -A commands
commands[talvomat]="$example --exit-on-end --size 100x30"
command -v xterm >/dev/null && commands[xterm]="xterm -fa DejaVuSansMono -fs 10 -geometry 100x30 -e"
command -v alacritty >/dev/null && commands[alacritty]="alacritty -o font.normal.family=DejaVuSansMono -o font.size=10 -o window.dimensions.columns=100 -o window.dimensions.lines=30 -e"
command -v qterminal >/dev/null && commands[qterminal]="qterminal -e"
order=(talvomat xterm alacritty qterminal)
# OTHER=<build folder> adds that build's example as one more terminal, run
# in turns with this one (a change against the build before it); several
# folders, apart by spaces, add `other`, `other2`, … in that order.
if [ -n "${OTHER:-}" ]; then
    others=()
    for folder in $OTHER; do
        name=other
        ((${#others[@]})) && name="other$((${#others[@]} + 1))"
        commands[$name]="$folder/examples/terminal/talvomat-terminal --exit-on-end --size 100x30"
        others+=("$name")
    done
    order=(talvomat "${others[@]}" xterm alacritty qterminal)
fi
# TERMINALS="other alacritty" leaves out the peers not named (Talvomat always
# runs: the others' ratios are to its time).
if [ -n "${TERMINALS:-}" ]; then
    for name in "${order[@]}"; do
        [ "$name" = talvomat ] || [[ " $TERMINALS " == *" ${name%%[0-9]*} "* ]] || unset "commands[$name]"
    done
fi

# One short run of each first, so font caches and the X server are warm.
printf 'warm\n' > "$data/warm.txt"
for name in "${order[@]}"; do
    # shellcheck disable=SC2086
    [ -n "${commands[$name]:-}" ] && replied "$data/warm.txt" ${commands[$name]} >/dev/null
done

# RUNS=n repeats the comparison n times (each run a table of its own, with
# the load), then gives each ratio's minimum, median and maximum. With
# BUSY=both each run is made twice, quiet and busy (which first alternates),
# and the ratios of each are summed up apart.
rounds=${RUNS:-1}
case "${BUSY:-0}" in
both) conditions=(quiet busy) ;;
1) conditions=(busy) ;;
*) conditions=(quiet) ;;
esac
busy_pid=""
stop_busy() {
    if [ -n "$busy_pid" ]; then
        bench/busy.sh stop "$busy_pid" >/dev/null 2>&1 || true
        busy_pid=""
    fi
}
turns=()
for ((round = 1; round <= rounds; ++round)); do
    if ((${#conditions[@]} == 2 && round % 2 == 0)); then
        turns+=("$round busy" "$round quiet")
    else
        for condition in "${conditions[@]}"; do turns+=("$round $condition"); done
    fi
done
for turn in "${turns[@]}"; do
    read -r round condition <<<"$turn"
    stop_busy
    [ "$condition" = busy ] && busy_pid=$(BUSY_OWNER=$$ "${pin[@]}" bench/busy.sh start) && sleep 1
    ratios="$data/ratios.$condition"
    echo "Run $round of $rounds, $condition, load: $(cut -d' ' -f1-3 /proc/loadavg)"
    printf "%-9s%22s" "kind" "floor (ours/floor)"
    for name in "${order[@]}"; do [ -n "${commands[$name]:-}" ] && printf "%16s" "$name"; done
    echo
    # KINDS="" skips the comparison and leaves only the rows table.
    for kind in ${KINDS-$all_kinds}; do
        file="$data/$kind.txt"
        base=""
        printf "%-9s" "$kind"
        # The floor: the same bytes through a pseudo-terminal into a reader
        # that discards them and answers the request.
        floor=$(replied "$file" "$helper" --floor)
        for name in "${order[@]}"; do
            [ -z "${commands[$name]:-}" ] && continue
            # shellcheck disable=SC2086
            time=$(replied "$file" ${commands[$name]})
            if [ "$name" = talvomat ]; then
                base=$time
                if [ "$time" = fail ] || [ "$floor" = fail ]; then
                    printf "%22s" "$floor"
                else
                    printf "%22s" "$(python3 -c "print(f'{$floor}s ×{$time / max($floor, 0.01):.2f}')")"
                    python3 -c "print(f'$kind floor {$time / max($floor, 0.01):.2f}')" >> "$ratios"
                fi
                printf "%16s" "${time}s"
                [ "$time" != fail ] && echo "$kind talvomat $time" >> "$ratios"
            elif [ "$time" = fail ] || [ "$base" = fail ]; then
                printf "%16s" "$time"
            else
                printf "%16s" "$(python3 -c "print(f'{$time}s ×{$time / max($base, 0.01):.2f}')")"
                python3 -c "print(f'$kind $name {$time / max($base, 0.01):.2f}')" >> "$ratios"
                # The other build against the floor too, for a goal set by it.
                if [[ $name == other* ]] && [ "$floor" != fail ]; then
                    python3 -c "print(f'$kind $name÷floor {$time / max($floor, 0.01):.2f}')" >> "$ratios"
                fi
            fi
        done
        echo
    done
done
stop_busy
for condition in "${conditions[@]}"; do
ratios="$data/ratios.$condition"
if ((rounds > 1)) && [ -s "$ratios" ]; then
    echo
    echo "Ratios over $rounds runs, $condition, minimum/median/maximum (our time: median; floor: our time divided by the floor)"
    python3 - "$ratios" <<'PY'
import collections, statistics, sys
values = collections.defaultdict(list)
for line in open(sys.argv[1]):
    kind, name, value = line.split()
    values[kind, name].append(float(value))
kinds = list(dict.fromkeys(kind for kind, _ in values))
names = list(dict.fromkeys(name for _, name in values if name != "talvomat"))
print(f"{'kind':8}{'talvomat':>10}" + "".join(f"{name:>18}" for name in names))
for kind in kinds:
    cells = "".join(f"{'/'.join(f'{f(values[kind, name]):.2f}' for f in (min, statistics.median, max)):>18}"
                    if values[kind, name] else f"{'':>18}" for name in names)
    print(f"{kind:8}{statistics.median(values[kind, 'talvomat']):>9.2f}s{cells}")
PY
fi
done

echo
# Run in turns, so a change of the machine's load touches both sizes alike;
# the median of each and their ratio (goal: 60 rows within 1.1× of 5 rows).
runs=${ROWS_RUNS:-5}
echo "Talvomat alone, ASCII, by rows (100 columns), $runs runs in turns, load: $(cut -d' ' -f1-3 /proc/loadavg)"
small=()
large=()
for ((run = 0; run < runs; ++run)); do
    small+=("$(replied "$data/ascii.txt" "$example" --exit-on-end --size 100x5)")
    large+=("$(replied "$data/ascii.txt" "$example" --exit-on-end --size 100x60)")
done
python3 - "${small[*]}" "${large[*]}" <<'PY'
import statistics, sys
small = [float(x) for x in sys.argv[1].split() if x != "fail"]
large = [float(x) for x in sys.argv[2].split() if x != "fail"]
if not small or not large:
    print("fail"); sys.exit()
a, b = statistics.median(small), statistics.median(large)
print(f"100x5   median {a:.2f}s  ({' '.join(f'{x:.2f}' for x in small)})")
print(f"100x60  median {b:.2f}s  ({' '.join(f'{x:.2f}' for x in large)})")
print(f"ratio 60 rows / 5 rows: {b / a:.2f} (goal <= 1.1)")
PY
