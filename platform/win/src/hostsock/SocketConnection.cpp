#include "SocketConnection.h"

#include "RequestAttachments.h"

#include <devsock/Messages.h>
#include <devsock/RuntimeFolder.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qxwin::detail
{
namespace
{
// How long a request may run with nobody reading for it before the reader thread reads.
constexpr long kUnattendedNs = 10'000'000;

void completeReply(DeviceRequest& request, const devsock::tMessage& reply)
{
    const std::size_t capacity = std::max(request.inputLength(), request.outputLength());
    const std::size_t length = std::min(reply.data.size(), capacity);
    if (length > 0)
        std::memcpy(request.systemBuffer(), reply.data.data(), length);
    request.complete(reply.header.status, reply.header.information);
}
} // namespace

struct SocketConnection::tShared final : ReplyPump
{
    devsock::UniqueFd socket;
    // The reader thread's alarm: set when a request starts with nobody reading, at once when
    // the reading must go on after a waiter gives it back.
    devsock::UniqueFd alarm;

    // Held while a message goes out, so a request is always on the wire before its cancel.
    std::mutex sending;

    std::mutex lock; // guards what follows
    std::map<std::uint64_t, std::shared_ptr<DeviceRequest>> running;
    std::uint64_t nextId = 1;
    bool hungUp = false;  // closed by this side
    bool ended = false;   // the host hung up: nothing more comes
    bool reading = false; // a thread reads the socket (the reader or a waiter)
    bool alarmSet = false;

    // Takes a running request out; null when it is not running (any longer).
    std::shared_ptr<DeviceRequest> take(std::uint64_t id)
    {
        std::lock_guard guard(lock);
        const auto it = running.find(id);
        if (it == running.end())
            return nullptr;
        std::shared_ptr<DeviceRequest> request = std::move(it->second);
        running.erase(it);
        return request;
    }

    std::uint64_t idOf(const DeviceRequest* request)
    {
        std::lock_guard guard(lock);
        for (const auto& [id, running] : running)
        {
            if (running.get() == request)
                return id;
        }
        return 0;
    }

    // With the lock held. A zero delay clears the alarm.
    void setAlarm(long delayNs)
    {
        itimerspec when{};
        when.it_value.tv_nsec = delayNs;
        ::timerfd_settime(alarm.get(), 0, &when, nullptr);
        alarmSet = delayNs != 0;
    }

    // With the lock held, when the reading is free again: whether the reader must take it.
    bool readerNeeded() const { return !ended && (hungUp || !running.empty()); }

    // Completes the request a reply or an error answers.
    void handle(const devsock::tMessage& message)
    {
        const auto kind = static_cast<devsock::eKind>(message.header.kind);
        if (kind != devsock::eKind::Reply && kind != devsock::eKind::Error)
            return;
        if (std::shared_ptr<DeviceRequest> request = take(message.header.requestId))
        {
            if (kind == devsock::eKind::Reply)
                completeReply(*request, message);
            else
                request->complete(message.header.status, 0);
        }
    }

    // The host hung up: what still runs completes, cancelled when this side closed first.
    void finish()
    {
        std::map<std::uint64_t, std::shared_ptr<DeviceRequest>> left;
        bool closed;
        {
            std::lock_guard guard(lock);
            ended = true;
            closed = hungUp;
            left.swap(running);
        }
        for (auto& [id, request] : left)
            request->complete(closed ? kStatusCancelled : kStatusDeviceRemoved, 0);
    }

    bool beginPumping() override
    {
        std::lock_guard guard(lock);
        if (reading || ended)
            return false;
        reading = true;
        return true;
    }

    int pumpFd() const override { return socket.get(); }

    bool pump() override
    {
        for (;;)
        {
            devsock::tMessage message;
            std::int32_t why = 0;
            switch (devsock::receiveMessage(socket.get(), message, why, false))
            {
            case devsock::eReceived::Message:
                handle(message);
                break;
            case devsock::eReceived::Malformed:
                break;
            case devsock::eReceived::WouldBlock:
                return true;
            case devsock::eReceived::Closed:
            case devsock::eReceived::Failed:
                finish();
                return false;
            }
        }
    }

    void endPumping() override
    {
        std::lock_guard guard(lock);
        reading = false;
        // Requests of other threads still run, or the handle is closed and the host's hang-up
        // is still to come: the reader goes on at once. Otherwise it has nothing to wait for.
        if (readerNeeded() || ended)
            setAlarm(1);
        else if (alarmSet)
            setAlarm(0);
    }
};

namespace
{
// The reader: asleep on its alarm until a request has run for a while with nobody reading, or
// the handle is closed; then it reads until nothing runs (after the close: until the host hangs
// up, when it completes what is left and ends).
void readReplies(std::shared_ptr<SocketConnection::tShared> shared)
{
    for (;;)
    {
        pollfd alarm{shared->alarm.get(), POLLIN, 0};
        if (::ppoll(&alarm, 1, nullptr, nullptr) < 0 && errno != EINTR)
            break;
        std::uint64_t expirations = 0;
        (void)!::read(shared->alarm.get(), &expirations, sizeof expirations);
        {
            std::lock_guard guard(shared->lock);
            shared->alarmSet = false;
            if (shared->ended)
                return;
            if (shared->reading || !shared->readerNeeded())
                continue;
            shared->reading = true;
        }
        for (;;)
        {
            devsock::tMessage message;
            std::int32_t why = 0;
            const devsock::eReceived received =
                devsock::receiveMessage(shared->socket.get(), message, why);
            if (received == devsock::eReceived::Closed || received == devsock::eReceived::Failed)
            {
                shared->finish();
                return;
            }
            if (received == devsock::eReceived::Message)
                shared->handle(message);
            std::lock_guard guard(shared->lock);
            if (!shared->readerNeeded())
            {
                shared->reading = false;
                break;
            }
        }
    }
    shared->finish();
}
} // namespace

std::int32_t SocketConnection::open(const std::string& folder, const std::string& entry,
                                    const std::u16string& fileName,
                                    std::shared_ptr<DeviceConnection>& connection)
{
    connection.reset();
    if (fileName.size() * sizeof(char16_t) > devsock::kMaxData)
        return devsock::kStatusInvalidParameter;
    devsock::UniqueFd socket = devsock::connectEntry(folder, entry);
    if (!socket)
        return kStatusObjectNameNotFound; // gone since it was listed

    devsock::tMessage open;
    open.header = devsock::makeHeader(devsock::eKind::Open);
    open.data.resize(fileName.size() * sizeof(char16_t));
    if (!fileName.empty())
        std::memcpy(open.data.data(), fileName.data(), open.data.size());
    if (devsock::sendMessage(socket.get(), open) != 0)
        return kStatusObjectNameNotFound;

    devsock::tMessage answer;
    std::int32_t why = 0;
    for (;;)
    {
        const devsock::eReceived received = devsock::receiveMessage(socket.get(), answer, why);
        if (received == devsock::eReceived::Message &&
            answer.header.kind == static_cast<std::uint16_t>(devsock::eKind::Opened))
            break;
        if (received == devsock::eReceived::Message &&
            answer.header.kind == static_cast<std::uint16_t>(devsock::eKind::Error))
            return answer.header.status;
        if (received == devsock::eReceived::Closed || received == devsock::eReceived::Failed)
            return kStatusObjectNameNotFound;
    }
    if (answer.header.status != kStatusSuccess)
        return answer.header.status;

    auto shared = std::make_shared<tShared>();
    shared->socket = std::move(socket);
    shared->alarm.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!shared->alarm)
        return devsock::kStatusInsufficientResources;
    std::thread(readReplies, shared).detach();
    connection.reset(new SocketConnection(std::move(shared)));
    return kStatusSuccess;
}

SocketConnection::~SocketConnection()
{
    close();
}

void SocketConnection::submit(const std::shared_ptr<DeviceRequest>& request)
{
    const std::uint32_t inputLength = request->inputLength();
    const std::uint32_t outputLength = request->outputLength();
    if (inputLength > devsock::kMaxData || outputLength > devsock::kMaxOutputLength)
    {
        // More than one packet carries: as a system buffer that cannot be had.
        request->complete(devsock::kStatusInsufficientResources, 0);
        return;
    }
    devsock::tMessage message;
    message.header = devsock::makeHeader(devsock::eKind::Request);
    message.header.code = request->controlCode();
    message.header.outputLength = outputLength;
    message.data.assign(request->systemBuffer(), request->systemBuffer() + inputLength);
    collectAttachments(message.data.data(), message.data.size(), message);

    // Whoever waits for the request reads its reply.
    request->attachReplyPump(m_shared);

    std::lock_guard sending(m_shared->sending);
    {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->ended || m_shared->hungUp)
        {
            // Answered below, outside the lock.
            message.header.requestId = 0;
        }
        else
        {
            message.header.requestId = m_shared->nextId++;
            m_shared->running.emplace(message.header.requestId, request);
            // Should nobody come to read for it, the reader does.
            if (!m_shared->reading && !m_shared->alarmSet)
                m_shared->setAlarm(kUnattendedNs);
        }
    }
    if (message.header.requestId == 0)
    {
        request->complete(kStatusDeviceRemoved, 0);
        return;
    }
    if (devsock::sendMessage(m_shared->socket.get(), message) != 0)
    {
        if (std::shared_ptr<DeviceRequest> failed = m_shared->take(message.header.requestId))
            failed->complete(kStatusDeviceRemoved, 0);
    }
}

void SocketConnection::cancel(const std::shared_ptr<DeviceRequest>& request)
{
    std::lock_guard sending(m_shared->sending);
    const std::uint64_t id = m_shared->idOf(request.get());
    if (id == 0)
        return;
    devsock::tMessage message;
    message.header = devsock::makeHeader(devsock::eKind::Cancel, id);
    devsock::sendMessage(m_shared->socket.get(), message);
}

void SocketConnection::close()
{
    std::lock_guard sending(m_shared->sending);
    {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->hungUp)
            return;
        m_shared->hungUp = true;
    }
    ::shutdown(m_shared->socket.get(), SHUT_WR);
    // The reader reads what is left and the host's hang-up, unless a waiter reads now: it
    // hands over when it is done.
    std::lock_guard guard(m_shared->lock);
    if (!m_shared->reading)
        m_shared->setAlarm(1);
}
} // namespace qxwin::detail
