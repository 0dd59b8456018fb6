#!/usr/bin/env bash
# Times `.ci/run` the way CI meets it: a fresh clone of one commit, a given set
# of cores, and no compiler cache to hide the cost of compiling.
#
#   bench/ci_time.sh [COMMIT] [CPUS]
#
# COMMIT defaults to HEAD. CPUS is either a number of cores (2 means cores 0,1)
# or an explicit taskset list ("2,3"), so that two commits can be timed side by
# side on separate cores under the same load. Prints one line:
#   commit=<sha> cpus=<list> seconds=<s> minutes=<m> lines=<n> min_per_10k_lines=<r> status=<rc>
#   cpu_minutes=<processor time of the whole run> load_mean/max=<a>/<b>
# and a second line with the minutes of each phase.
# Lines are the non-blank lines of every .cpp and .h under Sources/ and Tests/.
# The clone and its build folders are removed afterwards; the full log is kept
# next to the result in ${TMPDIR:-/tmp}, with the test times CTest recorded in
# each build (<log>.<build>-costs.txt, the format of .ci/test-costs/).
set -euo pipefail

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse "${1:-HEAD}")
cpus=${2:-2}
if [[ $cpus =~ ^[0-9]+$ ]]; then
    cpus=$(seq -s, 0 $((cpus - 1)))
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ci-time.XXXXXX")
log="$work.log"
trap 'rm -rf "$work"' EXIT

git clone --quiet --no-checkout "$repo" "$work/src"
git -C "$work/src" checkout --quiet --detach "$commit"

lines=$(git -C "$work/src" ls-files -z -- 'Sources/*.cpp' 'Sources/*.h' 'Tests/*.cpp' 'Tests/*.h' \
    | (cd "$work/src" && xargs -0 cat) | grep -cv '^[[:space:]]*$')

# No compiler cache: CCACHE_DISABLE makes the ccache launcher call the compiler
# directly, and a private empty cache folder catches anything that ignores it.
export CCACHE_DISABLE=1
export CCACHE_DIR="$work/ccache"

# The machine's load while it runs (the one-minute load average, every 30 s):
# on a shared machine the minutes mean little without it.
(while sleep 30; do cut -d' ' -f1 /proc/loadavg; done) >"$work/load" &
sampler=$!
start=$(date +%s.%N)
set +e
# Each line of the log gets the second it was printed, for the phases below.
# /usr/bin/time adds up the processor time of everything the run started: on a
# loaded machine it moves far less than the wall clock, so it is the figure to
# compare two runs by (on two idle cores the builds take about half of it).
(cd "$work/src" && taskset -c "$cpus" /usr/bin/time -f "cpu_seconds=%U+%S" -o "$work/cpu" ./.ci/run) 2>&1 \
    | while IFS= read -r line; do printf '%(%s)T %s\n' -1 "$line"; done >"$log"
status=${PIPESTATUS[0]}
set -e
end=$(date +%s.%N)
kill "$sampler" 2>/dev/null || true
cpu=$(awk -F'[=+]' '/^cpu_seconds=/ { printf "%.0f", $2 + $3 }' "$work/cpu" 2>/dev/null)
load=$(awk '{ s += $1; if ($1 > m) m = $1 } END { if (NR) printf "%.1f/%.1f", s / NR, m; else print "-" }' "$work/load")
for build in release asan; do
    costs="$work/src/build/$build/Testing/Temporary/CTestCostData.txt"
    [[ -f $costs ]] && cp "$costs" "$log.$build-costs.txt"
done

awk -v c="$commit" -v cpus="$cpus" -v s="$start" -v e="$end" -v l="$lines" -v rc="$status" -v load="$load" -v cpu="${cpu:-0}" 'BEGIN {
    secs = e - s
    printf "commit=%s cpus=%s seconds=%.0f minutes=%.2f lines=%d min_per_10k_lines=%.2f status=%d cpu_minutes=%.1f load_mean/max=%s\n",
        c, cpus, secs, secs / 60, l, (secs / 60) / (l / 10000), rc, cpu / 60, load
}'
# Minutes of each phase: a build runs from its "== Build" line to CTest's
# "Test project" line, its tests from there to the next phase.
awk -v s="$start" -v e="$end" '
    / == Build: / || / Test project / { t[n++] = $1 }
    END {
        split("release_build release_tests asan_build asan_tests", name, " ")
        t[n] = e
        for (i = 0; i < n && i < 4; ++i) printf "%s=%.2f ", name[i + 1], (t[i + 1] - t[i]) / 60
        print ""
    }' "$log"
echo "log: $log"
exit "$status"
