/*
 * Checks the simulated framework's spin locks, timers, work items and memory objects against the
 * kernel's rules, using a fresh probe fixture per test. Timers and work items report through
 * callbacks that write into whichever log the global pointer names, so each test binds its own log
 * before anything fires. Time only advances when a test drives the virtual clock, which makes due
 * times exact and repeatable. Rule breaks do not stop the test: the kernel records a bug check
 * that the test then inspects.
 */
#include "ProbeDriver.h"

#include <km/PoolAudit.h>
#include <km/TimerResolution.h>

#include <gtest/gtest.h>

namespace
{

// Records when each timer callback ran and at which IRQL; the optional extra action lets a test
// run code from inside the callback.
struct TimerLog
{
    std::vector<LONGLONG> fired;
    std::vector<KIRQL> levels;
    std::function<void(WDFTIMER)> also;
};
// SetUp and TearDown point this at the current test's log, so onTimer can only record while a test
// is running.
TimerLog* g_timerLog = nullptr;

VOID onTimer(WDFTIMER timer)
{
    g_timerLog->fired.push_back(KeQueryInterruptTime());
    g_timerLog->levels.push_back(KeGetCurrentIrql());
    if (g_timerLog->also)
    {
        g_timerLog->also(timer);
    }
}

// A period of 0 gives a one-shot timer. EXPECT is used instead of ASSERT because gtest's ASSERT
// cannot return a value, so a failed create returns nullptr.
WDFTIMER makeTimer(WDFOBJECT parent, ULONG periodMs = 0)
{
    WDF_TIMER_CONFIG config;
    WDF_TIMER_CONFIG_INIT_PERIODIC(&config, onTimer, periodMs);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = parent;
    WDFTIMER timer = nullptr;
    EXPECT_EQ(WdfTimerCreate(&config, &attributes, &timer), STATUS_SUCCESS);
    return timer;
}

class SyncObjectsTest : public ::testing::Test
{
protected:
    void SetUp() override { g_timerLog = &log; }
    void TearDown() override { g_timerLog = nullptr; }

    probe::Fixture fixture;
    TimerLog log;
};

TEST_F(SyncObjectsTest, SpinLocksRaiseToDispatchAndForbidBlocking)
{
    WDFSPINLOCK lock = nullptr;
    ASSERT_EQ(WdfSpinLockCreate(WDF_NO_OBJECT_ATTRIBUTES, &lock), STATUS_SUCCESS);
    // Acquiring the lock raises the IRQL to DISPATCH_LEVEL, so the wait below breaks the rule
    // against blocking there.
    WdfSpinLockAcquire(lock);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER timeout;
    // A negative value is a relative timeout in 100 ns units, so this is 10 ms. The kernel records
    // the bug check and still returns STATUS_TIMEOUT.
    timeout.QuadPart = -10 * km::MILLISECOND_TIME;
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout),
              STATUS_TIMEOUT);
    ASSERT_EQ(km::bugCheckCount(), 1u);
    EXPECT_EQ(km::bugChecks()[0].code, km::IRQL_NOT_LESS_OR_EQUAL);
    EXPECT_NE(km::bugChecks()[0].message.find("spin lock"), std::string::npos);
    WdfSpinLockRelease(lock);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(SyncObjectsTest, SpinLockMisuseIsCaught)
{
    WDFSPINLOCK lock = nullptr;
    ASSERT_EQ(WdfSpinLockCreate(WDF_NO_OBJECT_ATTRIBUTES, &lock), STATUS_SUCCESS);
    // Releasing a lock that was never acquired and acquiring it twice are each recorded. The two
    // releases that follow balance the two acquires, so the IRQL ends back at passive.
    WdfSpinLockRelease(lock);
    EXPECT_TRUE(km::bugCheckSeen(km::SPIN_LOCK_NOT_OWNED));
    WdfSpinLockAcquire(lock);
    WdfSpinLockAcquire(lock);
    EXPECT_TRUE(km::bugCheckSeen(km::SPIN_LOCK_ALREADY_OWNED));
    WdfSpinLockRelease(lock);
    WdfSpinLockRelease(lock);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(SyncObjectsTest, OneShotAndPeriodicTimersFireOnClockTicksAtDispatchLevel)
{
    ExSetTimerResolution(10000, TRUE); // 1 ms ticks
    km::VirtualScheduler& clock = fixture.kernel.clock();
    WDFTIMER oneShot = makeTimer(probe::state().device);
    LONGLONG start = clock.now();
    // FALSE means the timer was not already queued. With 1 ms ticks, a 2.5 ms due time fires on
    // the next tick boundary, 3 ms after start.
    EXPECT_FALSE(WdfTimerStart(oneShot, WDF_REL_TIMEOUT_IN_US(2500)));
    clock.runForMilliseconds(10);
    ASSERT_EQ(log.fired.size(), 1u);
    EXPECT_EQ(log.fired[0] - start, 3 * km::MILLISECOND_TIME);
    EXPECT_EQ(log.levels[0], DISPATCH_LEVEL);

    log.fired.clear();
    WDFTIMER periodic = makeTimer(probe::state().device, 4);
    start = clock.now();
    // A 4 ms due time and a 4 ms period over 13 ms fire at 4, 8 and 12 ms, which is 40000, 80000
    // and 120000 in 100 ns units.
    WdfTimerStart(periodic, WDF_REL_TIMEOUT_IN_MS(4));
    clock.runForMilliseconds(13);
    EXPECT_EQ(log.fired, (std::vector<LONGLONG>{start + 40000, start + 80000, start + 120000}));
    // The first stop returns TRUE because the timer was queued. The second returns FALSE because
    // it was already stopped, and the extra 10 ms proves nothing more fires.
    EXPECT_TRUE(WdfTimerStop(periodic, TRUE));
    EXPECT_FALSE(WdfTimerStop(periodic, TRUE));
    clock.runForMilliseconds(10);
    EXPECT_EQ(log.fired.size(), 3u);
    ExSetTimerResolution(0, FALSE);
}

TEST_F(SyncObjectsTest, RestartingATimerReplacesItsDueTime)
{
    WDFTIMER timer = makeTimer(probe::state().device);
    LONGLONG start = fixture.kernel.clock().now();
    WdfTimerStart(timer, WDF_REL_TIMEOUT_IN_MS(100));
    // TRUE shows the 100 ms due time was still pending and has been replaced, not added to, so
    // only one firing follows.
    EXPECT_TRUE(WdfTimerStart(timer, WDF_REL_TIMEOUT_IN_MS(200)));
    fixture.kernel.clock().runForMilliseconds(400);
    ASSERT_EQ(log.fired.size(), 1u);
    // 200 ms on the default 15.625 ms clock falls due on the 13th tick.
    EXPECT_EQ(log.fired[0] - start, 13 * static_cast<LONGLONG>(km::DEFAULT_TIMER_RESOLUTION));
}

TEST_F(SyncObjectsTest, StoppingATimerWithWaitFromItsCallbackIsRefused)
{
    WDFTIMER timer = makeTimer(probe::state().device);
    // Stopping with wait from the timer's own callback would wait on itself, so the framework
    // records a WDF_VIOLATION.
    log.also = [](WDFTIMER self) { WdfTimerStop(self, TRUE); };
    WdfTimerStart(timer, WDF_REL_TIMEOUT_IN_MS(1));
    fixture.kernel.clock().runForMilliseconds(20);
    EXPECT_TRUE(km::bugCheckSeen(km::WDF_VIOLATION));
}

TEST_F(SyncObjectsTest, ATimerDeletedWithItsParentNeverFiresAgain)
{
    WDFOBJECT parent = nullptr;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = probe::state().device;
    ASSERT_EQ(WdfObjectCreate(&attributes, &parent), STATUS_SUCCESS);
    WDFTIMER timer = makeTimer(parent);
    WdfTimerStart(timer, WDF_REL_TIMEOUT_IN_MS(10));
    // Deleting the parent also deletes the child timer and cancels its pending 10 ms due time
    // without a bug check.
    WdfObjectDelete(parent);
    fixture.kernel.clock().runForMilliseconds(100);
    EXPECT_TRUE(log.fired.empty());
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

// The level starts at HIGH_LEVEL so the test can tell that the callback really overwrote it.
struct WorkLog
{
    int runs = 0;
    KIRQL level = HIGH_LEVEL;
    bool deleteSelf = false;
};
WorkLog* g_workLog = nullptr;

VOID onWork(WDFWORKITEM item)
{
    ++g_workLog->runs;
    g_workLog->level = KeGetCurrentIrql();
    if (g_workLog->deleteSelf)
    {
        WdfObjectDelete(item);
    }
}

TEST_F(SyncObjectsTest, WorkItemsRunOnceAtPassiveLevelAndMayDeleteThemselves)
{
    WorkLog workLog;
    g_workLog = &workLog;
    WDF_WORKITEM_CONFIG config;
    WDF_WORKITEM_CONFIG_INIT(&config, onWork);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = probe::state().device;
    WDFWORKITEM item = nullptr;
    ASSERT_EQ(WdfWorkItemCreate(&config, &attributes, &item), STATUS_SUCCESS);
    EXPECT_EQ(WdfWorkItemGetParentObject(item), probe::state().device);
    // Queued twice before it runs: runs once. Enqueued from a DPC: runs at passive level.
    fixture.kernel.clock().queueDpc(
        [item]
        {
            WdfWorkItemEnqueue(item);
            WdfWorkItemEnqueue(item);
        });
    fixture.kernel.clock().settle();
    EXPECT_EQ(workLog.runs, 1);
    EXPECT_EQ(workLog.level, PASSIVE_LEVEL);

    workLog.deleteSelf = true;
    WdfWorkItemEnqueue(item);
    // Flush returns only after the queued run has finished. That run deletes the item from its own
    // callback, which must not cause a bug check.
    WdfWorkItemFlush(item);
    EXPECT_EQ(workLog.runs, 2);
    EXPECT_EQ(km::bugCheckCount(), 0u);
    // The callback writes through this pointer, so it is cleared before workLog goes out of scope.
    g_workLog = nullptr;
}

TEST_F(SyncObjectsTest, MemoryObjectsAreChargedToTheirTagUntilDeleted)
{
    const ULONG tag = km::makePoolTag("QXKC");
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = probe::state().device;
    WDFMEMORY memory = nullptr;
    PVOID buffer = nullptr;
    ASSERT_EQ(WdfMemoryCreate(&attributes, NonPagedPoolNx, tag, 64, &memory, &buffer),
              STATUS_SUCCESS);
    // The 64-byte buffer is charged to its tag for as long as the memory object exists.
    EXPECT_EQ(km::poolUsage(tag).bytes, 64u);
    size_t size = 0;
    EXPECT_EQ(WdfMemoryGetBuffer(memory, &size), buffer);
    EXPECT_EQ(size, 64u);
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Offset 56 plus 8 bytes ends exactly at 64, so the copy fits. Offset 57 would end at 65, one
    // byte past the buffer.
    EXPECT_EQ(WdfMemoryCopyFromBuffer(memory, 56, bytes, 8), STATUS_SUCCESS);
    EXPECT_EQ(WdfMemoryCopyFromBuffer(memory, 57, bytes, 8), STATUS_BUFFER_TOO_SMALL);
    uint8_t back[8] = {};
    EXPECT_EQ(WdfMemoryCopyToBuffer(memory, 56, back, 8), STATUS_SUCCESS);
    EXPECT_EQ(back[7], 8);

    // Skips no allocations under this tag and fails the next one, so the second create fails and
    // charges nothing.
    km::failPoolAllocations(tag, 0, 1);
    WDFMEMORY failed = nullptr;
    EXPECT_EQ(WdfMemoryCreate(&attributes, NonPagedPoolNx, tag, 64, &failed, nullptr),
              STATUS_INSUFFICIENT_RESOURCES);
    WdfObjectDelete(memory);
    EXPECT_EQ(km::poolUsage(tag).blocks, 0u);
}

} // namespace
