#!/usr/bin/env bash
# The bridge while the application takes nothing (bench_bridge_stall.cpp):
# how many hook messages are lost, handed over after a newer one of their
# session, or applied after one, and how large the spool grows, in three
# scenarios:
#
#   order  8 sessions × 3 hooks: each session's first hook waits in the
#          socket's queue, its second (a Notification of 300 KB, too large
#          to be taken while the server is stopped) goes to the spool, and
#          its third queues behind it there;
#   flood  100 sessions × 120 hooks, 12,000 in all: the listen backlog fills,
#          the rest go to the spool;
#   limit  20 sessions × 11 hooks, 200 of them Notifications of 900 KB: the
#          spool's size while nobody reads it.
#
#   bench/bridge-stall.sh [build folder] [base revision] [runs]
#
# With a base revision (e.g. 3b75fc5) the same benchmark is also built
# against that revision's bridge and hook (in /tmp/bridge-stall-base) and the
# two are run in turns, base first; each run prints the 1-minute load.
# BUSY=1 runs everything under bench/busy.sh (one spinner per processor);
# SCENARIOS="order limit" runs only those (the flood takes minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
base=${2:-}
runs=${3:-1}

configure() { # source folder, build folder
    if [ ! -f "$2/CMakeCache.txt" ]; then
        cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVO_BUILD_APP=OFF \
            -DTALVO_BUILD_BENCH=ON >/dev/null
    fi
    cmake --build "$2" -j3 --target talvomat-hook bench_bridge_stall >/dev/null
}

configure . "$build"
builds=("$build")
if [ -n "$base" ]; then
    base_src=/tmp/bridge-stall-base/src
    base_build=/tmp/bridge-stall-base/build
    if [ ! -f "$base_src/.revision" ] || [ "$(cat "$base_src/.revision")" != "$base" ]; then
        rm -rf "$base_src" && mkdir -p "$base_src"
        git archive "$base" | tar -x -C "$base_src"
        echo "$base" > "$base_src/.revision"
    fi
    cp bench/bench_bridge_stall.cpp "$base_src/bench/"
    configure "$base_src" "$base_build"
    builds=("$base_build" "$build")
fi

scenario() { # build folder, name, arguments...
    local folder=$1 name=$2
    shift 2
    local hook
    hook=$(find "$folder" -name talvomat-hook -type f -perm -u+x | head -n 1)
    echo "== $name ($folder), load $(cut -d' ' -f1 /proc/loadavg)"
    "$folder/bench/bench_bridge_stall" "$hook" "$@"
}

scenarios=${SCENARIOS:-order flood limit}
run_all() {
    local name
    for ((run = 1; run <= runs; run++)); do
        for folder in "${builds[@]}"; do
            for name in $scenarios; do
                case $name in
                order) scenario "$folder" order 8 3 300000 1000000 ;;
                flood) scenario "$folder" flood 100 120 0 1 ;;
                limit) scenario "$folder" limit 20 11 900000 1 ;;
                esac
            done
        done
    done
}

if [ "${BUSY:-0}" = 1 ]; then
    bench/busy.sh bash -c "$(declare -f scenario run_all); builds=(${builds[*]}); runs=$runs; scenarios='$scenarios'; run_all"
else
    run_all
fi
