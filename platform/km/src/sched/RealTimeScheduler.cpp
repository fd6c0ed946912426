#include "KernelQueues.h"

#include <km/RealTimeScheduler.h>
#include <km/VirtualScheduler.h>

#include <rt/Priorities.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace km
{

using namespace detail;

namespace
{
// Microframes the DPC processor catches up on at most after a stall (100 ms).
constexpr uint64_t MAXIMUM_CATCH_UP = 800;

// The scheduler whose DPC processor this thread is, if any.
thread_local const RealTimeScheduler* t_dpcProcessorOf = nullptr;
// What the DPC processor of this thread runs at the end of its pass, and the routines it runs
// now: the two lists trade places, so that neither is allocated again pass after pass.
thread_local std::vector<std::function<void()>> t_endOfPass;
thread_local std::vector<std::function<void()>> t_endOfPassRunning;

void runEndOfPass()
{
    // A routine may ask for more; those run too, before the processor sleeps.
    while (!t_endOfPass.empty())
    {
        t_endOfPassRunning.swap(t_endOfPass);
        for (const std::function<void()>& routine : t_endOfPassRunning)
        {
            routine();
        }
        t_endOfPassRunning.clear();
    }
}
// The DPC processor sleeps on its wake count itself (a futex) rather than on a condition
// variable: a condition variable's mutex is taken again after every sleep and marked contended,
// so that letting it go costs a wake-up call for nobody, and its timed wait reads the clock
// again on the way out; the processor pays both on every wake-up while streaming.
uint32_t* futexWord(std::atomic<uint32_t>& word)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return reinterpret_cast<uint32_t*>(&word);
}

// Sleeps while word holds seen, until the CLOCK_MONOTONIC time until at the latest; false once
// that time has passed.
bool futexWaitUntil(std::atomic<uint32_t>& word, uint32_t seen, const timespec& until)
{
    const long result = ::syscall(SYS_futex, futexWord(word), FUTEX_WAIT_BITSET_PRIVATE, seen,
                                  &until, nullptr, FUTEX_BITSET_MATCH_ANY);
    return result == 0 || errno != ETIMEDOUT;
}

void futexWake(std::atomic<uint32_t>& word, int sleepers)
{
    ::syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, sleepers, nullptr, nullptr, 0);
}

// The longest the DPC processor sleeps while nothing is due (50 ms): the microframes that passed
// are then run together, well inside what it catches up on, so none is skipped.
constexpr LONGLONG LONGEST_SLEEP = MAXIMUM_CATCH_UP / 2 * MICROFRAME_TIME;
} // namespace

bool runAtEndOfDpcPass(std::function<void()> routine)
{
    if (t_dpcProcessorOf == nullptr)
    {
        return false;
    }
    t_endOfPass.push_back(std::move(routine));
    return true;
}

RealTimeScheduler::RealTimeScheduler(unsigned workerThreads)
    : m_start(std::chrono::steady_clock::now()),
      m_workerCount(workerThreads == 0 ? 1 : workerThreads)
{
}

RealTimeScheduler::~RealTimeScheduler()
{
    stop();
}

LONGLONG RealTimeScheduler::now() const
{
    auto elapsed = std::chrono::steady_clock::now() - m_start;
    return VirtualScheduler::BOOT_TIME +
           std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100;
}

uint64_t RealTimeScheduler::addMicroframeHook(MicroframeHook hook, MicroframeWork work)
{
    uint64_t id;
    {
        std::lock_guard lock(m_mutex);
        auto entry = std::make_shared<Hook>();
        entry->id = id = m_nextHookId++;
        entry->hook = std::move(hook);
        entry->work = std::move(work);
        m_hooks.push_back(entry);
    }
    // The DPC processor may be asleep until a time that knew nothing of this hook.
    wakeDpcProcessor();
    return id;
}

void RealTimeScheduler::removeMicroframeHook(uint64_t id)
{
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_hooks.begin(); it != m_hooks.end(); ++it)
        {
            if ((*it)->id == id)
            {
                (*it)->removed = true;
                m_hooks.erase(it);
                break;
            }
        }
    }
    if (std::this_thread::get_id() != m_dpcThreadId)
    {
        // Waits for a pass that may still be running the hook.
        std::lock_guard running(m_hookRunMutex);
    }
}

void RealTimeScheduler::wake()
{
    {
        std::lock_guard lock(m_dispatcherMutex);
        ++m_dispatcherWakes;
    }
    m_dispatcher.notify_all();
}

void RealTimeScheduler::dpcQueued()
{
    wakeDpcProcessor();
}

void RealTimeScheduler::microframeWorkQueued()
{
    wakeDpcProcessor();
}

void RealTimeScheduler::wakeDpcProcessor()
{
    // The DPC processor runs what it queued itself, and asks its hooks when they have work next,
    // before it sleeps again.
    if (t_dpcProcessorOf == this)
    {
        return;
    }
    // The count changes before the sleep mark is read, as the processor marks itself asleep
    // before it reads the count: either it sees the new count and does not sleep, or this sees
    // it asleep (or about to be) and wakes it.
    m_dpcWakes.fetch_add(1);
    if (m_dpcAsleep.load())
    {
        futexWake(m_dpcWakes, 1);
    }
}

void RealTimeScheduler::workQueued()
{
    // One worker per item: a worker takes items until none is left before it sleeps, so an
    // item whose wake-up found every worker busy still runs.
    {
        std::lock_guard lock(m_workMutex);
        ++m_workWakes;
    }
    m_wakeWorkers.notify_one();
}

bool RealTimeScheduler::block(const std::function<bool()>& satisfied,
                              std::optional<LONGLONG> deadline)
{
    std::optional<std::chrono::steady_clock::time_point> until;
    if (deadline)
    {
        until = m_start + std::chrono::nanoseconds((*deadline - VirtualScheduler::BOOT_TIME) * 100);
    }
    for (;;)
    {
        // The wake count is read before the condition: whatever makes it true afterwards is
        // followed by a wake that changes the count. The condition runs under the dispatcher
        // lock; the sleep is on a mutex of its own, which wake() takes alone, so a wake from
        // code that holds locks the condition takes cannot deadlock.
        uint64_t seen;
        {
            std::lock_guard lock(m_dispatcherMutex);
            seen = m_dispatcherWakes;
        }
        {
            std::lock_guard lock(dispatcherLock());
            ++m_blockedChecks;
            if (satisfied())
            {
                return true;
            }
        }
        std::unique_lock lock(m_dispatcherMutex);
        auto woken = [&] { return m_dispatcherWakes != seen; };
        ++m_blockedAsleep;
        const bool wokenUp = !until ? (m_dispatcher.wait(lock, woken), true)
                                    : m_dispatcher.wait_until(lock, *until, woken);
        --m_blockedAsleep;
        if (!wokenUp)
        {
            lock.unlock();
            std::lock_guard dispatcher(dispatcherLock());
            return satisfied();
        }
    }
}

void RealTimeScheduler::start()
{
    std::lock_guard lock(m_mutex);
    if (m_running)
    {
        return;
    }
    m_running = true;
    m_dpc = std::thread([this] { dpcThread(); });
    m_dpcThreadId = m_dpc.get_id();
    // DPCs, timers and the bus run above every thread of the system where the process may ask
    // for it; otherwise the thread stays ordinary and realTime() says so.
    sched_param param{};
    param.sched_priority = qxrt::KERNEL_DISPATCH_PRIORITY;
    m_realTime = ::pthread_setschedparam(m_dpc.native_handle(), SCHED_FIFO, &param) == 0;
    runDispatchLevelInRealTime(m_realTime);
    for (unsigned i = 0; i < m_workerCount; ++i)
    {
        m_workers.emplace_back([this] { workerThread(); });
    }
}

void RealTimeScheduler::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
        {
            return;
        }
        m_running = false;
    }
    m_dpcWakes.fetch_add(1);
    futexWake(m_dpcWakes, INT_MAX);
    {
        std::lock_guard lock(m_workMutex);
        ++m_workWakes;
    }
    m_wakeWorkers.notify_all();
    wake();
    runDispatchLevelInRealTime(false);
    m_dpc.join();
    for (std::thread& worker : m_workers)
    {
        worker.join();
    }
    m_workers.clear();
}

void RealTimeScheduler::runDpcs()
{
    while (KDPC* dpc = kernelQueues().popDpc())
    {
        runDpc(dpc);
    }
}

uint64_t RealTimeScheduler::hookFrameAt(LONGLONG time) const
{
    return static_cast<uint64_t>(time / MICROFRAME_TIME) - m_pausedMicroframes.load();
}

uint64_t RealTimeScheduler::runMicroframes(uint64_t nextFrame, uint64_t plannedFrame)
{
    uint64_t frame = hookFrameAt(now());
    if (frame < nextFrame)
    {
        return nextFrame;
    }
    // The microframes the processor was held up beyond the tolerance pause the hooks' clock
    // instead of running in one burst now.
    const uint64_t last = std::min(std::max(plannedFrame, nextFrame) + STALL_TOLERANCE_MICROFRAMES,
                                   nextFrame + MAXIMUM_CATCH_UP);
    if (frame > last)
    {
        m_pausedMicroframes += frame - last;
        frame = last;
    }
    std::lock_guard running(m_hookRunMutex);
    // The hooks of this pass: one added meanwhile starts with the next pass, one removed stops
    // at once.
    {
        std::lock_guard hookLock(m_mutex);
        m_passHooks = m_hooks;
    }
    for (; nextFrame <= frame; ++nextFrame)
    {
        for (const std::shared_ptr<Hook>& hook : m_passHooks)
        {
            if (!hook->removed)
            {
                hook->hook(nextFrame);
                runDpcs();
            }
        }
    }
    m_passHooks.clear();
    return nextFrame;
}

LONGLONG RealTimeScheduler::nextWorkTime(uint64_t nextFrame)
{
    LONGLONG due = now() + LONGEST_SLEEP;
    if (std::optional<LONGLONG> timer = kernelQueues().nextTimerDue())
    {
        due = std::min(due, *timer);
    }
    // Kept by the DPC processor from pass to pass, so that asking allocates nothing.
    static thread_local std::vector<std::shared_ptr<Hook>> hooks;
    {
        std::lock_guard hookLock(m_mutex);
        hooks = m_hooks;
    }
    for (const std::shared_ptr<Hook>& hook : hooks)
    {
        if (hook->removed)
        {
            continue;
        }
        // A hook that cannot tell has work in every microframe.
        const std::optional<uint64_t> after = hook->work ? hook->work() : uint64_t{0};
        if (after)
        {
            const uint64_t frame = nextFrame + std::min<uint64_t>(*after, MAXIMUM_CATCH_UP) +
                                   m_pausedMicroframes.load();
            due = std::min(due, static_cast<LONGLONG>(frame) * MICROFRAME_TIME);
        }
    }
    hooks.clear();
    return due;
}

void RealTimeScheduler::dpcThread()
{
    setCurrentIrql(DISPATCH_LEVEL);
    t_dpcProcessorOf = this;
    // Wake-ups on time to the microsecond, not gathered with others' (50 us by default).
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    uint64_t nextFrame = hookFrameAt(now()) + 1;
    // The microframe the processor meant to run next, from the time it slept until.
    uint64_t plannedFrame = nextFrame;
    while (m_running)
    {
        const uint32_t seen = m_dpcWakes.load();
        ++m_passes;
        nextFrame = runMicroframes(nextFrame, plannedFrame);
        kernelQueues().expireTimers(now());
        runDpcs();
        runEndOfPass();
        // Asked after the pass: whatever changes later wakes the processor (a submitted
        // request, a timer set, a DPC queued) through the count read before it.
        const LONGLONG due = nextWorkTime(nextFrame);
        plannedFrame = hookFrameAt(due);
        const auto until = std::chrono::duration_cast<std::chrono::nanoseconds>(
            (m_start + std::chrono::nanoseconds((due - VirtualScheduler::BOOT_TIME) * 100))
                .time_since_epoch());
        const timespec deadline{static_cast<time_t>(until.count() / 1000000000),
                                static_cast<long>(until.count() % 1000000000)};
        // Marked asleep before the count is read (see wakeDpcProcessor): a wake-up that finds
        // the mark set ends this sleep and is counted.
        m_dpcAsleep = true;
        while (m_running && m_dpcWakes.load() == seen && futexWaitUntil(m_dpcWakes, seen, deadline))
        {
        }
        if (m_dpcWakes.load() != seen)
        {
            ++m_dpcWakeups;
        }
        m_dpcAsleep = false;
    }
    runDpcs();
    runEndOfPass();
    t_dpcProcessorOf = nullptr;
}

void RealTimeScheduler::workerThread()
{
    setCurrentIrql(PASSIVE_LEVEL);
    std::unique_lock lock(m_workMutex);
    for (;;)
    {
        uint64_t seen = m_workWakes;
        lock.unlock();
        std::function<void()> work;
        if (kernelQueues().popWork(work))
        {
            work();
            lock.lock();
            continue;
        }
        lock.lock();
        if (!m_running)
        {
            break;
        }
        ++m_sleepingWorkers;
        m_wakeWorkers.wait(lock, [&] { return !m_running || m_workWakes != seen; });
        --m_sleepingWorkers;
        ++m_workerWakeups;
    }
}

} // namespace km
