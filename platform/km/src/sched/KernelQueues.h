// What waits to run: the DPC queue, the timer list and the work queue. Both schedulers drain
// them; only the order of draining and the clock differ.
#pragma once

#include "../Internal.h"

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace km::detail
{

// A kernel timer: when it falls due its DPC is queued, and a periodic timer re-arms itself.
struct KernelTimer
{
    LONGLONG due = 0;
    LONGLONG period = 0;
    bool inserted = false;
    uint64_t order = 0;
    KDPC* dpc = nullptr;
};

class KernelQueues
{
public:
    bool insertDpc(KDPC* dpc);
    bool removeDpc(KDPC* dpc);
    // Takes the first DPC off the queue, marking it not inserted, or returns null. Without the
    // lock while the queue looks empty: a DPC queued meanwhile wakes the DPC processor.
    KDPC* popDpc();
    bool hasDpcs();

    void pushWork(std::function<void()> work);
    bool popWork(std::function<void()>& work);
    bool hasWork();

    // Arms a timer; returns whether it was armed before.
    bool setTimer(KernelTimer* timer, LONGLONG due, LONGLONG period);
    bool cancelTimer(KernelTimer* timer);
    // Queues the DPC of every armed timer due at or before now, earliest first.
    size_t expireTimers(LONGLONG now);
    std::optional<LONGLONG> nextTimerDue();

    void reset();

private:
    std::mutex m_mutex;
    std::deque<KDPC*> m_dpcs;
    std::atomic<size_t> m_dpcCount{0}; // m_dpcs.size(), changed under the lock
    std::deque<std::function<void()>> m_work;
    std::vector<KernelTimer*> m_timers;
    uint64_t m_order = 0;
};

KernelQueues& kernelQueues();

// Runs one DPC routine at DISPATCH_LEVEL.
void runDpc(KDPC* dpc);
// Queues a one-shot routine as a DPC.
void queueFunctionDpc(std::function<void()> routine);

} // namespace km::detail
