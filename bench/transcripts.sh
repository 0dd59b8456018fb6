#!/usr/bin/env bash
# Transcript reading on a heavy user's history: generates a synthetic tree
# (default 1 GB in 1,000 files), warms the page cache, runs bench_transcripts
# (costs, index refreshes, search, with wc -l, rg -F -i and rg as baselines in
# the same run), times the peer tool ccusage over the same tree, measures peak
# memory, and prints the ratios. Not part of CI.
#
#   bench/transcripts.sh [work folder]     (BUILD=build MB=1024 FILES=1000)
#
# BUSY=1 runs bench_transcripts with the machine busy (bench/busy.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build}
work=${1:-/tmp/talvo-bench-transcripts}
megabytes=${MB:-1024}
files=${FILES:-1000}
bench=$build/bench/bench_transcripts
home=$work/home
root=$home/.claude/projects

[ -x "$bench" ] || { echo "Brak $bench: zbuduj najpierw (cmake --build $build --target bench_transcripts)"; exit 1; }
command -v rg >/dev/null || echo "Brak rg (pakiet ripgrep): porównanie wyszukiwania zostanie pominięte"

if [ ! -d "$root" ]; then
    echo "== Generuję drzewo: $megabytes MB w $files plikach"
    mkdir -p "$root"
    "$bench" --generate="$root" --megabytes="$megabytes" --files="$files"
fi
du -sh "$root"

echo "== Rozgrzewam pamięć podręczną stron"
find "$root" -name '*.jsonl' -print0 | xargs -0 cat > /dev/null

echo "== bench_transcripts"
busy=()
[ "${BUSY:-}" != 1 ] || busy=(bench/busy.sh)
TALVO_BENCH_TREE=$root "${busy[@]}" "$bench" --benchmark_min_time=1 \
    --benchmark_out="$work/bench.json" --benchmark_out_format=json

ccusage_seconds=""
if command -v npm >/dev/null; then
    echo "== ccusage 18.0.11"
    if [ ! -x "$work/npm/node_modules/.bin/ccusage" ]; then
        npm install --prefix "$work/npm" --no-audit --no-fund --loglevel=error ccusage@18.0.11 >/dev/null
    fi
    # Best of three, like the benchmarks' own repetitions.
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        env -u CLAUDE_CONFIG_DIR HOME="$home" "$work/npm/node_modules/.bin/ccusage" session --json --offline > "$work/ccusage.json"
        end=$(date +%s.%N)
        s=$(python3 -c "print($end - $start)")
        if [ -z "$ccusage_seconds" ] || python3 -c "import sys; sys.exit(0 if $s < $ccusage_seconds else 1)"; then
            ccusage_seconds=$s
        fi
    done
fi

echo "== Szczyt pamięci (jedno przejście)"
peak() {
    /usr/bin/time -v "$bench" --once="$1" "$root" 2>&1 >/dev/null | awk '/Maximum resident set size/ {print $6}'
}
peak_costs=$(peak costs)
peak_refresh=$(peak refresh)
peak_search=$(peak search)

python3 - "$work/bench.json" "${ccusage_seconds:-0}" "$peak_costs" "$peak_refresh" "$peak_search" <<'EOF'
import json, sys
data = json.load(open(sys.argv[1]))
ccusage = float(sys.argv[2])
peaks = [int(x) for x in sys.argv[3:6]]
ms = {}
for b in data["benchmarks"]:
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}[b["time_unit"]]
    ms[b["name"]] = b["real_time"] * unit
def get(prefix):
    for name, value in ms.items():
        if name.startswith(prefix):
            return value
    return float("nan")
wc = get("BM_Baseline_WcLines")
one = get("BM_CostsOfEveryConversation_OneThread")
cores = get("BM_CostsOfEveryConversation_AllCores")
first = get("BM_Index_FirstRefresh")
second = get("BM_Index_SecondRefresh/")
second_plain = get("BM_Index_SecondRefreshWithoutRejectedCache")
print()
print(f"wc -l                                 {wc:10.1f} ms")
print(f"costs, one thread                     {one:10.1f} ms   {one / wc:6.2f} × wc -l")
print(f"costs, all cores                      {cores:10.1f} ms   {cores / wc:6.2f} × wc -l")
if ccusage > 0:
    print(f"ccusage session --json --offline      {ccusage * 1000:10.1f} ms   {ccusage * 1000 / cores:6.1f} × slower than costs (all cores), {ccusage * 1000 / one:6.1f} × than one thread")
print(f"index, first refresh                  {first:10.1f} ms")
print(f"index, second refresh                 {second:10.3f} ms   {100 * second / first:6.2f} % of the first")
print(f"index, second refresh without cache   {second_plain:10.3f} ms   {100 * second_plain / first:6.2f} % of the first")
for arg, word in ((0, "refaktoryzacja"), (1, "nieistniejące")):
    s = get(f"BM_Search_LoadedIndex/{arg}/")
    r = get(f"BM_Baseline_RipgrepWord/{arg}/")
    print(f"search '{word}'{' ' * (22 - len(word))}{s:10.3f} ms   {100 * s / r:6.3f} % of rg -F -i ({r:.1f} ms)")
takeover = get("BM_Index_EarlyOpening_TakeOver")
rg_count = (get("BM_Baseline_RipgrepCount/0/") + get("BM_Baseline_RipgrepCount/1/")) / 2
print(f"early opening, taken-over refresh     {takeover:10.1f} ms   {takeover / rg_count:6.2f} × rg -c ({rg_count:.1f} ms, goal ≤ 1)")
print(f"peak memory: costs {peaks[0] / 1024:.1f} MiB, first refresh {peaks[1] / 1024:.1f} MiB, refresh+fold+search {peaks[2] / 1024:.1f} MiB")
EOF
