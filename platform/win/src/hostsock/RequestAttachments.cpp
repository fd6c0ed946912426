/*
 * Collects, from a request's input bytes, the in-process objects those bytes name and attaches
 * each to the outgoing message as a record with a descriptor. collectAttachments slides an 8-byte
 * window over the input, skips zero words, and tries each word as an event handle and as a
 * shared-region address. addEvent and addRegion use attached() to add an object only once, and
 * they push the record and its descriptor together, so the two lists of the message stay in step.
 */
#include "RequestAttachments.h"

#include "../handles/KernelObject.h"
#include "../memory/SharedRegions.h"
#include "../synch/EventObject.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>

namespace qxwin::detail
{
namespace
{
// Handle values of the table are multiples of 4 from 0x100 on (handles/HandleTable.cpp).
bool mayBeHandle(std::uint64_t value)
{
    return value >= 0x100 && value % 4 == 0 && value <= 0xFFFFFFFFu;
}

// Events are keyed by their handle value and regions by their identity, so two addresses inside
// the same region attach it once.
bool attached(const devsock::tMessage& message, devsock::eAttachment kind, std::uint64_t key)
{
    return std::any_of(message.attachments.begin(), message.attachments.end(),
                       [&](const devsock::tAttachment& a)
                       {
                           return a.kind == static_cast<std::uint32_t>(kind) &&
                                  (kind == devsock::eAttachment::Event ? a.value : a.identity) ==
                                      key;
                       });
}

void addEvent(std::uint64_t value, devsock::tMessage& message)
{
    if (attached(message, devsock::eAttachment::Event, value))
        return;
    const auto event = referenceHandleAs<EventObject>(
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)));
    if (!event)
        return;
    // The duplicate belongs to the message, so closing it later leaves the event's own poll
    // descriptor open.
    devsock::UniqueFd fd(::fcntl(event->pollFd(), F_DUPFD_CLOEXEC, 0));
    if (!fd)
        return;
    devsock::tAttachment record{};
    record.kind = static_cast<std::uint32_t>(devsock::eAttachment::Event);
    record.flags = event->isManualReset() ? devsock::kEventManualReset : 0;
    record.value = value;
    message.attachments.push_back(record);
    message.fds.push_back(std::move(fd));
}

void addRegion(std::uint64_t address, devsock::tMessage& message)
{
    std::optional<tSharedRegion> region = findSharedRegion(static_cast<std::uintptr_t>(address));
    if (!region || attached(message, devsock::eAttachment::Memory, region->identity))
        return;
    devsock::tAttachment record{};
    record.kind = static_cast<std::uint32_t>(devsock::eAttachment::Memory);
    record.flags = region->writable ? devsock::kMemoryWritable : 0;
    record.value = region->base;
    record.size = region->size;
    record.identity = region->identity;
    message.attachments.push_back(record);
    message.fds.push_back(std::move(region->memory));
}
} // namespace

void collectAttachments(const std::uint8_t* input, std::size_t length, devsock::tMessage& message)
{
    // The offset advances by one byte so that unaligned words are seen: a 10-byte input is read at
    // offsets 0, 1 and 2.
    for (std::size_t offset = 0; offset + sizeof(std::uint64_t) <= length; ++offset)
    {
        // The limit is checked before each word, so the list never grows past kMaxAttachments.
        if (message.attachments.size() >= devsock::kMaxAttachments)
            return;
        std::uint64_t word;
        std::memcpy(&word, input + offset, sizeof word);
        if (word == 0)
            continue;
        if (mayBeHandle(word))
            addEvent(word, message);
        // A word may be both a handle value and an address, so it is tried as a region even after
        // it was tried as an event.
        addRegion(word, message);
    }
}
} // namespace qxwin::detail
