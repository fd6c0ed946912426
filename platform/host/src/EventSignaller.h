// Writes to the eventfds behind one client's events, on a thread of its own. The client shares
// each eventfd's file description with the host and may make it blocking again or fill its
// counter, so a write can block however the host opened it; here it blocks only this thread,
// never the driver's context that signalled, and the connection's end interrupts it.
#pragma once

#include <devsock/Messages.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class EventSignaller
{
public:
    EventSignaller() = default;
    // Stops the thread, interrupting a write that blocks.
    ~EventSignaller();
    EventSignaller(const EventSignaller&) = delete;
    EventSignaller& operator=(const EventSignaller&) = delete;

    // Starts the thread; false when the system refused one.
    bool start();
    // Asks for one write of 1 to the eventfd (from any context, without waiting); a signal
    // still pending for the same event is the same signal.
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

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<tPending> m_pending;
    bool m_stopping = false;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};
