#include "KernelQueues.h"

#include <km/RealTimeScheduler.h>
#include <km/VirtualScheduler.h>

namespace km
{

using namespace detail;

namespace
{
// Microframes the DPC processor catches up on at most after a stall (100 ms).
constexpr uint64_t MAXIMUM_CATCH_UP = 800;
} // namespace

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

uint64_t RealTimeScheduler::addMicroframeHook(MicroframeHook hook)
{
    std::lock_guard lock(m_mutex);
    auto entry = std::make_shared<Hook>();
    entry->id = m_nextHookId++;
    entry->hook = std::move(hook);
    m_hooks.push_back(entry);
    return entry->id;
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
    // The count changes under the mutex the waiters sleep on, so a waiter that found its
    // condition false either sees the new count or is already asleep when notified.
    {
        std::lock_guard lock(m_mutex);
        ++m_wakeCount;
    }
    m_wakeDpc.notify_one();
    m_wakeWorkers.notify_all();
    m_dispatcher.notify_all();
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
        // lock; the sleep is on the scheduler's own mutex, which wake() takes alone, so a wake
        // from code that holds locks the condition takes cannot deadlock.
        uint64_t seen;
        {
            std::lock_guard lock(m_mutex);
            seen = m_wakeCount;
        }
        {
            std::lock_guard lock(dispatcherLock());
            if (satisfied())
            {
                return true;
            }
        }
        std::unique_lock lock(m_mutex);
        auto woken = [&] { return m_wakeCount != seen; };
        if (!until)
        {
            m_dispatcher.wait(lock, woken);
        }
        else if (!m_dispatcher.wait_until(lock, *until, woken))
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
    wake();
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

void RealTimeScheduler::dpcThread()
{
    setCurrentIrql(DISPATCH_LEVEL);
    uint64_t nextFrame = static_cast<uint64_t>(now() / MICROFRAME_TIME) + 1;
    std::unique_lock lock(m_mutex);
    while (m_running)
    {
        uint64_t seen = m_wakeCount;
        lock.unlock();
        uint64_t frame = static_cast<uint64_t>(now() / MICROFRAME_TIME);
        if (frame >= nextFrame)
        {
            if (frame - nextFrame > MAXIMUM_CATCH_UP)
            {
                nextFrame = frame - MAXIMUM_CATCH_UP;
            }
            std::lock_guard running(m_hookRunMutex);
            for (; nextFrame <= frame; ++nextFrame)
            {
                std::vector<std::shared_ptr<Hook>> hooks;
                {
                    std::lock_guard hookLock(m_mutex);
                    hooks = m_hooks;
                }
                for (const std::shared_ptr<Hook>& hook : hooks)
                {
                    if (!hook->removed)
                    {
                        hook->hook(nextFrame);
                        runDpcs();
                    }
                }
            }
        }
        kernelQueues().expireTimers(now());
        runDpcs();
        lock.lock();
        if (!m_running)
        {
            break;
        }
        m_wakeDpc.wait_for(lock, std::chrono::milliseconds(1),
                           [&] { return !m_running || m_wakeCount != seen; });
    }
    lock.unlock();
    runDpcs();
}

void RealTimeScheduler::workerThread()
{
    setCurrentIrql(PASSIVE_LEVEL);
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        uint64_t seen = m_wakeCount;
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
        m_wakeWorkers.wait(lock, [&] { return !m_running || m_wakeCount != seen; });
    }
}

} // namespace km
