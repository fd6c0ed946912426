// Sending and receiving whole messages of the wire (devsock/Wire.h) with their descriptors.
#pragma once

#include "devsock/UniqueFd.h"
#include "devsock/Wire.h"

#include <cstdint>
#include <vector>

namespace devsock
{
struct tMessage
{
    tHeader header{};
    std::vector<tAttachment> attachments;
    std::vector<std::uint8_t> data;
    // One descriptor per attachment, in order.
    std::vector<UniqueFd> fds;
};

// A header of this version for a message kind.
tHeader makeHeader(eKind kind, std::uint64_t requestId = 0);

// Sends one packet: the header (its counts set from the message), the attachment records and
// the data, with the descriptors. The descriptors stay open here. Never raises SIGPIPE.
// Returns 0 or the errno value; with wait false a full socket answers EAGAIN.
int sendMessage(int socket, const tMessage& message, bool wait = true);

enum class eReceived
{
    Message,    // a well-formed message
    Malformed,  // a packet that is no message of this wire; why says what is wrong
    Closed,     // the peer hung up
    WouldBlock, // nothing waiting (wait false)
    Failed,     // the socket failed (errno in why)
};

// Receives one packet into message. A malformed packet's descriptors are closed; its header is
// kept when the packet held one, so its request id can be answered.
eReceived receiveMessage(int socket, tMessage& message, std::int32_t& why, bool wait = true);
} // namespace devsock
