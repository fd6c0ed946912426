// Writes to the eventfds behind one client's events. The client shares each eventfd's file
// description with the host and may make it blocking again or fill its counter, so a write can
// block however the host opened it. The context that signals writes itself, which costs no
// thread a wake-up, and only when poll finds room in the counter: a counter that takes no more
// is an event signalled already, so a client that made its eventfd blocking and filled it holds
// up nothing. Only the client filling the counter between the look and the write can still make
// that write block, and a timer interrupts it; an event whose write blocked once is written from
// then on by a thread of the signaller's own, where a write that blocks holds up only that
// thread, never the driver's context that signalled, and the connection's end interrupts it.
#pragma once

#include <devsock/Messages.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

class EventSignaller : public std::enable_shared_from_this<EventSignaller>
{
public:
    EventSignaller() = default;
    // Stops the thread, interrupting a write that blocks.
    ~EventSignaller();
    EventSignaller(const EventSignaller&) = delete;
    EventSignaller& operator=(const EventSignaller&) = delete;

    // Starts the thread and returns once it runs as it will write; false when the system
    // refused one.
    bool start();
    // One write of 1 to the eventfd (from any context, never waiting for the client but for a
    // millisecond at most when it fills the counter at that very moment); a full counter, and a
    // signal still pending for the same event, are the same signal. On the kernel's DPC
    // processor the writes wait for the end of its pass, so that the periods a pass ends wake the
    // client once.
    void signal(const std::shared_ptr<devsock::UniqueFd>& eventFd, std::uint64_t handleValue);
    void stop();

private:
    struct tPending
    {
        std::shared_ptr<devsock::UniqueFd> eventFd;
        std::uint64_t handleValue;
        // When the driver signalled, for the signal trace (0 when none is written); a signal
        // merged into this one keeps the earlier time.
        std::uint64_t signalledNs;
    };

    void run();
    static void write(const tPending& pending);
    enum class eWritten
    {
        eDone,
        eBlocked, // the timer interrupted the write
        eNotHere, // this thread has no timer, or no look at the counter: the thread writes
    };
    // Writes in the calling context under the timer.
    static eWritten writeHere(const tPending& pending);
    bool pendingOnThread(const devsock::UniqueFd& eventFd) const; // under m_lock
    void handToThread(tPending signal, bool blocked);
    // Keeps the signal for the end of the DPC pass; false when the caller is no DPC processor.
    bool gatherForEndOfPass(const tPending& signal);
    static void writeGathered();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<tPending> m_pending;
    bool m_stopping = false;
    bool m_running = false; // the thread has set itself up
    // Events whose write blocked in the signalling context: the thread writes them.
    std::set<const devsock::UniqueFd*> m_threadOnly;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};
