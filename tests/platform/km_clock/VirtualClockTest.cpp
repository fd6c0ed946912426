/*
 * Checks the virtual kernel's clock. Each microframe runs the registered hooks in order, each
 * followed by the DPCs it queued, and then the queued work items, which may queue DPCs of their
 * own. Hooks and DPCs are expected at DISPATCH_LEVEL and work at PASSIVE_LEVEL, with the thread
 * back at PASSIVE_LEVEL afterwards. The performance counter and interrupt time advance by
 * MICROFRAME_TIME per microframe at 10 MHz, and a stall holds DPCs back. ExSetTimerResolution
 * grants a resolution bounded by the machine's finest value and by other components' requests.
 * Each test builds its own VirtualKernel.
 */
#include <km/Kernel.h>
#include <km/Nt.h>
#include <km/TimerResolution.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

TEST(VirtualClockTest, EachMicroframeRunsHooksThenTheirDpcsThenWork)
{
    km::VirtualKernel kernel;
    km::VirtualScheduler& clock = kernel.clock();
    std::vector<std::string> trace;
    // Hook frames are reported relative to the first microframe the run will execute, so the trace
    // reads 0 and 1 whatever the clock started at.
    uint64_t first = clock.microframe() + 1;
    clock.addMicroframeHook(
        [&](uint64_t frame)
        {
            trace.push_back("hook1:" + std::to_string(frame - first));
            // Queued on every frame. The expected trace runs it right after hook1 and before
            // hook2, so DPCs drain between hooks and not only at the end of a frame.
            clock.queueDpc([&] { trace.push_back("dpc1"); });
            if (frame == first)
            {
                // Queued only in frame 0. The work runs after both hooks, and the DPC it queues
                // runs before frame 1 begins.
                clock.queueWork(
                    [&]
                    {
                        trace.push_back("work");
                        clock.queueDpc([&] { trace.push_back("dpc-from-work"); });
                    });
            }
        });
    clock.addMicroframeHook([&](uint64_t frame)
                            { trace.push_back("hook2:" + std::to_string(frame - first)); });

    clock.runMicroframes(2);
    const std::vector<std::string> expected = {"hook1:0",       "dpc1",    "hook2:0", "work",
                                               "dpc-from-work", "hook1:1", "dpc1",    "hook2:1"};
    EXPECT_EQ(trace, expected);
}

TEST(VirtualClockTest, HooksAndDpcsRunAtDispatchLevelAndWorkAtPassive)
{
    km::VirtualKernel kernel;
    km::VirtualScheduler& clock = kernel.clock();
    std::vector<KIRQL> levels;
    // The id is kept so the hook can be removed before the second microframe.
    uint64_t hook =
        clock.addMicroframeHook([&](uint64_t) { levels.push_back(KeGetCurrentIrql()); });
    clock.queueDpc([&] { levels.push_back(KeGetCurrentIrql()); });
    clock.queueWork([&] { levels.push_back(KeGetCurrentIrql()); });
    clock.runMicroframe();
    clock.removeMicroframeHook(hook);
    // With the hook removed, the second frame adds nothing, so all three recorded levels come from
    // the first frame.
    clock.runMicroframe();
    EXPECT_EQ(levels, (std::vector<KIRQL>{DISPATCH_LEVEL, DISPATCH_LEVEL, PASSIVE_LEVEL}));
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(VirtualClockTest, AHookCanRemoveItself)
{
    km::VirtualKernel kernel;
    km::VirtualScheduler& clock = kernel.clock();
    int calls = 0;
    uint64_t id = 0;
    // The lambda captures id by reference, so when it first runs it sees the value assigned from
    // addMicroframeHook.
    id = clock.addMicroframeHook(
        [&](uint64_t)
        {
            ++calls;
            // Removal during the hook's own call takes effect for the following frames, so three
            // frames give exactly one call.
            clock.removeMicroframeHook(id);
        });
    clock.runMicroframes(3);
    EXPECT_EQ(calls, 1);
}

TEST(VirtualClockTest, PerformanceCounterCountsMicroframesAt10MHz)
{
    km::VirtualKernel kernel;
    LARGE_INTEGER frequency;
    // The counter is read before any microframe has run, and it must already be nonzero.
    LONGLONG before = KeQueryPerformanceCounter(&frequency).QuadPart;
    EXPECT_EQ(frequency.QuadPart, 10000000);
    EXPECT_NE(before, 0);
    kernel.clock().runMicroframes(8);
    // Eight microframes move the counter by eight MICROFRAME_TIME units, and interrupt time reads
    // the same value, so both share one base.
    EXPECT_EQ(KeQueryPerformanceCounter(nullptr).QuadPart - before, 8 * km::MICROFRAME_TIME);
    EXPECT_EQ(static_cast<LONGLONG>(KeQueryInterruptTime()), before + 8 * km::MICROFRAME_TIME);
}

TEST(VirtualClockTest, StalledDpcsRunWhenTheStallEnds)
{
    km::VirtualKernel kernel;
    km::VirtualScheduler& clock = kernel.clock();
    int hooks = 0;
    LONGLONG dpcRanAt = 0;
    clock.addMicroframeHook(
        [&](uint64_t)
        {
            // Only the first hook call queues the DPC, so dpcRanAt records when that single DPC
            // ran.
            if (++hooks == 1)
            {
                clock.queueDpc([&] { dpcRanAt = clock.now(); });
            }
        });
    LONGLONG start = clock.now();
    // DPCs are held for 30 ms while hooks keep running. Over 40 ms there are 320 hook calls, eight
    // microframes per millisecond, and the DPC queued in frame one runs exactly when the stall
    // ends, 30 ms after start.
    clock.stallDpcs(30 * km::MILLISECOND_TIME);
    clock.runForMilliseconds(40);
    EXPECT_EQ(hooks, 320);
    EXPECT_EQ(dpcRanAt - start, 30 * km::MILLISECOND_TIME);
}

TEST(TimerResolutionTest, GrantsTheFinestRequestWithinTheSupportedRange)
{
    km::VirtualKernel kernel;
    // other is a resolution asked for by another component, if any. finest is the machine's finest
    // supported value, desired is the driver's request, and granted is the expected result.
    struct Case
    {
        std::optional<ULONG> other;
        ULONG finest;
        ULONG desired;
        ULONG granted;
    };
    // The units are 100 ns, so 10000 is 1 ms. Eight microframes per millisecond makes one
    // microframe 1250 units. In the last case, 12000 is 9.6 microframes, which rounds up to ten,
    // giving 12500.
    const std::vector<Case> cases = {
        {std::nullopt, km::FINEST_TIMER_RESOLUTION, 10000, 10000},
        {std::nullopt, km::FINEST_TIMER_RESOLUTION, 1000, 5000},   // clamped to the finest
        {5000, km::FINEST_TIMER_RESOLUTION, 10000, 5000},          // another component is finer
        {std::nullopt, 156250, 10000, 156250},                     // machine keeps it coarse
        {std::nullopt, km::FINEST_TIMER_RESOLUTION, 12000, 12500}, // whole microframes
    };
    for (const Case& c : cases)
    {
        // Reset in each case so the case starts from its own supported range and its own other
        // request.
        km::setSupportedTimerResolution(c.finest, km::DEFAULT_TIMER_RESOLUTION);
        km::setOtherTimerResolutionRequest(c.other);
        EXPECT_EQ(ExSetTimerResolution(c.desired, TRUE), c.granted);
        EXPECT_EQ(km::currentTimerResolution(), c.granted);
        EXPECT_TRUE(km::driverTimerResolutionRequested());
        // Releasing the driver's request falls back to the coarser of the other request and the
        // finest supported value, or to the default when there is no other request. For example,
        // the third case releases to max(5000, 5000), which is 5000.
        ULONG afterRelease = ExSetTimerResolution(0, FALSE);
        EXPECT_EQ(afterRelease,
                  c.other ? std::max(*c.other, c.finest) : km::DEFAULT_TIMER_RESOLUTION);
        EXPECT_FALSE(km::driverTimerResolutionRequested());
    }
}

} // namespace
