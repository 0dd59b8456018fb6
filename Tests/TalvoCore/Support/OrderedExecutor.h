#pragma once

// An executor that runs a call's jobs one after another on the calling
// thread, in an order the test chooses, while claiming to run them side by
// side: work split for the executor must give the same result whichever of
// its jobs comes first, and a job that waits for another must never be left
// waiting for one that has not begun.

#include "TalvoCore/Support/Executor.h"

#include <cstddef>
#include <functional>

namespace TalvoTest {

class OrderedExecutor final : public TalvoCore::Support::Executor {
public:
    explicit OrderedExecutor(bool lastFirst) : m_lastFirst(lastFirst) {}

    void forEach(std::size_t count, const std::function<void(std::size_t)>& job) override
    {
        for (std::size_t k = 0; k < count; ++k)
            job(m_lastFirst ? count - 1 - k : k);
    }

    std::size_t concurrency() const override { return 2; }

private:
    bool m_lastFirst;
};

} // namespace TalvoTest
