// One client handle: a connection accepted on an interface's socket, served by a thread of its
// own with a user process of its own. The client opens the interface through it, sends requests
// and cancellations, and gets replies. Requests go to the driver from the connection's thread;
// completions, which may come from any context of the kernel, only queue their replies, which
// the connection's thread sends, so a client that does not read holds up nobody but itself.
// Hanging up, or a broken connection, closes the handle in the driver.
#pragma once

#include "ClientResources.h"

#include <devsock/Messages.h>
#include <km/Port.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class ClientConnection : public std::enable_shared_from_this<ClientConnection>
{
public:
    // Sends a request to the driver: the request, under way or done.
    using tSend = std::function<std::shared_ptr<km::PendingIo>()>;
    // Sends each request, given its code and what sends it, doing what the host must do around
    // it; it returns what send returned.
    using tRequestGuard = std::function<std::shared_ptr<km::PendingIo>(std::uint32_t ioControlCode,
                                                                       const tSend& send)>;

    // ended runs on the connection's thread as its last act; guard (if any) on the connection's
    // thread for every request.
    ClientConnection(devsock::UniqueFd socket, std::u16string interfacePath, std::uint64_t number,
                     std::function<void(std::uint64_t)> ended, tRequestGuard guard = {});
    // Stops and joins the thread.
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // Starts the connection's threads; false when the system refused them (the connection is
    // then hung up on when the object goes).
    bool start();
    // Asks the thread to close the handle and end (the host is quitting).
    void stop();
    void join();

    std::uint64_t number() const { return m_number; }
    // The client's end, to tell it why when start() failed (no thread reads or writes it then).
    int socket() const { return m_socket.get(); }
    // Whether the client sent its Open (one that never does ends after kOpenTimeoutMs).
    bool opened() const { return m_opened.load(); }
    bool stopping();

private:
    struct tRequest
    {
        std::uint64_t id = 0;
        std::uint32_t outputLength = 0;
        std::vector<std::uint8_t> buffer; // the system buffer: input, then the reply
        std::shared_ptr<km::PendingIo> pending;
        bool cancelAsked = false;
    };

    void run();
    bool openHandle();
    void serve();
    void handle(devsock::tMessage& message);
    void startRequest(devsock::tMessage& message);
    void cancelRequest(std::uint64_t id);
    void completed(const std::shared_ptr<tRequest>& request, const km::IoResult& result);
    void refuse(std::uint64_t requestId, std::int32_t status);
    void queue(devsock::tMessage message);
    // Sends what is queued without waiting; false when the connection broke.
    bool flush();
    void wake();
    // Wakes the connection's thread for what was queued, unless it queued it itself: it sends
    // that before it waits again.
    void wakeForQueued();

    devsock::UniqueFd m_socket;
    devsock::UniqueFd m_wake; // an eventfd: replies are queued, or stop
    const std::u16string m_interfacePath;
    const std::uint64_t m_number;
    std::function<void(std::uint64_t)> m_ended;
    tRequestGuard m_guard;

    // Shared with the events' observers, which the driver may still signal after the end.
    std::shared_ptr<EventSignaller> m_signaller = std::make_shared<EventSignaller>();
    std::unique_ptr<km::UserProcess> m_process;
    std::unique_ptr<ClientResources> m_resources;
    std::shared_ptr<km::DeviceFile> m_file;

    std::mutex m_lock; // guards what follows
    std::map<std::uint64_t, std::shared_ptr<tRequest>> m_running;
    std::deque<devsock::tMessage> m_outbox;
    bool m_stopping = false;
    bool m_closed = false; // the connection is gone; later completions are dropped
    std::atomic<bool> m_opened{false};

    std::thread m_thread;
    std::thread::id m_serving; // the thread's, once it runs
};
