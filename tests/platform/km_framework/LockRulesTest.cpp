// Requests and the driver's locks: a completion under a spin lock or a wait lock is a broken
// rule, and a request that leaves the driver never has its queue present the next one on the
// same thread, inside the completion or the forwarding, where the driver may hold its locks.
#include "ProbeDriver.h"

#include <km/BugCheck.h>

#include <gtest/gtest.h>

namespace
{
using Trace = std::vector<std::string>;

// The probe holds one request, for the test to complete.
WDFREQUEST holdOne(probe::Fixture& fixture, const std::shared_ptr<km::DeviceFile>& file,
                   std::shared_ptr<km::PendingIo>& pending)
{
    // Cleared first so that back() can only be the request this call held. Returns nullptr when
    // the probe held none.
    probe::state().held.clear();
    pending = file->deviceIoControlAsync(probe::HOLD, nullptr, 0, nullptr, 0);
    // Settling runs the probe's handler, which adds the request to held.
    fixture.kernel.clock().settle();
    return probe::state().held.empty() ? nullptr : probe::state().held.back();
}

TEST(LockRulesTest, CompletingUnderALockIsReportedAndTheRequestStillCompletes)
{
    struct Case
    {
        const char* lock;
        const char* report; // empty: no report
    };
    // Each case completes one held request while holding the named lock. Only the spin and wait
    // cases expect a report, identified by the phrase in its message.
    const Case cases[] = {
        {"none", ""},
        {"spin", "while holding a spin lock"},
        {"wait", "while holding a wait lock"},
    };
    probe::Fixture fixture;
    // Bug checks are recorded rather than aborting, so the reports can be read back. Abort is
    // restored at the end.
    km::setBugCheckMode(km::BugCheckMode::Record);
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    // Both locks are parented to the probe's device.
    attributes.ParentObject = probe::state().device;
    WDFSPINLOCK spinLock = nullptr;
    WDFWAITLOCK waitLock = nullptr;
    ASSERT_EQ(WdfSpinLockCreate(&attributes, &spinLock), STATUS_SUCCESS);
    ASSERT_EQ(WdfWaitLockCreate(&attributes, &waitLock), STATUS_SUCCESS);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lock);
        // Cleared in each case so each case sees only its own report.
        km::clearBugChecks();
        std::shared_ptr<km::PendingIo> pending;
        WDFREQUEST request = holdOne(fixture, file, pending);
        ASSERT_NE(request, nullptr);
        const std::string lock = c.lock;
        if (lock == "spin")
            WdfSpinLockAcquire(spinLock);
        if (lock == "wait")
        {
            ASSERT_EQ(WdfWaitLockAcquire(waitLock, nullptr), STATUS_SUCCESS);
        }
        // The completion happens while the lock is held, and the release comes after it.
        WdfRequestComplete(request, STATUS_SUCCESS);
        if (lock == "spin")
            WdfSpinLockRelease(spinLock);
        if (lock == "wait")
            WdfWaitLockRelease(waitLock);
        // Even when reported, the request still completes and its pending I/O is done.
        EXPECT_TRUE(pending->done());
        const std::vector<km::BugCheckRecord> reports = km::bugChecks();
        if (std::string(c.report).empty())
        {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        // Exactly one report, for the completion and not for the lock's acquire or release.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports.front().code, km::WDF_VIOLATION);
        EXPECT_NE(reports.front().message.find(c.report), std::string::npos)
            << reports.front().message;
    }
    km::clearBugChecks();
    km::setBugCheckMode(km::BugCheckMode::Abort);
}

TEST(LockRulesTest, AWaitLockIsTakenOnceAndTriedWithoutWaiting)
{
    probe::Fixture fixture;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = probe::state().device;
    WDFWAITLOCK lock = nullptr;
    ASSERT_EQ(WdfWaitLockCreate(&attributes, &lock), STATUS_SUCCESS);
    // A zero timeout: the acquire tries once and returns STATUS_TIMEOUT if the lock is taken.
    LONGLONG now = 0;
    EXPECT_EQ(WdfWaitLockAcquire(lock, &now), STATUS_SUCCESS);
    // The lock is already held by this same thread, and the try still fails.
    EXPECT_EQ(WdfWaitLockAcquire(lock, &now), STATUS_TIMEOUT);
    WdfWaitLockRelease(lock);
    // A null timeout waits. The lock is free again, so the acquire succeeds at once.
    EXPECT_EQ(WdfWaitLockAcquire(lock, nullptr), STATUS_SUCCESS);
    WdfWaitLockRelease(lock);
}

// A sequential queue of the test's own: the requests it presents are kept, and each records
// whether it was presented inside the test's completion of the one before.
struct SequentialQueue
{
    // Set only around the test's own completion call, so present can tell whether it was called
    // inside it.
    static inline bool s_completing = false;
    static inline std::vector<std::pair<WDFREQUEST, bool>> s_presented;

    static VOID present(WDFQUEUE, WDFREQUEST request, size_t, size_t, ULONG)
    {
        s_presented.emplace_back(request, s_completing);
    }
};

TEST(LockRulesTest, TheNextRequestIsPresentedOnAWorkerNotInsideTheCompletion)
{
    probe::Fixture fixture;
    std::shared_ptr<km::DeviceFile> file = fixture.open();
    WDF_IO_QUEUE_CONFIG config;
    // Sequential dispatch: the queue presents one request and waits for its completion before
    // presenting the next.
    WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchSequential);
    config.EvtIoDeviceControl = SequentialQueue::present;
    WDFQUEUE queue = nullptr;
    ASSERT_EQ(WdfIoQueueCreate(probe::state().device, &config, nullptr, &queue), STATUS_SUCCESS);
    // Static list, cleared so entries from an earlier test don't count.
    SequentialQueue::s_presented.clear();

    std::shared_ptr<km::PendingIo> first;
    std::shared_ptr<km::PendingIo> second;
    // Both requests are held by the probe before being forwarded to the test's queue.
    WDFREQUEST one = holdOne(fixture, file, first);
    WDFREQUEST two = holdOne(fixture, file, second);
    ASSERT_EQ(WdfRequestForwardToIoQueue(one, queue), STATUS_SUCCESS);
    ASSERT_EQ(WdfRequestForwardToIoQueue(two, queue), STATUS_SUCCESS);
    // The second request stays queued while the first is presented and not yet completed.
    ASSERT_EQ(SequentialQueue::s_presented.size(), 1u) << "one at a time";

    SequentialQueue::s_completing = true;
    // Completes the first request with s_completing set. If the queue presented the next request
    // on this thread, that entry would be marked true.
    WdfRequestComplete(SequentialQueue::s_presented.front().first, STATUS_SUCCESS);
    SequentialQueue::s_completing = false;
    EXPECT_EQ(SequentialQueue::s_presented.size(), 1u) << "not inside the completion";
    // Settling runs the worker that presents the second request.
    fixture.kernel.clock().settle();
    ASSERT_EQ(SequentialQueue::s_presented.size(), 2u);
    EXPECT_FALSE(SequentialQueue::s_presented.back().second);
    // Completing the second request finishes both original pending I/Os.
    WdfRequestComplete(SequentialQueue::s_presented.back().first, STATUS_SUCCESS);
    EXPECT_TRUE(first->done());
    EXPECT_TRUE(second->done());
}

} // namespace
