// The performance counter: a fixed frequency and a counter that never goes back.
#include "win/Performance.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
TEST(PerformanceCounterTest, TheCounterNeverGoesBackAndTheFrequencyStays)
{
    LARGE_INTEGER frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency.QuadPart, 0);
    LARGE_INTEGER previous{};
    ASSERT_TRUE(QueryPerformanceCounter(&previous));
    // A thousand back-to-back reads: equal values are allowed, and only a step backwards fails.
    for (int i = 0; i < 1000; ++i)
    {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        ASSERT_GE(now.QuadPart, previous.QuadPart);
        previous = now;
    }
    LARGE_INTEGER again{};
    // The frequency read again must match the first reading.
    QueryPerformanceFrequency(&again);
    EXPECT_EQ(again.QuadPart, frequency.QuadPart);
    // Null output pointers make both calls fail.
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

TEST(PerformanceCounterTest, OtherThreadsReadTheSameClock)
{
    LARGE_INTEGER before{};
    QueryPerformanceCounter(&before);
    LARGE_INTEGER inside{};
    // The join orders the three reads, so one shared clock must give before <= inside <= after.
    std::thread([&] { QueryPerformanceCounter(&inside); }).join();
    LARGE_INTEGER after{};
    QueryPerformanceCounter(&after);
    EXPECT_LE(before.QuadPart, inside.QuadPart);
    EXPECT_LE(inside.QuadPart, after.QuadPart);
}
} // namespace
