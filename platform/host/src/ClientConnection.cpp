/*
 * Serves one accepted client socket on a thread of its own. run first waits, within a time limit,
 * for an Open message, then opens the device for a fresh user process; serve then polls the socket
 * and an eventfd, reading requests and sending queued replies. Requests reach the driver through
 * deviceIoControlAsync. Their completions, which may run on any thread, only push a reply into the
 * locked outbox and wake the eventfd, and flush on the serving thread sends them. m_running maps
 * request ids to requests in flight so that cancellations can find them. On exit the handle is
 * closed, replies are flushed, the outbox is cleared and ended is called.
 */
#include "ClientConnection.h"

#include "ThreadStart.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
// Requests one handle may have running at once; more are refused until some complete.
constexpr std::size_t kMaxRunning = 256;
// Messages taken from one client before the others' replies get their turn.
constexpr int kMessagesPerRound = 64;
// Answers waiting for a client that does not read; until they are taken, nothing more is read
// from it, so it can hold up only itself.
constexpr std::size_t kMaxQueued = 1024;

// An Error message for the request id, carrying only the status.
devsock::tMessage errorMessage(std::uint64_t requestId, std::int32_t status)
{
    devsock::tMessage message;
    message.header = devsock::makeHeader(devsock::eKind::Error, requestId);
    message.header.status = status;
    return message;
}
} // namespace

// The eventfd's counter starts at 0; start refuses to run when it or the socket did not come out
// valid.
ClientConnection::ClientConnection(devsock::UniqueFd socket, std::u16string interfacePath,
                                   std::uint64_t number, std::function<void(std::uint64_t)> ended,
                                   tRequestGuard guard)
    : m_socket(std::move(socket)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_interfacePath(std::move(interfacePath)), m_number(number), m_ended(std::move(ended)),
      m_guard(std::move(guard))
{
}

// stop raises the flag and wakes the poll, so join does not wait on a thread blocked in poll.
ClientConnection::~ClientConnection()
{
    stop();
    join();
}

// The signaller is started before the thread exists, so events admitted by the first request
// already have it running.
bool ClientConnection::start()
{
    if (!m_socket || !m_wake || !m_signaller->start())
        return false;
    return startHostThread(m_thread, [this] { run(); });
}

bool ClientConnection::stopping()
{
    std::lock_guard guard(m_lock);
    return m_stopping;
}

// The flag is set under the lock before waking, so the woken thread sees it at its next check.
void ClientConnection::stop()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    wake();
}

void ClientConnection::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

// Each write adds 1 to the eventfd counter and one read takes all of it; a failed nonblocking
// write means the counter is full, so a wake is already pending.
void ClientConnection::wake()
{
    const std::uint64_t one = 1;
    (void)!::write(m_wake.get(), &one, sizeof one);
}

void ClientConnection::wakeForQueued()
{
    // Until run records m_serving, the default id matches no thread, so every caller writes the
    // eventfd.
    if (std::this_thread::get_id() != m_serving)
        wake();
}

void ClientConnection::run()
{
    m_serving = std::this_thread::get_id();
    if (openHandle())
        serve();
    // Hanging up is closing the handle: the driver cleans it up, which cancels what it holds
    // of this handle; the answers that come at once still go out.
    if (m_file)
        m_file->close();
    flush();
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        m_closed = true;
        m_outbox.clear();
    }
    m_file.reset();
    m_resources.reset();
    m_process.reset();
    m_signaller->stop();
    m_socket.reset();
    // Called last, after the socket is released, with the number the owner gave.
    if (m_ended)
        m_ended(m_number);
}

bool ClientConnection::openHandle()
{
    // A connection that does not open the device soon is hung up on: idle connections must
    // not hold the places of clients that would.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(hostlimits::kOpenTimeoutMs);
    // Each pass checks stop and the deadline, then waits on the socket and the eventfd for at most
    // the time left.
    for (;;)
    {
        {
            std::lock_guard guard(m_lock);
            if (m_stopping)
                return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds[2] = {{m_socket.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        // The +1 makes up the fraction that duration_cast truncates: 1.7 ms left becomes 1 and is
        // polled as 2. On EINTR the revents stay 0 as initialised, so the loop goes round.
        if (::poll(fds, 2, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0)
        {
            // Draining the counter keeps the eventfd from waking every poll; stop itself is
            // checked at the top of the loop.
            std::uint64_t count;
            (void)!::read(m_wake.get(), &count, sizeof count);
        }
        if (fds[0].revents == 0)
            continue;

        devsock::tMessage message;
        std::int32_t why = 0;
        const devsock::eReceived received =
            devsock::receiveMessage(m_socket.get(), message, why, false);
        if (received == devsock::eReceived::WouldBlock)
            continue;
        if (received == devsock::eReceived::Closed || received == devsock::eReceived::Failed)
            return false;
        if (received == devsock::eReceived::Malformed)
        {
            queue(errorMessage(message.header.requestId, why));
            if (!flush())
                return false;
            continue;
        }
        const bool isOpen = message.header.kind == static_cast<std::uint16_t>(devsock::eKind::Open);
        // The Open must carry no attachments and an even number of bytes, a UTF-16 name: 6 bytes
        // give 3 characters. An Open that breaks this gets InvalidParameter, any other kind
        // NotSupported, and the client may try again.
        if (!isOpen || !message.attachments.empty() || message.data.size() % 2 != 0)
        {
            queue(errorMessage(message.header.requestId, isOpen ? devsock::kStatusInvalidParameter
                                                                : devsock::kStatusNotSupported));
            if (!flush())
                return false;
            continue;
        }

        // Set before the device is opened, so the connection counts as opened even when the open
        // fails.
        m_opened = true;
        std::u16string fileName(message.data.size() / 2, u'\0');
        if (!fileName.empty())
            std::memcpy(fileName.data(), message.data.data(), message.data.size());
        m_process = std::make_unique<km::UserProcess>(false);
        m_resources = std::make_unique<ClientResources>(*m_process, m_signaller);
        const NTSTATUS status = m_process->openDevice(m_interfacePath + fileName, m_file);

        devsock::tMessage opened;
        opened.header = devsock::makeHeader(devsock::eKind::Opened);
        opened.header.status = status;
        queue(std::move(opened));
        // True only when the connection still works and the open succeeded; otherwise run closes
        // everything.
        return flush() && NT_SUCCESS(status);
    }
}

void ClientConnection::serve()
{
    for (;;)
    {
        bool waiting;
        bool reading;
        {
            std::lock_guard guard(m_lock);
            if (m_stopping)
                return;
            waiting = !m_outbox.empty();
            // Reading stops while kMaxQueued replies wait, so a client that does not read only
            // stalls itself; POLLOUT is asked for only when something waits.
            reading = m_outbox.size() < kMaxQueued;
        }
        const short events = static_cast<short>((reading ? POLLIN : 0) | (waiting ? POLLOUT : 0));
        pollfd fds[2] = {{m_socket.get(), events, 0}, {m_wake.get(), POLLIN, 0}};
        // No timeout: completions and stop reach this wait through the eventfd.
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
        {
            std::uint64_t count;
            (void)!::read(m_wake.get(), &count, sizeof count);
        }
        // Flushed every round, so replies that completions queued go out whatever woke the poll.
        if (!flush())
            return;
        if ((fds[0].revents & POLLIN) != 0)
        {
            // At most kMessagesPerRound messages are read before polling again, and reading stops
            // as soon as the outbox reaches kMaxQueued.
            for (int n = 0; n < kMessagesPerRound; ++n)
            {
                {
                    std::lock_guard guard(m_lock);
                    if (m_outbox.size() >= kMaxQueued)
                        break;
                }
                devsock::tMessage message;
                std::int32_t why = 0;
                const devsock::eReceived received =
                    devsock::receiveMessage(m_socket.get(), message, why, false);
                if (received == devsock::eReceived::WouldBlock)
                    break;
                if (received == devsock::eReceived::Closed ||
                    received == devsock::eReceived::Failed)
                    return;
                if (received == devsock::eReceived::Malformed)
                    queue(errorMessage(message.header.requestId, why));
                else
                    handle(message);
            }
            // What the driver answered at once goes out now, before the next wait.
            if (!flush())
                return;
        }
        else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return;
    }
}

void ClientConnection::handle(devsock::tMessage& message)
{
    switch (static_cast<devsock::eKind>(message.header.kind))
    {
    case devsock::eKind::Request:
        startRequest(message);
        return;
    case devsock::eKind::Cancel:
        // A Cancel names only its request id; any payload makes it invalid.
        if (!message.attachments.empty() || !message.data.empty())
            queue(errorMessage(message.header.requestId, devsock::kStatusInvalidParameter));
        else
            cancelRequest(message.header.requestId);
        return;
    default:
        // Open again, or what only the host sends.
        queue(errorMessage(message.header.requestId, devsock::kStatusNotSupported));
        return;
    }
}

void ClientConnection::startRequest(devsock::tMessage& message)
{
    const std::uint64_t id = message.header.requestId;
    const std::uint32_t inputLength = static_cast<std::uint32_t>(message.data.size());
    const std::uint32_t outputLength = message.header.outputLength;
    // Id 0 is refused, as is an output length above kMaxOutputLength.
    if (id == 0 || outputLength > devsock::kMaxOutputLength)
    {
        refuse(id, devsock::kStatusInvalidParameter);
        return;
    }
    std::int32_t refusal = devsock::kStatusSuccess;
    {
        std::lock_guard guard(m_lock);
        // A duplicate id of a running request gets InvalidParameter; the 257th running request
        // gets InsufficientResources.
        if (m_running.count(id) != 0)
            refusal = devsock::kStatusInvalidParameter;
        else if (m_running.size() >= kMaxRunning)
            refusal = devsock::kStatusInsufficientResources;
    }
    if (refusal != devsock::kStatusSuccess)
    {
        refuse(id, refusal);
        return;
    }
    // Attachments are admitted before anything is stored, so a refused request leaves no entry in
    // m_running.
    if (const std::int32_t status = m_resources->admit(message); status != devsock::kStatusSuccess)
    {
        refuse(id, status);
        return;
    }

    auto request = std::make_shared<tRequest>();
    request->id = id;
    request->outputLength = outputLength;
    // One buffer serves as input and output: input 16 and output 64 give 64 bytes, the input
    // copied to the front.
    request->buffer.resize(std::max(inputLength, outputLength));
    std::copy(message.data.begin(), message.data.end(), request->buffer.begin());
    {
        std::lock_guard guard(m_lock);
        m_running[id] = request;
    }
    std::uint8_t* buffer = request->buffer.empty() ? nullptr : request->buffer.data();
    // The completion holds only a weak reference, so one arriving after the connection is gone
    // does nothing.
    std::weak_ptr<ClientConnection> self = weak_from_this();
    const tSend send = [&]
    {
        return m_file->deviceIoControlAsync(
            message.header.code, buffer, inputLength, buffer, outputLength,
            [self, request](const km::IoResult& result)
            {
                if (const std::shared_ptr<ClientConnection> connection = self.lock())
                    connection->completed(request, result);
            });
    };
    // send captures by reference, so the guard has to call it before it returns, as the header
    // requires.
    std::shared_ptr<km::PendingIo> pending = m_guard ? m_guard(message.header.code, send) : send();
    bool cancelNow = false;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_running.find(id);
        // The completion may already have erased the entry; pending is stored only while this same
        // request still runs.
        if (it != m_running.end() && it->second == request)
        {
            request->pending = pending;
            cancelNow = request->cancelAsked;
        }
    }
    // A Cancel recorded while the request had no pending yet is carried out now.
    if (cancelNow)
        pending->cancel();
}

void ClientConnection::cancelRequest(std::uint64_t id)
{
    std::shared_ptr<km::PendingIo> pending;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_running.find(id);
        // A Cancel for an unknown id gets no reply.
        if (it == m_running.end())
            return; // completed already: nothing to cancel
        if (!it->second->pending)
        {
            it->second->cancelAsked = true;
            return;
        }
        pending = it->second->pending;
    }
    // cancel is called after the lock is released, so a completion it triggers can take m_lock.
    pending->cancel();
}

void ClientConnection::completed(const std::shared_ptr<tRequest>& request,
                                 const km::IoResult& result)
{
    devsock::tMessage reply;
    reply.header = devsock::makeHeader(devsock::eKind::Reply, request->id);
    reply.header.status = result.status;
    reply.header.information = result.information;
    // Warnings and successes carry data, errors do not.
    if (!NT_ERROR(result.status))
    {
        // The smallest of information, outputLength and buffer size: information 100 with
        // outputLength 64 sends 64 bytes.
        const std::size_t length = std::min<std::uint64_t>(
            result.information,
            std::min<std::size_t>(request->outputLength, request->buffer.size()));
        reply.data.assign(request->buffer.begin(),
                          request->buffer.begin() + static_cast<std::ptrdiff_t>(length));
    }
    {
        std::lock_guard guard(m_lock);
        const auto it = m_running.find(request->id);
        // Only this same request object is erased, never a newer one with the same id.
        if (it != m_running.end() && it->second == request)
            m_running.erase(it);
        if (m_closed)
            return; // nobody listens any more
        m_outbox.push_back(std::move(reply));
    }
    wakeForQueued();
}

void ClientConnection::refuse(std::uint64_t requestId, std::int32_t status)
{
    queue(errorMessage(requestId, status));
}

// Does not cap the outbox; serve stops reading while it holds kMaxQueued or more.
void ClientConnection::queue(devsock::tMessage message)
{
    {
        std::lock_guard guard(m_lock);
        m_outbox.push_back(std::move(message));
    }
    wakeForQueued();
}

bool ClientConnection::flush()
{
    for (;;)
    {
        const devsock::tMessage* next;
        {
            std::lock_guard guard(m_lock);
            if (m_outbox.empty())
                return true;
            // Other threads only push_back, which leaves references to a deque's elements valid,
            // so the pointer holds outside the lock.
            next = &m_outbox.front(); // only this thread takes messages out
        }
        const int error = devsock::sendMessage(m_socket.get(), *next, false);
        // A full socket leaves the message at the front; serve then polls for POLLOUT and sends it
        // later.
        if (error == EAGAIN || error == EWOULDBLOCK)
            return true;
        if (error != 0)
            return false;
        std::lock_guard guard(m_lock);
        m_outbox.pop_front();
    }
}
