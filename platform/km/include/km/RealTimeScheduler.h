// The real-time scheduler of the driver host: kernel time follows the steady clock. One thread
// plays the DPC processor: about every millisecond it runs the microframe hooks once for each
// microframe that has passed (each followed by the DPCs it queued), lets due timers queue their
// DPCs and runs queued DPCs; a few worker threads run work items at PASSIVE_LEVEL.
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

class RealTimeScheduler final : public Scheduler
{
public:
    explicit RealTimeScheduler(unsigned workerThreads = 4);
    ~RealTimeScheduler() override;

    bool isVirtual() const override { return false; }
    LONGLONG now() const override;

    uint64_t addMicroframeHook(MicroframeHook hook) override;
    void removeMicroframeHook(uint64_t id) override;
    bool block(const std::function<bool()>& satisfied, std::optional<LONGLONG> deadline) override;
    void wake() override;

    void start();
    // Stops the threads; queued work still runs before the workers end.
    void stop();

private:
    struct Hook
    {
        uint64_t id;
        MicroframeHook hook;
        std::atomic<bool> removed{false};
    };

    void dpcThread();
    void workerThread();
    void runDpcs();

    const std::chrono::steady_clock::time_point m_start;
    unsigned m_workerCount;
    std::mutex m_mutex;
    std::condition_variable m_wakeDpc;
    std::condition_variable m_wakeWorkers;
    bool m_running = false;
    uint64_t m_wakeCount = 0;
    std::condition_variable m_dispatcher; // waiters blocked in block(), woken by the count
    std::vector<std::shared_ptr<Hook>> m_hooks;
    uint64_t m_nextHookId = 1;
    std::thread::id m_dpcThreadId;
    std::mutex m_hookRunMutex; // held while hooks run, so remove can wait for a running hook
    std::thread m_dpc;
    std::vector<std::thread> m_workers;
};

} // namespace km
