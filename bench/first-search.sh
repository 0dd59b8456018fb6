#!/usr/bin/env bash
# The first search of a run over 2 GiB of transcripts in 1,000 files, no
# saved index, opened 0.5, 2 and 8 s after the start, against one
# `rg -F -i -c WORD` pass over the same warm files (bench_app_first_search),
# on the machine as it is and then made busy: one spinning process per
# processor at normal priority for the length of the measurement.
#
#   bench/first-search.sh [build folder = build/bench] [runs = 10] [work folder]
#
# BUSY=0 measures only as the machine is, BUSY=1 only busy; by default both,
# in that order. WORD, DELAYS (0.5,2,8), MB (2048) and FILES (1000) as named.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
runs=${2:-10}
work=${3:-/tmp/talvo-bench-first-search}
word=${WORD:-refaktoryzacja}
delays=${DELAYS:-0.5,2,8}
root=$work/home/.claude/projects
cmake --build "$build" -j4 --target bench_app_first_search bench_transcripts >/dev/null
command -v rg >/dev/null || { echo "Brak rg (pakiet ripgrep)" >&2; exit 1; }

if [ ! -d "$root" ]; then
    mkdir -p "$root"
    "$build/bench/bench_transcripts" --generate="$root" --megabytes="${MB:-2048}" --files="${FILES:-1000}"
fi
du -sh "$root"
find "$root" -name '*.jsonl' -print0 | xargs -0 cat >/dev/null

spinners=()
stop_busy() {
    for pid in "${spinners[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait "${spinners[@]}" 2>/dev/null || true
    spinners=()
}
trap stop_busy EXIT
# Until a shared load script lands: one spinning process per processor.
start_busy() {
    for _ in $(seq "$(nproc)"); do
        sh -c 'while :; do :; done' &
        spinners+=($!)
    done
}

measure() {
    echo "== $1"
    "$build/bench/bench_app_first_search" "$root" "$word" "$runs" "$delays" 2>/dev/null
}
if [ "${BUSY:-both}" != 1 ]; then
    measure "quiet (the machine as it is)"
fi
if [ "${BUSY:-both}" != 0 ]; then
    start_busy
    measure "busy: $(nproc) spinning processes"
    stop_busy
fi
