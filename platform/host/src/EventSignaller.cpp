#include "EventSignaller.h"

#include "SignalTrace.h"
#include "ThreadStart.h"

#include <rt/Priorities.h>
#include <rt/ThreadScheduling.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
// Sent to a signaller thread to end a write that blocks; its handler does nothing, so the write
// returns EINTR.
constexpr int kInterruptSignal = SIGUSR2;

void installInterruptHandler()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       struct sigaction action
                       {
                       };
                       action.sa_handler = [](int) {};
                       sigemptyset(&action.sa_mask);
                       action.sa_flags = 0; // no SA_RESTART: the write is interrupted
                       ::sigaction(kInterruptSignal, &action, nullptr);
                   });
}
} // namespace

EventSignaller::~EventSignaller()
{
    stop();
}

bool EventSignaller::start()
{
    installInterruptHandler();
    signaltrace::enabled(); // the trace file is opened here, not in the driver's first signal
    return startHostThread(m_thread, [this] { run(); });
}

void EventSignaller::signal(const std::shared_ptr<devsock::UniqueFd>& eventFd,
                            std::uint64_t handleValue)
{
    {
        std::lock_guard guard(m_lock);
        if (m_stopping)
            return;
        const bool pending = std::any_of(m_pending.begin(), m_pending.end(),
                                         [&](const tPending& p) { return p.eventFd == eventFd; });
        if (pending)
            return;
        m_pending.push_back(
            {eventFd, handleValue, signaltrace::enabled() ? signaltrace::now() : 0});
    }
    m_wake.notify_one();
}

void EventSignaller::stop()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        m_pending.clear();
    }
    m_wake.notify_one();
    if (!m_thread.joinable())
        return;
    // A write that blocks ends with the signal; one sent just before the thread entered the
    // write is sent again.
    const pthread_t thread = m_thread.native_handle();
    while (!m_ended.load())
    {
        ::pthread_kill(thread, kInterruptSignal);
        std::unique_lock guard(m_lock);
        m_wake.wait_for(guard, std::chrono::milliseconds(2), [this] { return m_ended.load(); });
    }
    m_thread.join();
}

void EventSignaller::run()
{
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, kInterruptSignal);
    ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    // The signals come from DPCs (a period's end, above all), and a DPC that sets an event
    // readies its waiter at once: the writes run at the kernel's priority where the process may
    // ask for it, and stay ordinary otherwise (the host says once which it is).
    qxrt::setRealTime(static_cast<pid_t>(::gettid()), qxrt::KERNEL_DISPATCH_PRIORITY);
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock guard(m_lock);
    for (;;)
    {
        m_wake.wait(guard, [this] { return m_stopping || !m_pending.empty(); });
        if (m_stopping)
            break;
        const tPending next = std::move(m_pending.front());
        m_pending.pop_front();
        guard.unlock();
        write(next);
        guard.lock();
    }
    m_ended = true;
    guard.unlock();
    m_wake.notify_all();
}

void EventSignaller::write(const tPending& pending)
{
    const int fd = pending.eventFd->get();
    // The client may have made the description blocking again: it is made non-blocking before
    // each write. A counter that is full is an event that is signalled already.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
    if (pending.signalledNs != 0)
        signaltrace::record(pending.signalledNs, pending.handleValue);
}
