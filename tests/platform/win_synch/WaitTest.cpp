// Waits: time-outs on the monotonic clock, and wait-any taking the lowest signalled index.
#include "win/Errors.h"
#include "win/Handles.h"
#include "win/Synch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
// Each test gets four fresh, unsignalled objects of different kinds at indices 0 to 3 from SetUp,
// and TearDown closes them.
class WaitAnyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two auto-reset events, a manual-reset event and a semaphore.
        m_handles = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                     CreateEventW(nullptr, FALSE, FALSE, nullptr),
                     CreateEventW(nullptr, TRUE, FALSE, nullptr),
                     CreateSemaphoreW(nullptr, 0, 10, nullptr)};
        // ASSERT in SetUp stops the test before it can use a null handle.
        for (HANDLE h : m_handles)
            ASSERT_NE(h, nullptr);
    }
    void TearDown() override
    {
        for (HANDLE h : m_handles)
            CloseHandle(h);
    }

    // Only index 3 is a semaphore and needs a one-count release; the other indices are events and
    // are set.
    void signal(std::size_t index)
    {
        if (index == 3)
            ReleaseSemaphore(m_handles[3], 1, nullptr);
        else
            SetEvent(m_handles[index]);
    }

    // FALSE asks for wait-any over all four handles; the result is WAIT_OBJECT_0 plus an index,
    // WAIT_TIMEOUT or WAIT_FAILED.
    DWORD waitAny(DWORD milliseconds)
    {
        return WaitForMultipleObjects(DWORD(m_handles.size()), m_handles.data(), FALSE,
                                      milliseconds);
    }

    std::vector<HANDLE> m_handles;
};

TEST_F(WaitAnyTest, TheLowestSignalledIndexWinsAndOnlyItsSignalIsTaken)
{
    // Sets of signalled objects, as bit masks over the four handles.
    for (unsigned mask = 1; mask < 16; ++mask)
    {
        // The mask runs over every non-empty subset of the four objects; for example, mask 6
        // signals indices 1 and 2.
        SCOPED_TRACE(::testing::Message() << "signalled mask " << mask);
        for (std::size_t i = 0; i < 4; ++i)
            if (mask & (1u << i))
                signal(i);

        // Every signal is taken in index order. The manual-reset event (2) keeps its signal
        // and wins again until it is reset.
        unsigned left = mask;
        while (left)
        {
            // Finds the lowest set bit of left, the index that must win next; for mask 6 that is
            // 1, then 2.
            unsigned lowest = 0;
            while (!(left & (1u << lowest)))
                ++lowest;
            ASSERT_EQ(waitAny(0), WAIT_OBJECT_0 + lowest);
            // The manual-reset event stays signalled through a wait, so a second wait returns 2
            // again; only ResetEvent lets higher indices win after it.
            if (lowest == 2)
            {
                ASSERT_EQ(waitAny(0), WAIT_OBJECT_0 + 2);
                ResetEvent(m_handles[2]);
            }
            left &= ~(1u << lowest);
        }
        // Every signal has been consumed: each auto-reset event by its wait, and the semaphore's
        // single count by its wait.
        EXPECT_EQ(waitAny(0), WAIT_TIMEOUT) << "signals left behind";
    }
}

TEST_F(WaitAnyTest, AWaiterWakesForTheObjectSignalledByAnotherThread)
{
    for (std::size_t index = 0; index < 4; ++index)
    {
        SCOPED_TRACE(::testing::Message() << "index " << index);
        // The signaller may run before or after the wait starts; either way, waitAny must return
        // this index.
        std::thread signaller([&] { signal(index); });
        EXPECT_EQ(waitAny(INFINITE), WAIT_OBJECT_0 + index);
        signaller.join();
        // Without the reset, the manual-reset event signalled in round 2 would stay set and win
        // round 3 in place of the semaphore.
        ResetEvent(m_handles[2]);
    }
}

TEST_F(WaitAnyTest, TimeOutsNeverEndTheWaitEarly)
{
    using Clock = std::chrono::steady_clock;
    // Nothing is signalled, so both waits must run their full time back to back; for 40 ms the
    // elapsed time must be at least 80 ms.
    for (DWORD milliseconds : {0u, 1u, 15u, 40u})
    {
        SCOPED_TRACE(::testing::Message() << milliseconds << " ms");
        const auto start = Clock::now();
        EXPECT_EQ(waitAny(milliseconds), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForSingleObject(m_handles[0], milliseconds), WAIT_TIMEOUT);
        EXPECT_GE(Clock::now() - start, 2 * std::chrono::milliseconds(milliseconds));
    }
}

TEST_F(WaitAnyTest, ASignalBeforeTheTimeOutEndsTheWait)
{
    HANDLE started = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::thread signaller(
        [&]
        {
            WaitForSingleObject(started, INFINITE);
            signal(1);
        });
    // The signaller sets index 1 only after this point, while the main thread waits.
    SetEvent(started);
    // A day: only the signal can end this wait.
    EXPECT_EQ(waitAny(24u * 3600u * 1000u), WAIT_OBJECT_0 + 1);
    signaller.join();
    CloseHandle(started);
}

TEST(WaitTest, BadArgumentsAndHandlesFail)
{
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    // Every slot holds the same signalled manual-reset event, so any wait that is accepted returns
    // index 0 at once.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event);
    // Each case breaks one argument rule (no handles, one handle over MAXIMUM_WAIT_OBJECTS, a null
    // array, or asking to wait for all), and each must fail with ERROR_INVALID_PARAMETER.
    struct tCase
    {
        const char* name;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    } cases[] = {
        {"no handles", 0, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"too many", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"null array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
        {"wait for all", 1, many.data(), TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Exactly MAXIMUM_WAIT_OBJECTS handles is within the limit and is accepted.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);

    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    HANDLE neverIssued = reinterpret_cast<HANDLE>(std::uintptr_t{0x7ffffff0});
    // The bad handles are one that was closed, null, and a value no create call returned.
    for (HANDLE h : {closed, static_cast<HANDLE>(nullptr), neverIssued})
    {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        // event comes first and is signalled, yet the bad second handle must still fail the whole
        // wait.
        const HANDLE pair[] = {event, h};
        EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_FAILED)
            << "a bad handle fails the wait even when another object is signalled";
    }
    CloseHandle(event);
}
} // namespace
