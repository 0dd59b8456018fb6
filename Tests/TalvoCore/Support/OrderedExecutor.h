#pragma once

// An executor that runs a call's jobs one after another on the calling
// thread, in an order the test chooses, while claiming to run them side by
// side: work split for the executor must give the same result whichever of
// its jobs comes first, and a job that waits for another must never be left
// waiting for one that has not begun.

#include "TalvoCore/Support/Executor.h"

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace TalvoTest {

class OrderedExecutor final : public TalvoCore::Support::Executor {
public:
    explicit OrderedExecutor(bool lastFirst) : m_lastFirst(lastFirst) {}
    /// The jobs named in `order` first, in that order, then the others in theirs.
    explicit OrderedExecutor(std::vector<std::size_t> order) : m_order(std::move(order)) {}

    void forEach(std::size_t count, const std::function<void(std::size_t)>& job) override
    {
        std::vector<bool> done(count);
        for (std::size_t k : m_order)
            if (k < count && !done[k]) {
                done[k] = true;
                job(k);
            }
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t next = m_lastFirst ? count - 1 - k : k;
            if (!done[next])
                job(next);
        }
    }

    std::size_t concurrency() const override { return 2; }

private:
    bool m_lastFirst = false;
    std::vector<std::size_t> m_order;
};

} // namespace TalvoTest
