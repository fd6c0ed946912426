#include "EventSignaller.h"

#include "SignalTrace.h"
#include "ThreadStart.h"

#include <km/RealTimeScheduler.h>

#include <rt/Priorities.h>
#include <rt/ThreadScheduling.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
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

// How long a write in the signalling context may block before the timer interrupts it.
constexpr long kLongestWriteNs = 1000000;

// A timer per thread that sends the interrupt signal to the thread itself; none (ready false)
// where the system refuses one, and that thread leaves every write to the signaller's thread.
struct tWriteTimer
{
    timer_t timer{};
    bool ready = false;

    tWriteTimer()
    {
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, kInterruptSignal);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = kInterruptSignal;
        event._sigev_un._tid = static_cast<pid_t>(::gettid()); // the thread to signal
        ready = ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr) == 0 &&
                ::timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
    }
    ~tWriteTimer()
    {
        if (ready)
            ::timer_delete(timer);
    }
    tWriteTimer(const tWriteTimer&) = delete;
    tWriteTimer& operator=(const tWriteTimer&) = delete;

    // Armed, the timer fires again every period until it is disarmed (0): a signal that came
    // before the write began (the thread held up between arming and writing, as a loaded machine
    // does) is followed by another that ends the write, which would otherwise block for good.
    void arm(long nanoseconds)
    {
        itimerspec when{};
        when.it_value.tv_nsec = nanoseconds;
        when.it_interval.tv_nsec = nanoseconds;
        ::timer_settime(timer, 0, &when, nullptr);
    }
};
} // namespace

EventSignaller::~EventSignaller()
{
    stop();
}

bool EventSignaller::start()
{
    installInterruptHandler();
    signaltrace::enabled(); // the trace file is opened here, not in the driver's first signal
    if (!startHostThread(m_thread, [this] { run(); }))
        return false;
    std::unique_lock guard(m_lock);
    m_wake.wait(guard, [this] { return m_running; });
    return true;
}

void EventSignaller::signal(const std::shared_ptr<devsock::UniqueFd>& eventFd,
                            std::uint64_t handleValue)
{
    tPending signal{eventFd, handleValue, signaltrace::enabled() ? signaltrace::now() : 0};
    {
        std::lock_guard guard(m_lock);
        if (m_stopping || pendingOnThread(*eventFd))
            return;
        if (m_threadOnly.contains(eventFd.get()))
        {
            m_pending.push_back(std::move(signal));
            m_wake.notify_all();
            return;
        }
    }
    if (gatherForEndOfPass(signal))
        return;
    // Written outside the lock: a write the timer has to interrupt holds up no other signal.
    const eWritten written = writeHere(signal);
    if (written != eWritten::eDone)
        handToThread(std::move(signal), written == eWritten::eBlocked);
}

bool EventSignaller::pendingOnThread(const devsock::UniqueFd& eventFd) const
{
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [&](const tPending& p) { return p.eventFd.get() == &eventFd; });
}

void EventSignaller::handToThread(tPending signal, bool blocked)
{
    {
        std::lock_guard guard(m_lock);
        if (blocked)
            m_threadOnly.insert(signal.eventFd.get());
        if (m_stopping || pendingOnThread(*signal.eventFd))
            return;
        m_pending.push_back(std::move(signal));
    }
    m_wake.notify_all();
}

namespace
{
// The signals a DPC pass gave, one per event, written together when the pass ends.
struct tGathered
{
    std::weak_ptr<EventSignaller> signaller;
    std::shared_ptr<devsock::UniqueFd> eventFd;
    std::uint64_t handleValue;
    std::uint64_t signalledNs;
};
thread_local std::vector<tGathered> t_gathered;
} // namespace

bool EventSignaller::gatherForEndOfPass(const tPending& signal)
{
    // Only a signaller that lives in a shared pointer can be found again at the end of the pass.
    std::weak_ptr<EventSignaller> self = weak_from_this();
    if (self.expired())
        return false;
    for (const tGathered& gathered : t_gathered)
    {
        if (gathered.eventFd == signal.eventFd)
            return true; // the same signal: the client has not been woken for the first yet
    }
    const bool first = t_gathered.empty();
    t_gathered.push_back({std::move(self), signal.eventFd, signal.handleValue, signal.signalledNs});
    if (first && !km::runAtEndOfDpcPass(&EventSignaller::writeGathered))
    {
        t_gathered.clear();
        return false;
    }
    return true;
}

void EventSignaller::writeGathered()
{
    std::vector<tGathered> gathered;
    gathered.swap(t_gathered);
    for (tGathered& entry : gathered)
    {
        tPending signal{std::move(entry.eventFd), entry.handleValue, entry.signalledNs};
        const eWritten written = writeHere(signal);
        if (written == eWritten::eDone)
            continue;
        if (const std::shared_ptr<EventSignaller> signaller = entry.signaller.lock())
            signaller->handToThread(std::move(signal), written == eWritten::eBlocked);
    }
}

EventSignaller::eWritten EventSignaller::writeHere(const tPending& pending)
{
    static thread_local tWriteTimer timer;
    if (!timer.ready)
        return eWritten::eNotHere;
    const int fd = pending.eventFd->get();
    // The client shares the description and may have made it blocking again, so its flags say
    // nothing about whether a write waits. A write of 1 waits only when the counter cannot take
    // it, and a counter that full is an event that is signalled already: the write is made only
    // when poll finds room for it, whatever the flags. Only another writer of the counter (the
    // client) filling it between the two calls can still make it wait; the timer ends that.
    pollfd room{fd, POLLOUT, 0};
    int ready = 0;
    do
        ready = ::poll(&room, 1, 0);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return eWritten::eNotHere;
    if (room.revents & POLLOUT)
    {
        const std::uint64_t one = 1;
        timer.arm(kLongestWriteNs);
        const ssize_t written = ::write(fd, &one, sizeof one);
        const int error = errno;
        timer.arm(0);
        // EAGAIN: the counter filled up before the write on a non-blocking description, which is
        // an event signalled already too.
        if (written < 0 && error == EINTR)
            return eWritten::eBlocked;
    }
    if (pending.signalledNs != 0)
        signaltrace::record(pending.signalledNs, pending.handleValue);
    return eWritten::eDone;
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
    m_running = true;
    m_wake.notify_all();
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
