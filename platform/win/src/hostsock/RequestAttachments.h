// What a request's input names in this process, to be handed to the driver host with it: the
// events behind handle values and the shared regions that addresses point into.
#pragma once

#include <devsock/Messages.h>

#include <cstddef>
#include <cstdint>

namespace qxwin::detail
{
// Looks at every 64-bit little-endian word of the input, at every byte offset (records may be
// packed): a word that is the handle of an event or an address inside a region VirtualAlloc
// committed adds that object once. A word that merely looks like one costs a descriptor, never
// a wrong answer: the driver decides what the input means. At most kMaxAttachments objects.
void collectAttachments(const std::uint8_t* input, std::size_t length, devsock::tMessage& message);
} // namespace qxwin::detail
