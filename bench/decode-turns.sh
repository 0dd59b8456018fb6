#!/bin/bash
# Decoding the workspace file (bench_workspace_restore's BM_Decode, 5,000 and
# 20,000 sessions, and BM_DecodeInOrder, the one pass on one thread) with two
# builds in turns, before and after a change:
# min / median / max of each build's real and processor times, and the
# 1-minute load at each turn.
#   bench/decode-turns.sh BEFORE_BINARY AFTER_BINARY [TURNS]
set -eu
before=$1 after=$2 turns=${3:-7}
out=$(mktemp -d)
for ((t = 0; t < turns; t++)); do
    for side in before after; do
        binary=$before
        [ "$side" = after ] && binary=$after
        "$binary" --benchmark_filter='BM_Decode(InOrder)?/(5000|20000)' --benchmark_format=json \
            >"$out/$side-$t.json" 2>/dev/null
        cut -d' ' -f1 /proc/loadavg >>"$out/load"
    done
done
python3 - "$out" "$turns" <<'PY'
import json, statistics, sys
out, turns = sys.argv[1], int(sys.argv[2])
rows = {}
for side in ("before", "after"):
    for t in range(turns):
        for b in json.load(open(f"{out}/{side}-{t}.json"))["benchmarks"]:
            rows.setdefault((b["name"], side), []).append((b["real_time"], b["cpu_time"]))
loads = [float(x) for x in open(f"{out}/load")]
print(f"load (1 min) {min(loads):.1f} to {max(loads):.1f}")
for (name, side), values in sorted(rows.items()):
    for i, what in ((0, "real"), (1, "cpu")):
        v = sorted(x[i] for x in values)
        print(f"{name:22} {side:6} {what:4} min {v[0]:7.2f} median {statistics.median(v):7.2f} max {v[-1]:7.2f} ms")
PY
rm -r "$out"
