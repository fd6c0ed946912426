// A client written against the wire itself, so that a test can say what the transport never
// would, and the small pieces such messages are made of.
#pragma once

#include "HostProbeCodes.h"

#include <devsock/Messages.h>
#include <devsock/RuntimeFolder.h>

#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace hosttest
{
using devsock::tMessage;
using devsock::UniqueFd;

// Owns one socket connected to the entry that devsock names for a path. Through it a test can send
// framed messages, raw bytes or descriptors, and read back one message at a time. Each read is
// bounded by a one-minute poll.
class RawClient
{
public:
    // The socket is connected here. valid() then reports whether the resulting UniqueFd holds a
    // descriptor.
    RawClient(const std::string& folder, const std::u16string& path)
        : m_socket(devsock::connectEntry(folder, devsock::entryNameOfPath(path)))
    {
    }

    bool valid() const { return m_socket.valid(); }
    // Drops the descriptor through UniqueFd::reset, so the peer sees this side go away.
    void hangUp() { m_socket.reset(); }

    // Puts the given bytes on the wire exactly as given, with no framing. Any fds travel alongside
    // as one SCM_RIGHTS record. The result is true only when sendmsg accepted all length bytes.
    bool sendBytes(const void* bytes, std::size_t length, const std::vector<int>& fds = {})
    {
        iovec part{const_cast<void*>(bytes), length};
        msghdr packet{};
        packet.msg_iov = &part;
        packet.msg_iovlen = 1;
        // The buffer is zeroed and aligned for cmsghdr, with room for eight int descriptors.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)] = {};
        // With no fds, msg_control stays null and only the bytes are sent.
        if (!fds.empty())
        {
            packet.msg_control = control;
            // The length covers only the descriptors actually passed, not the whole buffer. With 2
            // fds, for example, it is CMSG_SPACE(8).
            packet.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr* rights = CMSG_FIRSTHDR(&packet);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(rights), fds.data(), sizeof(int) * fds.size());
        }
        // MSG_NOSIGNAL turns a closed peer into a failed send rather than SIGPIPE. A short write
        // also counts as failure.
        return ::sendmsg(m_socket.get(), &packet, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
    }

    // Frames the message through devsock::sendMessage, which returns zero on success.
    bool send(const tMessage& message)
    {
        return devsock::sendMessage(m_socket.get(), message) == 0;
    }
    // Ends both directions without closing, so a send blocked on another thread returns.
    void shutDown() { ::shutdown(m_socket.get(), SHUT_RDWR); }

    // The next message, if one comes within the guard.
    std::optional<tMessage> receive()
    {
        pollfd fd{m_socket.get(), POLLIN, 0};
        // Waits at most 60000 ms for input. A timeout or poll error yields nullopt instead of
        // blocking the test.
        if (::poll(&fd, 1, 60000) <= 0)
            return std::nullopt;
        tMessage message;
        std::int32_t why = 0;
        // Any outcome other than a whole Message becomes nullopt, and the reason in why is
        // discarded.
        if (devsock::receiveMessage(m_socket.get(), message, why) != devsock::eReceived::Message)
            return std::nullopt;
        return message;
    }

    // Sends Open and succeeds only if the next message is Opened with status 0.
    bool open()
    {
        tMessage open;
        open.header = devsock::makeHeader(devsock::eKind::Open);
        if (!send(open))
            return false;
        const std::optional<tMessage> opened = receive();
        return opened &&
               opened->header.kind == static_cast<std::uint16_t>(devsock::eKind::Opened) &&
               opened->header.status == 0;
    }

    // An echo on this connection comes back whole: it is still served.
    bool echoes(std::uint64_t id)
    {
        tMessage request = echoRequest(id);
        if (!send(request))
            return false;
        const std::optional<tMessage> reply = receive();
        return reply && reply->header.kind == static_cast<std::uint16_t>(devsock::eKind::Reply) &&
               reply->header.requestId == id && reply->header.status == 0 &&
               reply->data == request.data;
    }

    // Builds an ECHO request with three data bytes and outputLength 3. A served echo therefore
    // returns those same bytes, which is what echoes() compares.
    static tMessage echoRequest(std::uint64_t id)
    {
        tMessage request;
        request.header = devsock::makeHeader(devsock::eKind::Request, id);
        request.header.code = hostprobe::ECHO;
        request.header.outputLength = 3;
        request.data = {1, 2, 3};
        return request;
    }

private:
    UniqueFd m_socket;
};

// Copies the header's object representation, including any padding, so tests can send it raw
// through sendBytes.
inline std::vector<std::uint8_t> headerBytes(const devsock::tHeader& header)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&header);
    return std::vector<std::uint8_t>(p, p + sizeof header);
}

// Creates an anonymous close-on-exec memory file of the given size. If ftruncate fails, the fd is
// returned unsized and unsealed. The optional seals block only resizing, not writes.
inline UniqueFd memfd(std::size_t size, bool seal)
{
    UniqueFd fd(::memfd_create("bad-input", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd && ::ftruncate(fd.get(), static_cast<off_t>(size)) == 0 && seal)
        ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
    return fd;
}

// Wraps one attachment record and its descriptor into echo request 7. The fd's ownership moves
// into the message, and identity is 1 only for Memory attachments.
inline tMessage withAttachment(devsock::eAttachment kind, std::uint64_t value, std::uint64_t size,
                               UniqueFd fd)
{
    tMessage request = RawClient::echoRequest(7);
    devsock::tAttachment record{};
    record.kind = static_cast<std::uint32_t>(kind);
    record.value = value;
    record.size = size;
    record.identity = kind == devsock::eAttachment::Memory ? 1 : 0;
    request.attachments.push_back(record);
    request.fds.push_back(std::move(fd));
    return request;
}

} // namespace hosttest
