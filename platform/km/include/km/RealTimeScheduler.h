// The real-time scheduler of the driver host: kernel time follows the steady clock. One thread
// plays the DPC processor: it sleeps until the next timer falls due, a microframe hook has work
// or something wakes it, then runs the microframe hooks once for each microframe that has passed
// (each followed by the DPCs it queued), lets due timers queue their DPCs and runs queued DPCs.
// A few worker threads run work items at PASSIVE_LEVEL.
// Each kind of sleeper has a wake-up of its own: a queued DPC, a timer set or new work for a
// microframe hook wakes the DPC processor, a work item one worker, and a change a blocked thread
// may wait for only the blocked threads, so that what one client's requests cause does not keep
// every thread of the kernel waking.
// The hooks (the bus and the device behind it) run on a microframe clock of their own that
// follows kernel time, and pauses where the DPC processor was held up: when it runs more than
// STALL_TOLERANCE_MICROFRAMES after the microframe it meant to, the machine did not run it (the
// process or the virtual machine stalled), and the bus and device it drives could not have run
// either. Run together afterwards, those microframes would end several of a client's periods at
// once and take the next before the client could have answered; they are left out instead, and
// kernel time (timers, waits, the performance counter) still shows the stall.
#pragma once

#include <km/Scheduler.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace km
{

// Runs routine on the calling thread once the DPC processor's current pass has run its
// microframes, timers and DPCs, before it sleeps, when the caller is a DPC processor; false (and
// nothing kept) on any other thread. What a pass wants done once however often it asked, such
// as waking a user process, gathers there.
bool runAtEndOfDpcPass(std::function<void()> routine);

class RealTimeScheduler final : public Scheduler
{
public:
    // How late the DPC processor may run (1 ms) before the hooks' clock pauses.
    static constexpr uint64_t STALL_TOLERANCE_MICROFRAMES = 8;

    explicit RealTimeScheduler(unsigned workerThreads = 4);
    ~RealTimeScheduler() override;

    bool isVirtual() const override { return false; }
    LONGLONG now() const override;

    uint64_t addMicroframeHook(MicroframeHook hook, MicroframeWork work = {}) override;
    void removeMicroframeHook(uint64_t id) override;
    bool block(const std::function<bool()>& satisfied, std::optional<LONGLONG> deadline) override;
    void wake() override;
    void dpcQueued() override;
    void workQueued() override;
    void microframeWorkQueued() override;

    void start();
    // How many times a worker woke from its sleep, for tests of who a wake-up reaches.
    uint64_t workerWakeups() const { return m_workerWakeups.load(); }
    // Whether the DPC thread runs SCHED_FIFO at qxrt::KERNEL_DISPATCH_PRIORITY (known once
    // started); false where the process may not schedule in real time.
    bool realTime() const { return m_realTime; }
    // How many microframes the hooks' clock has paused for, behind kernel time.
    uint64_t pausedMicroframes() const { return m_pausedMicroframes.load(); }
    // How many times the DPC processor has woken and looked for work.
    uint64_t passes() const { return m_passes.load(); }
    // How many of the DPC processor's sleeps a wake-up ended (not the time it slept until).
    uint64_t dpcWakeups() const { return m_dpcWakeups.load(); }
    // Whether the DPC processor sleeps now; how many workers sleep now. For tests that must know
    // a wake-up reaches a sleeper, instead of waiting a while and supposing so.
    bool dpcProcessorAsleep() const { return m_dpcAsleep.load(); }
    unsigned sleepingWorkers() const { return m_sleepingWorkers.load(); }
    // How many threads sleep in block() now, and how many times a blocked thread has looked at
    // what it waits for: for tests that need the blocked threads to have seen a wake-up.
    unsigned blockedAsleep() const { return m_blockedAsleep.load(); }
    uint64_t blockedChecks() const { return m_blockedChecks.load(); }
    // Stops the threads; queued work still runs before the workers end.
    void stop();

private:
    struct Hook
    {
        uint64_t id;
        MicroframeHook hook;
        MicroframeWork work;
        std::atomic<bool> removed{false};
    };

    void dpcThread();
    // The microframe of the hooks' clock at kernel time.
    uint64_t hookFrameAt(LONGLONG time) const;
    // Runs the hooks for every microframe up to the current one, pausing their clock where the
    // processor runs later than plannedFrame allowed; returns the next to run.
    uint64_t runMicroframes(uint64_t nextFrame, uint64_t plannedFrame);
    // The kernel time at which the DPC processor has work next.
    LONGLONG nextWorkTime(uint64_t nextFrame);
    void workerThread();
    void runDpcs();
    // Wakes the DPC processor unless it is the caller.
    void wakeDpcProcessor();

    const std::chrono::steady_clock::time_point m_start;
    unsigned m_workerCount;
    std::atomic<bool> m_running{false};
    bool m_realTime = false;
    std::mutex m_mutex; // guards the hooks, starting and stopping

    // The DPC processor's wake-ups, which it sleeps on as a futex word.
    std::atomic<uint32_t> m_dpcWakes{0};
    // The workers' count changes under its mutex, which they sleep on: a worker that found
    // nothing to do either sees the new count or is asleep already when notified.
    std::mutex m_workMutex;
    std::condition_variable m_wakeWorkers;
    uint64_t m_workWakes = 0;
    std::atomic<uint64_t> m_workerWakeups{0};
    // Passes of the DPC processor, for tests of how often an idle kernel wakes.
    std::atomic<uint64_t> m_passes{0};
    std::atomic<uint64_t> m_pausedMicroframes{0}; // written by the DPC processor only
    std::atomic<uint64_t> m_dpcWakeups{0};
    std::atomic<bool> m_dpcAsleep{false};
    std::atomic<unsigned> m_sleepingWorkers{0};
    std::atomic<unsigned> m_blockedAsleep{0};
    std::atomic<uint64_t> m_blockedChecks{0};
    std::mutex m_dispatcherMutex;
    std::condition_variable m_dispatcher; // threads blocked in block()
    uint64_t m_dispatcherWakes = 0;

    std::vector<std::shared_ptr<Hook>> m_hooks;
    uint64_t m_nextHookId = 1;
    std::thread::id m_dpcThreadId;
    std::mutex m_hookRunMutex; // held while hooks run, so remove can wait for a running hook
    std::vector<std::shared_ptr<Hook>> m_passHooks; // the hooks a pass runs, under m_hookRunMutex
    std::thread m_dpc;
    std::vector<std::thread> m_workers;
};

} // namespace km
