/*
 * Frames wire messages as single SOCK_SEQPACKET packets and parses them back. sendMessage gathers
 * the header, with its counts filled in, the attachment records and the data into one sendmsg,
 * with the descriptors as SCM_RIGHTS. receiveMessage reads one packet into a per-thread buffer one
 * byte longer than the largest message and takes ownership of every descriptor that came with it.
 * It checks magic, version, kind, limits, and an exact match of length and descriptor count before
 * copying records and data out. Both retry on EINTR.
 */
#include "devsock/Messages.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>

namespace devsock
{
namespace
{
// Room for more descriptors than a message may carry, so that too many are seen, not cut.
constexpr std::size_t kMaxReceivedFds = kMaxAttachments + 4;

bool knownKind(std::uint16_t kind)
{
    // The kinds run contiguously from Open to Error, so a range test covers them all.
    return kind >= static_cast<std::uint16_t>(eKind::Open) &&
           kind <= static_cast<std::uint16_t>(eKind::Error);
}

// The checks of a packet's shape, given the header it starts with.
std::int32_t checkShape(const tHeader& header, std::size_t length, std::size_t fds)
{
    if (header.magic != kMagic)
        return kStatusInvalidParameter;
    if (header.version != kVersion)
        return kStatusRevisionMismatch;
    if (!knownKind(header.kind))
        return kStatusNotSupported;
    if (header.attachments > kMaxAttachments || header.dataLength > kMaxData ||
        header.reserved != 0)
        return kStatusInvalidParameter;
    // Example: 2 attachments and 10 data bytes must arrive as 48 + 64 + 10 = 122 bytes with
    // exactly 2 descriptors.
    const std::size_t expected =
        sizeof(tHeader) + header.attachments * sizeof(tAttachment) + header.dataLength;
    if (expected != length || fds != header.attachments)
        return kStatusInvalidParameter;
    return kStatusSuccess;
}
} // namespace

tHeader makeHeader(eKind kind, std::uint64_t requestId)
{
    tHeader header{};
    header.magic = kMagic;
    header.version = kVersion;
    header.kind = static_cast<std::uint16_t>(kind);
    header.requestId = requestId;
    return header;
}

int sendMessage(int socket, const tMessage& message, bool wait)
{
    // Each descriptor must pair with one attachment record, and counts over the limits are refused
    // before anything is sent.
    if (message.fds.size() != message.attachments.size() ||
        message.attachments.size() > kMaxAttachments || message.data.size() > kMaxData)
        return EINVAL;
    tHeader header = message.header;
    // The caller's header counts are ignored; they always come from the message itself.
    header.attachments = static_cast<std::uint32_t>(message.attachments.size());
    header.dataLength = static_cast<std::uint32_t>(message.data.size());

    iovec parts[3];
    parts[0] = {&header, sizeof header};
    parts[1] = {const_cast<tAttachment*>(message.attachments.data()),
                message.attachments.size() * sizeof(tAttachment)};
    parts[2] = {const_cast<std::uint8_t*>(message.data.data()), message.data.size()};

    msghdr packet{};
    packet.msg_iov = parts;
    packet.msg_iovlen = 3;
    // Room for the most descriptors a message may carry; only the bytes for the actual count are
    // declared.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxAttachments)];
    if (!message.fds.empty())
    {
        const std::size_t bytes = sizeof(int) * message.fds.size();
        std::memset(control, 0, sizeof control);
        packet.msg_control = control;
        // Without descriptors msg_control stays null, so no empty control message is sent.
        packet.msg_controllen = CMSG_SPACE(bytes);
        cmsghdr* rights = CMSG_FIRSTHDR(&packet);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(bytes);
        int* fds = reinterpret_cast<int*>(CMSG_DATA(rights));
        for (std::size_t i = 0; i < message.fds.size(); ++i)
            fds[i] = message.fds[i].get();
    }
    // A peer that hung up yields EPIPE as the return value rather than a signal.
    const int flags = MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT);
    for (;;)
    {
        // A SOCK_SEQPACKET packet goes whole, so any non-negative result means the message was
        // sent.
        if (::sendmsg(socket, &packet, flags) >= 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

eReceived receiveMessage(int socket, tMessage& message, std::int32_t& why, bool wait)
{
    message = tMessage{};
    why = kStatusSuccess;
    // The extra byte lets a packet longer than any valid message show as a length above
    // kMaxPacket.
    thread_local std::vector<std::uint8_t> buffer(kMaxPacket + 1);

    iovec part{buffer.data(), buffer.size()};
    msghdr packet{};
    packet.msg_iov = &part;
    packet.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxReceivedFds)];
    packet.msg_control = control;
    packet.msg_controllen = sizeof control;

    ssize_t length;
    for (;;)
    {
        // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec as they arrive.
        length = ::recvmsg(socket, &packet, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
        if (length >= 0 || errno != EINTR)
            break;
    }
    if (length < 0)
    {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return eReceived::WouldBlock;
        why = errno;
        // A reset connection counts as the peer hanging up; why still holds ECONNRESET.
        return errno == ECONNRESET ? eReceived::Closed : eReceived::Failed;
    }

    // Every descriptor that arrived is owned from here on, whatever the packet turns out to be.
    for (cmsghdr* c = CMSG_FIRSTHDR(&packet); c != nullptr; c = CMSG_NXTHDR(&packet, c))
    {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // Example: three descriptors give cmsg_len CMSG_LEN(12), so (CMSG_LEN(12) - CMSG_LEN(0)) /
        // 4 = 3.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const int* fds = reinterpret_cast<const int*>(CMSG_DATA(c));
        for (std::size_t i = 0; i < count; ++i)
        {
            int fd;
            std::memcpy(&fd, fds + i, sizeof fd);
            message.fds.emplace_back(fd);
        }
    }
    // Zero bytes with no descriptors is the peer's close; zero bytes with descriptors goes on and
    // is reported as malformed.
    if (length == 0 && message.fds.empty())
        return eReceived::Closed;

    const bool truncated = (packet.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 ||
                           static_cast<std::size_t>(length) > kMaxPacket;
    // A packet too short for a header leaves a zeroed one, so its request id reads 0.
    if (static_cast<std::size_t>(length) >= sizeof(tHeader))
        std::memcpy(&message.header, buffer.data(), sizeof(tHeader));
    else
        message.header = tHeader{};
    why = static_cast<std::size_t>(length) < sizeof(tHeader)
              ? kStatusInvalidParameter
              : checkShape(message.header, static_cast<std::size_t>(length), message.fds.size());
    // Truncation only replaces a success, so a more specific shape status is kept.
    if (truncated && why == kStatusSuccess)
        why = kStatusInvalidParameter;
    if (why != kStatusSuccess)
    {
        // Clearing the vector here closes the descriptors of a malformed packet.
        message.fds.clear();
        return eReceived::Malformed;
    }

    const std::uint8_t* at = buffer.data() + sizeof(tHeader);
    // The counts were checked against the received length, so these copies stay inside the
    // packet's bytes.
    message.attachments.resize(message.header.attachments);
    if (!message.attachments.empty())
        std::memcpy(message.attachments.data(), at,
                    message.attachments.size() * sizeof(tAttachment));
    at += message.attachments.size() * sizeof(tAttachment);
    message.data.assign(at, at + message.header.dataLength);
    return eReceived::Message;
}
} // namespace devsock
