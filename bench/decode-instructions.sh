#!/bin/bash
# Instructions the one pass runs to read the workspace file of 20,000
# sessions on one thread (bench_workspace_restore's BM_DecodeInOrder, one
# iteration under callgrind, counted inside decodeInOnePass alone), for two
# builds: a count that the machine's load does not change.
#   bench/decode-instructions.sh BEFORE_BINARY AFTER_BINARY
set -eu
out=$(mktemp -d)
for side in before after; do
    binary=$1
    [ "$side" = after ] && binary=$2
    valgrind --tool=callgrind --callgrind-out-file="$out/$side" --toggle-collect='*decodeInOnePass*' \
        "$binary" --benchmark_filter='BM_DecodeInOrder' --benchmark_min_time=0.0001 >"$out/$side.log" 2>&1
    echo "$side: $(grep -o 'Collected : [0-9]*' "$out/$side.log") instructions"
done
rm -r "$out"
