/*
 * Checks waits on the virtual kernel. Timed waits and delays end on the first timer tick at or
 * after their deadline, and the tick length comes from the driver's timer resolution request.
 * Untimed waits run the clock until something signals the object. The file also checks what a
 * satisfied wait consumes from notification events, synchronisation events and semaphores, and
 * that releasing a semaphore past its limit raises. Blocking at DISPATCH_LEVEL, a wait nothing can
 * satisfy and an uninitialised object are each expected to be reported as bug checks.
 */
#include <km/Kernel.h>
#include <km/Nt.h>
#include <km/TimerResolution.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

// In the kernel's wait convention a negative value is a relative interval. Zero would make the
// wait an immediate poll.
LARGE_INTEGER relative(LONGLONG duration)
{
    LARGE_INTEGER value;
    value.QuadPart = -duration;
    return value;
}

TEST(WaitTest, TimeoutsEndOnTheFirstClockTickAfterTheirDeadline)
{
    struct Case
    {
        ULONG resolution; // asked for by the driver; 0: none
        LONGLONG timeout;
        LONGLONG expectedElapsed;
    };
    // Deadlines round up to the next tick. Under the default 156250-unit tick, 1 ms waits a full
    // 15.625 ms. Under a 5000-unit tick, 3000 units (300 us) waits one 500 us tick.
    const std::vector<Case> cases = {
        {0, 500 * km::MILLISECOND_TIME, 500 * km::MILLISECOND_TIME}, // 32 ticks of 15.625 ms
        {0, 1 * km::MILLISECOND_TIME, 156250},                       // one default tick
        {10000, 1 * km::MILLISECOND_TIME, 1 * km::MILLISECOND_TIME},
        {10000, 1500, 1 * km::MILLISECOND_TIME}, // 150 us -> next 1 ms tick
        {5000, 3000, 5000},
    };
    for (const Case& c : cases)
    {
        // A fresh kernel for each case, so the timer resolution asked for in one case does not
        // carry into the next.
        km::VirtualKernel kernel;
        if (c.resolution != 0)
        {
            // Cases with zero leave the request unset, so they wait on the default tick.
            ExSetTimerResolution(c.resolution, TRUE);
        }
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        LARGE_INTEGER timeout = relative(c.timeout);
        LONGLONG start = kernel.clock().now();
        EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout),
                  STATUS_TIMEOUT);
        EXPECT_EQ(kernel.clock().now() - start, c.expectedElapsed) << c.timeout;

        // The delay must land on the same tick as the wait above, measured from a new start.
        LARGE_INTEGER delay = relative(c.timeout);
        start = kernel.clock().now();
        KeDelayExecutionThread(KernelMode, FALSE, &delay);
        EXPECT_EQ(kernel.clock().now() - start, c.expectedElapsed) << c.timeout;
    }
}

TEST(WaitTest, AWaitEndsInTheMicroframeThatSignalsIt)
{
    km::VirtualKernel kernel;
    km::VirtualScheduler& clock = kernel.clock();
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    // 37 frames ahead. In that frame the hook queues the DPC that sets the event.
    uint64_t signalAt = clock.microframe() + 37;
    clock.addMicroframeHook(
        [&](uint64_t frame)
        {
            if (frame == signalAt)
            {
                clock.queueDpc([&] { KeSetEvent(&event, 8, FALSE); });
            }
        });
    // There is no timeout, so the wait itself advances microframes until the event is set.
    // Afterwards the clock stands at signalAt.
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(clock.microframe(), signalAt);
    EXPECT_EQ(KeReadStateEvent(&event), 0); // synchronisation events reset when a wait ends
}

TEST(WaitTest, WhatASatisfiedWaitConsumesDependsOnTheObject)
{
    km::VirtualKernel kernel;
    // A zero timeout makes each wait only test the object's state, so it never advances the clock.
    LARGE_INTEGER poll{};
    KEVENT notification;
    KeInitializeEvent(&notification, NotificationEvent, TRUE);
    KEVENT synchronization;
    KeInitializeEvent(&synchronization, SynchronizationEvent, TRUE);
    KSEMAPHORE semaphore;
    // Starts at zero with a limit of two. The release below raises the count to two and returns
    // the previous count, zero.
    KeInitializeSemaphore(&semaphore, 0, 2);
    EXPECT_EQ(KeReleaseSemaphore(&semaphore, 0, 2, FALSE), 0);

    struct Case
    {
        PVOID object;
        std::vector<NTSTATUS> results;
    };
    // A notification event stays signalled through every satisfied wait. A synchronisation event
    // is consumed by the first wait, and the semaphore's count of two allows two.
    const std::vector<Case> cases = {
        {&notification, {STATUS_SUCCESS, STATUS_SUCCESS, STATUS_SUCCESS}},
        {&synchronization, {STATUS_SUCCESS, STATUS_TIMEOUT, STATUS_TIMEOUT}},
        {&semaphore, {STATUS_SUCCESS, STATUS_SUCCESS, STATUS_TIMEOUT}},
    };
    for (const Case& c : cases)
    {
        for (NTSTATUS expected : c.results)
        {
            EXPECT_EQ(KeWaitForSingleObject(c.object, Executive, KernelMode, FALSE, &poll),
                      expected);
        }
    }
}

TEST(WaitTest, ReleasingASemaphorePastItsLimitRaises)
{
    km::VirtualKernel kernel;
    KSEMAPHORE semaphore;
    KeInitializeSemaphore(&semaphore, 1, 2);
    // Takes the count from 1 to 2, which is the limit. The call returns the previous count.
    EXPECT_EQ(KeReleaseSemaphore(&semaphore, 0, 1, FALSE), 1);
    try
    {
        // This release would take the count to 3, so it must throw, and reaching the next line
        // counts as a failure.
        KeReleaseSemaphore(&semaphore, 0, 1, FALSE);
        ADD_FAILURE() << "no exception raised";
    }
    catch (const NtStatusException& e)
    {
        EXPECT_EQ(e.status(), STATUS_SEMAPHORE_LIMIT_EXCEEDED);
    }
    // The refused release leaves the count at the limit.
    EXPECT_EQ(KeReadStateSemaphore(&semaphore), 2);
}

TEST(WaitTest, BlockingAtDispatchLevelStopsTheSystem)
{
    km::VirtualKernel kernel;
    km::VirtualScheduler& clock = kernel.clock();
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    NTSTATUS inDpc = STATUS_PENDING;
    NTSTATUS pollInDpc = STATUS_PENDING;
    // DPCs run at DISPATCH_LEVEL. There a timed wait is refused and returns STATUS_TIMEOUT at
    // once, while a zero-timeout poll is allowed.
    clock.queueDpc(
        [&]
        {
            LARGE_INTEGER timeout = relative(10 * km::MILLISECOND_TIME);
            inDpc = KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
            LARGE_INTEGER poll{};
            pollInDpc = KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll);
        });
    LONGLONG start = clock.now();
    clock.settle();
    EXPECT_EQ(inDpc, STATUS_TIMEOUT);
    EXPECT_EQ(pollInDpc, STATUS_TIMEOUT);
    EXPECT_EQ(clock.now(), start);      // the refused wait did not run the clock
    ASSERT_EQ(km::bugCheckCount(), 1u); // polling is allowed, blocking is not
    EXPECT_EQ(km::bugChecks()[0].code, km::IRQL_NOT_LESS_OR_EQUAL);

    km::clearBugChecks();
    KIRQL old;
    // The same rule holds for an untimed wait when the test raises IRQL on its own thread, not
    // only inside a DPC.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    KeLowerIrql(old);
    EXPECT_TRUE(km::bugCheckSeen(km::IRQL_NOT_LESS_OR_EQUAL));
}

TEST(WaitTest, WorkItemsMayWaitWhileTheClockRuns)
{
    km::VirtualKernel kernel;
    km::VirtualScheduler& clock = kernel.clock();
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LONGLONG woke = 0;
    // Work runs at PASSIVE_LEVEL, so this untimed wait may block while the clock keeps running
    // hooks.
    clock.queueWork(
        [&]
        {
            KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
            woke = clock.now();
        });
    LONGLONG start = clock.now();
    clock.addMicroframeHook(
        [&](uint64_t)
        {
            // True in exactly one microframe, 5 ms after start. The waiting work item wakes in
            // that same frame.
            if (clock.now() - start == 5 * km::MILLISECOND_TIME)
            {
                KeSetEvent(&event, 0, FALSE);
            }
        });
    clock.settle();
    EXPECT_EQ(woke - start, 5 * km::MILLISECOND_TIME);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST(WaitTest, AWaitNothingCanSatisfyIsReportedAsADeadlock)
{
    km::VirtualKernel kernel;
    // With a one-second limit, an untimed wait on an event nothing will signal is ended with
    // STATUS_TIMEOUT and reported, instead of running forever.
    kernel.clock().setDeadlockLimit(km::SECOND_TIME);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_TIMEOUT);
    EXPECT_TRUE(km::bugCheckSeen(km::VIRTUAL_CLOCK_DEADLOCK));
}

TEST(WaitTest, UninitialisedObjectsAreRefused)
{
    km::VirtualKernel kernel;
    // Zero-filled and never passed to KeInitializeEvent, so any use of it is reported.
    KEVENT stray{};
    KeSetEvent(&stray, 0, FALSE);
    EXPECT_TRUE(km::bugCheckSeen(km::INVALID_KERNEL_OBJECT));
}

} // namespace
