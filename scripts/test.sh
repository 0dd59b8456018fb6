#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal
# build, and a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer
# that runs the tests of the code parsing outside input (the core, the bridge,
# the hook and the terminal model; see the README). Both builds
# leave out the benchmarks and debug information (-g1 in the sanitizer build, so
# its reports keep line numbers): they are for running the tests once. So the
# normal build is optimised at -O1 (measured: 10-25 % less compiling per file
# than -O3), and the sanitizer build builds only what its tests run. Between
# the two, the normal build is packaged and the package checked (lintian,
# appstreamcli). JOBS=N runs N jobs at a time instead of one per processor.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

# A container may see more processors than its CPU quota lets it use; running a
# test per visible processor then starves the tests that wait on each other.
jobs=$(nproc)
if [[ -n ${JOBS:-} ]]; then
    jobs=$JOBS
elif [[ -r /sys/fs/cgroup/cpu.max ]]; then
    read -r quota period < /sys/fs/cgroup/cpu.max
    if [[ $quota != max && $period -gt 0 ]]; then
        allowed=$(( (quota + period - 1) / period ))
        (( allowed >= 1 && allowed < jobs )) && jobs=$allowed
    fi
fi
export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Tests must not depend on the user's own git identity or Claude folder.
export GIT_CONFIG_NOSYSTEM=1

# CTest starts the longest tests first when it knows their times: a fresh
# build folder is given the times of an earlier run (.ci/test-costs/), so a
# two-minute test does not start last and hold the whole run after the others.
# Tests missing there start after the known ones; CTest keeps the file up to
# date in the build folder. Refresh the list with
#   cp build/<dir>/Testing/Temporary/CTestCostData.txt .ci/test-costs/<dir>.txt
seed_test_costs() {
    local dir=$1 name
    name=$(basename "$dir")
    local known=.ci/test-costs/$name.txt
    local costs=$dir/Testing/Temporary/CTestCostData.txt
    if [[ -f $known && ! -f $costs ]]; then
        mkdir -p "$(dirname "$costs")"
        cp "$known" "$costs"
    fi
}

# run_build <build folder> <target> <cmake options…>
run_build() {
    local dir=$1 target=$2; shift 2
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs" --target "$target"
    seed_test_costs "$dir"
    if command -v dbus-run-session >/dev/null; then
        dbus-run-session -- ctest --test-dir "$dir" -j "$jobs" --output-on-failure
    else
        ctest --test-dir "$dir" -j "$jobs" --output-on-failure
    fi
}

# A folder of its own: build/release is the one scripts/run.sh and the README's
# install use, and this build's -O1 would stay in its cache for them.
echo "== Build: Release"
run_build build/test all -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" \
    -DTALVO_BUILD_BENCH=OFF -DTALVO_WERROR=ON
echo "== Package: lintian and appstreamcli"
./scripts/check-package.sh build/test
echo "== Build: Debug with AddressSanitizer and UndefinedBehaviorSanitizer"
run_build build/asan talvo-tests -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DTALVO_SANITIZE=ON -DTALVO_BUILD_BENCH=OFF -DTALVO_WERROR=ON
