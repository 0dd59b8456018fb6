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
# Lines are the non-blank lines of every .cpp and .h under Sources/ and Tests/.
# The clone and its build folders are removed afterwards; the full log is kept
# next to the result in ${TMPDIR:-/tmp}.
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

start=$(date +%s.%N)
set +e
(cd "$work/src" && taskset -c "$cpus" ./.ci/run) >"$log" 2>&1
status=$?
set -e
end=$(date +%s.%N)

awk -v c="$commit" -v cpus="$cpus" -v s="$start" -v e="$end" -v l="$lines" -v rc="$status" 'BEGIN {
    secs = e - s
    printf "commit=%s cpus=%s seconds=%.0f minutes=%.2f lines=%d min_per_10k_lines=%.2f status=%d\n",
        c, cpus, secs, secs / 60, l, (secs / 60) / (l / 10000), rc
}'
echo "log: $log"
exit "$status"
