#include "SocketConnection.h"

#include "RequestAttachments.h"

#include <devsock/Messages.h>
#include <devsock/RuntimeFolder.h>

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace qxwin::detail
{
struct SocketConnection::tShared
{
    devsock::UniqueFd socket;

    // Held while a message goes out, so a request is always on the wire before its cancel.
    std::mutex sending;

    std::mutex lock; // guards what follows
    std::map<std::uint64_t, std::shared_ptr<DeviceRequest>> running;
    std::uint64_t nextId = 1;
    bool hungUp = false; // closed by this side
    bool ended = false;  // the host hung up: nothing more comes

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
};

namespace
{
void completeReply(DeviceRequest& request, const devsock::tMessage& reply)
{
    const std::size_t capacity = std::max(request.inputLength(), request.outputLength());
    const std::size_t length = std::min(reply.data.size(), capacity);
    if (length > 0)
        std::memcpy(request.systemBuffer(), reply.data.data(), length);
    request.complete(reply.header.status, reply.header.information);
}

// The reader: completes requests as their replies come, and the rest once the host hangs up.
void readReplies(std::shared_ptr<SocketConnection::tShared> shared)
{
    for (;;)
    {
        devsock::tMessage message;
        std::int32_t why = 0;
        const devsock::eReceived received =
            devsock::receiveMessage(shared->socket.get(), message, why);
        if (received == devsock::eReceived::Closed || received == devsock::eReceived::Failed)
            break;
        if (received != devsock::eReceived::Message)
            continue;
        const auto kind = static_cast<devsock::eKind>(message.header.kind);
        if (kind != devsock::eKind::Reply && kind != devsock::eKind::Error)
            continue;
        if (std::shared_ptr<DeviceRequest> request = shared->take(message.header.requestId))
        {
            if (kind == devsock::eKind::Reply)
                completeReply(*request, message);
            else
                request->complete(message.header.status, 0);
        }
    }
    std::map<std::uint64_t, std::shared_ptr<DeviceRequest>> left;
    bool hungUp;
    {
        std::lock_guard guard(shared->lock);
        shared->ended = true;
        hungUp = shared->hungUp;
        left.swap(shared->running);
    }
    for (auto& [id, request] : left)
        request->complete(hungUp ? kStatusCancelled : kStatusDeviceRemoved, 0);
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
}
} // namespace qxwin::detail
