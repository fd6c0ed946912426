// A thread's Windows priority on Linux terms (see SetThreadPriority).
#include "ThreadObject.h"

#include "win/Threads.h"

#include <rt/Priorities.h>
#include <rt/ThreadScheduling.h>

#include <mutex>

namespace qxwin::detail
{
namespace
{
int niceFor(int priority)
{
    switch (priority)
    {
    case THREAD_PRIORITY_TIME_CRITICAL:
        return -15;
    case THREAD_PRIORITY_HIGHEST:
        return -10;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        return -5;
    case THREAD_PRIORITY_BELOW_NORMAL:
        return 5;
    case THREAD_PRIORITY_LOWEST:
        return 10;
    case THREAD_PRIORITY_IDLE:
        return 19;
    default:
        return 0;
    }
}

// Priority and task change from different threads; each change is applied whole.
std::mutex g_schedulingLock;
} // namespace

void ThreadObject::setPriority(int priority)
{
    std::lock_guard guard(g_schedulingLock);
    m_nPriority.store(priority);
    applyScheduling();
}

void ThreadObject::setInRealTimeTask(bool joined)
{
    std::lock_guard guard(g_schedulingLock);
    m_bInRealTimeTask.store(joined);
    applyScheduling();
}

void ThreadObject::applyScheduling()
{
    // A thread that has ended may have left its identifier to another.
    if (m_bFinished.load())
        return;
    const auto tid = static_cast<pid_t>(m_nThreadId.load());
    const int priority = m_nPriority.load();
    if (m_bInRealTimeTask.load() && priority == THREAD_PRIORITY_TIME_CRITICAL &&
        qxrt::setRealTime(tid, qxrt::PRO_AUDIO_PRIORITY))
        return;
    qxrt::setOrdinary(tid, niceFor(priority));
}
} // namespace qxwin::detail

void qxwin::setCurrentThreadInRealTimeTask(bool joined)
{
    detail::currentThreadObject()->setInRealTimeTask(joined);
}
