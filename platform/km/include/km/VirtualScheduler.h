// The virtual clock: one thread (the test's) runs everything, microframe by microframe. Each
// microframe first runs the microframe hooks (each followed by the DPCs it queued), then the
// timers that fall due on a clock tick queue their DPCs, then queued DPCs run and then queued
// work items, one at a time, each followed by the DPCs it queued, until nothing is left.
// Time moves only when a test runs the clock or code blocks in a wait.
#pragma once

#include <km/Scheduler.h>

#include <mutex>
#include <vector>

namespace km
{

class VirtualScheduler final : public Scheduler
{
public:
    // Kernel time at boot: ten seconds, so no counter reads as zero.
    static constexpr LONGLONG BOOT_TIME = 10 * SECOND_TIME;

    VirtualScheduler();
    ~VirtualScheduler() override;

    bool isVirtual() const override { return true; }
    LONGLONG now() const override;
    uint64_t microframe() const;

    uint64_t addMicroframeHook(MicroframeHook hook, MicroframeWork work = {}) override;
    void removeMicroframeHook(uint64_t id) override;
    bool block(const std::function<bool()>& satisfied, std::optional<LONGLONG> deadline) override;
    void wake() override {}
    void dpcQueued() override {}
    void workQueued() override {}
    void microframeWorkQueued() override {}

    // Runs what is queued at the current time without moving the clock.
    void settle();
    void runMicroframe();
    void runMicroframes(uint64_t count);
    // Runs the clock for a duration in 100 ns units, rounded up to whole microframes.
    void runFor(LONGLONG duration);
    void runForMilliseconds(uint32_t milliseconds) { runFor(milliseconds * MILLISECOND_TIME); }
    // Runs the clock until done() holds (checked after settling and after every microframe) or
    // limit has passed; returns done().
    bool runUntil(const std::function<bool()>& done, LONGLONG limit = 10 * SECOND_TIME);

    // Keeps DPCs and work items from running for a while, as a long DPC of another driver
    // would; hooks still run and timers still fall due, and everything queued runs when the
    // stall ends.
    void stallDpcs(LONGLONG duration);

    // Waits without a deadline give up with VIRTUAL_CLOCK_DEADLOCK after this much virtual
    // time (default ten minutes).
    void setDeadlockLimit(LONGLONG limit) { m_deadlockLimit = limit; }

private:
    struct Hook
    {
        uint64_t id;
        MicroframeHook hook;
        bool removed;
    };

    void runHooks();
    void drainDpcs();
    bool runOneWorkItem();
    void drainAll();
    bool stalled() const;

    LONGLONG m_now;
    LONGLONG m_stallUntil = 0;
    LONGLONG m_deadlockLimit = 600 * SECOND_TIME;
    uint64_t m_nextHookId = 1;
    std::vector<Hook> m_hooks;
    bool m_inHooks = false;
    bool m_inDpcs = false;
    mutable std::mutex m_hookMutex;
};

} // namespace km
