// Critical sections: recursive ownership by one thread, exclusion of the others.
#include "win/Synch.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
TEST(CriticalSectionTest, TheOwnerEntersAgainWhileOtherThreadsAreKeptOut)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // A try-enter by the owner succeeds recursively, so the section is now entered twice and needs
    // two leaves.
    ASSERT_TRUE(TryEnterCriticalSection(&section)) << "recursive entry by the owner";

    // Set to TRUE beforehand, so a FALSE can only come from the other thread's attempt.
    BOOL otherEntered = TRUE;
    std::thread([&] { otherEntered = TryEnterCriticalSection(&section); }).join();
    EXPECT_FALSE(otherEntered);

    // One leave for two entries keeps the section owned by this thread.
    LeaveCriticalSection(&section);
    std::thread([&] { otherEntered = TryEnterCriticalSection(&section); }).join();
    EXPECT_FALSE(otherEntered) << "still held once";

    LeaveCriticalSection(&section);
    std::thread(
        [&]
        {
            otherEntered = TryEnterCriticalSection(&section);
            // The other thread leaves what it entered, so the section is free again before
            // DeleteCriticalSection.
            if (otherEntered)
                LeaveCriticalSection(&section);
        })
        .join();
    EXPECT_TRUE(otherEntered);
    DeleteCriticalSection(&section);
}

TEST(CriticalSectionTest, CountersChangedUnderTheLockLoseNoIncrement)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0;
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < kIncrements; ++i)
                {
                    EnterCriticalSection(&section);
                    // The read and the write are separate steps, so without the lock, concurrent
                    // threads would lose increments; 4 × 20000 gives an expected 80000.
                    const long seen = counter;
                    counter = seen + 1;
                    LeaveCriticalSection(&section);
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, long(kThreads) * kIncrements);
    DeleteCriticalSection(&section);
}
} // namespace
