// Events: reset modes, signalling from other threads and from outside through the eventfd.
#include "win/Errors.h"
#include "win/Handles.h"
#include "win/Synch.h"
#include "win/Threads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Waits with time-out 0 until nothing more is there; counts the waits that succeeded.
int drain(HANDLE h, int limit = 10)
{
    int n = 0;
    // The limit ends the loop on a manual-reset event, which stays signalled and would satisfy
    // waits forever; reaching 10 therefore means the event is still signalled.
    while (n < limit && WaitForSingleObject(h, 0) == WAIT_OBJECT_0)
        ++n;
    return n;
}

struct tResetCase
{
    const char* name;
    BOOL manualReset;
    BOOL initialState;
    int setCalls;
    int expectedWaits; // successful zero-time-out waits afterwards (capped at 10)
};

TEST(EventTest, ResetModesDecideHowManyWaitsOneSignalSatisfies)
{
    // An auto-reset event satisfies one wait however many sets came before it, so three sets still
    // yield one success. A manual-reset event stays signalled until reset, so drain hits its cap
    // of 10.
    const tResetCase cases[] = {
        {"auto, not signalled", FALSE, FALSE, 0, 0},
        {"auto, initially signalled", FALSE, TRUE, 0, 1},
        {"auto, set once", FALSE, FALSE, 1, 1},
        {"auto, set three times", FALSE, FALSE, 3, 1},
        {"manual, not signalled", TRUE, FALSE, 0, 0},
        {"manual, initially signalled", TRUE, TRUE, 0, 10},
        {"manual, set twice", TRUE, FALSE, 2, 10},
    };
    for (const tResetCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
        ASSERT_NE(event, nullptr);
        for (int i = 0; i < c.setCalls; ++i)
            ASSERT_TRUE(SetEvent(event));
        EXPECT_EQ(drain(event), c.expectedWaits);
        // The reset must succeed even on an auto-reset event that a wait already cleared, and the
        // next wait shows no signal remains in any mode.
        ASSERT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "reset must clear the signal";
        ASSERT_TRUE(CloseHandle(event));
    }
}

TEST(EventTest, ASetFromAnotherThreadEndsAnEndlessWait)
{
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::thread setter(
        [&]
        {
            WaitForSingleObject(ready, INFINITE);
            SetEvent(go);
        });
    // If go is set before this thread starts waiting, the auto-reset event holds the signal until
    // the wait consumes it, so the order in which the two threads run does not matter.
    SetEvent(ready);
    EXPECT_EQ(WaitForSingleObject(go, INFINITE), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(ready);
    CloseHandle(go);
}

TEST(EventTest, OneSignalOfAnAutoResetEventReleasesExactlyOneOfManyWaiters)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // done counts released waiters; its maximum of 10 is above the four waiters.
    HANDLE done = CreateSemaphoreW(nullptr, 0, 10, nullptr);
    constexpr int kWaiters = 4;
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back(
            [&]
            {
                WaitForSingleObject(event, INFINITE);
                ReleaseSemaphore(done, 1, nullptr);
            });
    for (int released = 1; released <= kWaiters; ++released)
    {
        SetEvent(event);
        // Each of the four signals must release one waiter, so after the loop every waiter has
        // returned and the joins below cannot block.
        ASSERT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
        // Nobody else got through on the same signal.
        EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT) << "after signal " << released;
    }
    for (std::thread& t : waiters)
        t.join();
    CloseHandle(event);
    CloseHandle(done);
}

TEST(EventTest, TheEventfdSignalsTheEventFromAnotherProcess)
{
    for (BOOL manual : {FALSE, TRUE})
    {
        SCOPED_TRACE(manual ? "manual reset" : "auto reset");
        HANDLE event = CreateEventW(nullptr, manual, FALSE, nullptr);
        // The event's eventfd is inherited by the forked child, which writes the 8-byte counter
        // value eventfd requires and exits 0 only if the whole write succeeded.
        const int fd = qxwin::getEventFd(event);
        ASSERT_GE(fd, 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            const std::uint64_t one = 1;
            // _exit leaves the child without running the parent's exit handlers or the test
            // framework's teardown.
            _exit(write(fd, &one, sizeof one) == sizeof one ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
        // After the infinite wait consumed the signal, an auto-reset event is clear again, while a
        // manual-reset one stays signalled.
        EXPECT_EQ(WaitForSingleObject(event, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        CloseHandle(event);
    }
}

TEST(EventTest, AnEventMadeFromAReceivedEventfdSharesTheSignal)
{
    HANDLE original = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // What a receiving process gets is a copy of the descriptor.
    HANDLE received = qxwin::createEventFromFd(dup(qxwin::getEventFd(original)), false);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(WaitForSingleObject(original, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(received));
    EXPECT_EQ(WaitForSingleObject(original, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(received, 0), WAIT_TIMEOUT) << "one signal, one wait";
    CloseHandle(original);
    ASSERT_TRUE(SetEvent(received)) << "the copy outlives the original handle";
    EXPECT_EQ(WaitForSingleObject(received, 0), WAIT_OBJECT_0);
    CloseHandle(received);

    // An invalid descriptor gives no event, and a handle that is not an event has no eventfd,
    // reported as -1.
    EXPECT_EQ(qxwin::createEventFromFd(-1, false), nullptr);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    EXPECT_EQ(qxwin::getEventFd(semaphore), -1);
    CloseHandle(semaphore);
}

TEST(EventTest, NamedEventsAreOpenedByTheirName)
{
    // A new name leaves the last error at ERROR_SUCCESS. A second create with the same name opens
    // the existing event and reports ERROR_ALREADY_EXISTS, and its own reset-mode argument is
    // ignored.
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"EventTest.Shared");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, u"EventTest.Shared");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The event is manual-reset because of the first creator, so the wait through first does not
    // consume the signal and the wait through second succeeds too.
    SetEvent(second);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "the first creator's mode holds";

    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, u"EventTest.Shared");
    EXPECT_EQ(semaphore, nullptr) << "the name belongs to an event";
    // A semaphore cannot take a name already held by an event; the create fails and sets
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    CloseHandle(first);
    CloseHandle(second);
    // With both handles closed the name is free, so this creates a new, unsignalled event.
    HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, u"EventTest.Shared");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "the name died with its event";
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
    CloseHandle(fresh);
}

TEST(EventTest, OperationsOnHandlesThatAreNoEventsFail)
{
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    HANDLE bogus = reinterpret_cast<HANDLE>(std::uintptr_t{0x7ffffff0});
    for (HANDLE h : {semaphore, bogus, static_cast<HANDLE>(nullptr)})
    {
        // The last error is cleared first, so the check below shows that each failing SetEvent
        // sets ERROR_INVALID_HANDLE itself, for a semaphore, an unknown value and null alike.
        SetLastError(0);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(ResetEvent(h));
    }
    CloseHandle(semaphore);
}
} // namespace
