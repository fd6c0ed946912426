// Semaphores: creation limits, the maximum count, and one count per wait.
#include "win/Errors.h"
#include "win/Handles.h"
#include "win/Synch.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Drains the semaphore with zero-time waits, each success taking one count, so the result is the
// count it held, and it is left at zero.
int takeAll(HANDLE semaphore)
{
    int n = 0;
    while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0)
        ++n;
    return n;
}

TEST(SemaphoreTest, CreationRefusesCountsOutsideZeroToMaximum)
{
    // Creation must succeed only when the maximum is positive and the initial count lies in
    // 0..maximum, so 4 of 3, -1 of 3, 0 of 0 and 0 of -2 must fail.
    struct tCase
    {
        LONG initial;
        LONG maximum;
        bool valid;
    } cases[] = {
        {0, 1, true},   {3, 3, true},  {2, 5, true},   {4, 3, false},
        {-1, 3, false}, {0, 0, false}, {0, -2, false},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.initial << " of " << c.maximum);
        SetLastError(0);
        HANDLE semaphore = CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr);
        EXPECT_EQ(semaphore != nullptr, c.valid);
        if (!semaphore)
        {
            // A refused creation must report ERROR_INVALID_PARAMETER; continue skips draining and
            // closing a null handle.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            continue;
        }
        EXPECT_EQ(takeAll(semaphore), c.initial);
        CloseHandle(semaphore);
    }
}

TEST(SemaphoreTest, ReleasePastTheMaximumFailsAndChangesNothing)
{
    // Each case tries to release some counts into a semaphore; those that would push the count
    // above the maximum, such as 4 at 2 of 5, must fail.
    struct tCase
    {
        LONG initial;
        LONG maximum;
        LONG release;
    } cases[] = {{0, 1, 1}, {0, 1, 2}, {1, 1, 1}, {2, 5, 3}, {2, 5, 4}, {0, 1000000, 1000000}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "release " << c.release << " at " << c.initial << " of " << c.maximum);
        HANDLE semaphore = CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr);
        ASSERT_NE(semaphore, nullptr);
        // previous starts at -1 so the test can tell whether a failing release wrote to it.
        LONG previous = -1;
        // The rule under test: 2 + 3 <= 5 fits, while 2 + 4 and 1 + 1 against a maximum of 1 do
        // not.
        const bool fits = c.initial + c.release <= c.maximum;
        SetLastError(0);
        EXPECT_EQ(ReleaseSemaphore(semaphore, c.release, &previous) != FALSE, fits);
        if (fits)
        {
            EXPECT_EQ(previous, c.initial);
        }
        else
        {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
            EXPECT_EQ(previous, -1) << "the previous count is only given on success";
        }
        if (c.maximum <= 1000) // counting a million waits is not the point
        {
            // Draining shows that a failed release left the count unchanged: releasing 4 at 2 of 5
            // must still leave exactly 2.
            EXPECT_EQ(takeAll(semaphore), fits ? c.initial + c.release : c.initial);
        }
        CloseHandle(semaphore);
    }
}

TEST(SemaphoreTest, ReleaseNeedsAPositiveCount)
{
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 5, nullptr);
    // Zero and negative counts are both refused with ERROR_INVALID_PARAMETER, and the drain
    // afterwards shows neither added a count.
    for (LONG count : {0, -1})
    {
        SetLastError(0);
        EXPECT_FALSE(ReleaseSemaphore(semaphore, count, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(takeAll(semaphore), 0);
    CloseHandle(semaphore);
}

TEST(SemaphoreTest, TakenCountsMakeRoomBelowTheMaximumAgain)
{
    // The semaphore starts full at 2 of 2, so the first release fails; taking one count makes room
    // for exactly one, and previous reports 1.
    HANDLE semaphore = CreateSemaphoreW(nullptr, 2, 2, nullptr);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
    ASSERT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
    CloseHandle(semaphore);
}

TEST(SemaphoreTest, ReleasingNCountsWakesNBlockedWaiters)
{
    constexpr int kWaiters = 5;
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, kWaiters, nullptr);
    // passed receives one count from each waiter that got through, so the main thread can wait for
    // all of them without relying on timing.
    HANDLE passed = CreateSemaphoreW(nullptr, 0, kWaiters, nullptr);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back(
            [&]
            {
                WaitForSingleObject(semaphore, INFINITE);
                ReleaseSemaphore(passed, 1, nullptr);
            });
    // A single release of kWaiters counts must wake every blocked waiter; if fewer woke, the waits
    // on passed below would block forever.
    ASSERT_TRUE(ReleaseSemaphore(semaphore, kWaiters, nullptr));
    for (int i = 0; i < kWaiters; ++i)
        EXPECT_EQ(WaitForSingleObject(passed, INFINITE), WAIT_OBJECT_0);
    for (std::thread& t : waiters)
        t.join();
    // After all five got through, the drain finds zero, so each waiter took one count and none was
    // left over.
    EXPECT_EQ(takeAll(semaphore), 0) << "each waiter took exactly one count";
    CloseHandle(semaphore);
    CloseHandle(passed);
}
} // namespace
