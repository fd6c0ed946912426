// The cache's reader-writer lock: readers share it, writers have it alone, and a writer that
// waits keeps readers that come after it out until it has been in.
#include "../support/Qhl2TestKernel.h"

#include "qx/qhl2/detail/ReaderWriterLock.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qhl2test
{
namespace
{
using QX::QHL2::DETAIL::ReaderWriterLock;

class ReaderWriterLockTest : public ::testing::Test, protected FoundationScope
{
protected:
    // Yields until the lock's state word satisfies the condition.
    template <class Condition> void waitForState(Condition condition)
    {
        while (!condition(m_lock.getState()))
            std::this_thread::yield();
    }

    ReaderWriterLock m_lock;
};

TEST_F(ReaderWriterLockTest, ReadersHoldItTogether)
{
    m_lock.lockShared();
    std::thread other([this] { m_lock.lockShared(); });
    other.join(); // would never end if the second reader had to wait
    EXPECT_EQ(m_lock.getState() & ReaderWriterLock::kReaderMask, 2u);
    m_lock.unlockShared();
    m_lock.unlockShared();
    EXPECT_EQ(m_lock.getState(), 0u);
}

TEST_F(ReaderWriterLockTest, AWaitingWriterKeepsNewReadersOut)
{
    std::mutex orderLock;
    std::vector<std::string> order;
    auto note = [&](const char* what)
    {
        std::lock_guard guard(orderLock);
        order.push_back(what);
    };

    m_lock.lockShared(); // the first reader
    std::thread writer(
        [&]
        {
            m_lock.lockExclusive();
            note("writer in");
            m_lock.unlockExclusive();
        });
    waitForState([](std::uint32_t s) { return (s & ReaderWriterLock::kWriterBit) != 0; });

    std::atomic<bool> lateReaderIn{false};
    std::thread lateReader(
        [&]
        {
            m_lock.lockShared();
            lateReaderIn = true;
            note("late reader in");
            m_lock.unlockShared();
        });
    // The late reader counts itself as waiting rather than entering beside the first.
    waitForState([&](std::uint32_t s)
                 { return (s & ReaderWriterLock::kWaitingReaderMask) != 0 || lateReaderIn; });
    EXPECT_FALSE(lateReaderIn);
    EXPECT_EQ(m_lock.getState() & ReaderWriterLock::kReaderMask, 1u);

    m_lock.unlockShared();
    writer.join();
    lateReader.join();
    EXPECT_EQ(order, (std::vector<std::string>{"writer in", "late reader in"}));
    EXPECT_EQ(m_lock.getState(), 0u);
}

TEST_F(ReaderWriterLockTest, WritersAreAloneUnderLoad)
{
    // Writers change two counters that readers expect equal; a reader or writer that got in
    // beside a writer would see them apart.
    int first = 0;
    int second = 0;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    if ((i + t) % 5 == 0)
                    {
                        m_lock.lockExclusive();
                        if (first != second)
                            ++torn;
                        ++first;
                        std::this_thread::yield();
                        ++second;
                        m_lock.unlockExclusive();
                    }
                    else
                    {
                        m_lock.lockShared();
                        if (first != second)
                            ++torn;
                        m_lock.unlockShared();
                    }
                }
            });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first, 6 * 400);
    EXPECT_EQ(m_lock.getState(), 0u);
}
} // namespace
} // namespace qhl2test
