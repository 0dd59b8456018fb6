/*
 * Runs the same forEach checks on the inline executor, on pools of one and four, and on the shared
 * executor. The counters that the jobs raise live on the test's stack and are read straight after
 * the call, so forEach must not return while one of its jobs still runs.
 */
#include "TalvoCore/Support/Executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace TalvoCore;

namespace {

struct Executors {
    Support::ThreadPool one{1};
    Support::ThreadPool four{4};
    // The pool pointers aim at members, so the list is usable only while this object lives.
    std::vector<std::pair<const char*, Support::Executor*>> all()
    {
        return {{"inline", &Support::inlineExecutor()}, {"pool of one", &one}, {"pool of four", &four},
                {"shared", &Support::sharedExecutor()}};
    }
};

} // namespace

TEST(Executor, EveryIndexRunsExactlyOnce)
{
    Executors executors;
    for (auto [name, executor] : executors.all()) {
        SCOPED_TRACE(name);
        for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
            // Sized once and never grown, because atomics cannot be moved; each counter starts at
            // zero.
            std::vector<std::atomic<int>> runs(count);
            executor->forEach(count, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(runs[i].load(), 1) << "index " << i << " of " << count;
        }
    }
}

TEST(Executor, AJobsExceptionBecomesTheCallsError)
{
    Executors executors;
    for (auto [name, executor] : executors.all()) {
        SCOPED_TRACE(name);
        std::atomic<int> ran{0};
        EXPECT_THROW(executor->forEach(200, [&](std::size_t i) {
            ++ran;
            if (i == 7)
                throw std::runtime_error("zadanie 7");
        }), std::runtime_error);
        // How many jobs still run after the throw is left open: the bound only rules out extra
        // runs.
        EXPECT_LE(ran.load(), 200);
        // The executor is still usable afterwards.
        std::atomic<int> after{0};
        executor->forEach(10, [&](std::size_t) { ++after; });
        EXPECT_EQ(after.load(), 10);
    }
}

TEST(Executor, CallsFromInsideItsOwnJobsDoNotDeadlock)
{
    Support::ThreadPool pool(2);
    std::atomic<int> inner{0};
    // Eight outer jobs on a pool of two can keep every thread inside an outer job, so an inner
    // call that merely waited for a free worker would hang. Eight outer times eight inner jobs
    // gives 64.
    pool.forEach(8, [&](std::size_t) { pool.forEach(8, [&](std::size_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 64);
}

TEST(Executor, ConcurrencyCountsTheCaller)
{
    EXPECT_EQ(Support::inlineExecutor().concurrency(), 1u);
    EXPECT_EQ(Support::ThreadPool(1).concurrency(), 1u);
    // The number given already includes the calling thread: a pool of 3 reports 3, not 4.
    EXPECT_EQ(Support::ThreadPool(3).concurrency(), 3u);
    EXPECT_GE(Support::sharedExecutor().concurrency(), 1u);
}
