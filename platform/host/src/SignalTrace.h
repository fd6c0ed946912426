// For latency measurements across processes: when QX_SIGNAL_TRACE names a file, the host
// appends a record there each time a client's eventfd is written for an event the driver
// signalled, with the time the driver signalled it (the first, when signals pending together
// make one write). Records are 16 bytes, native byte order: the CLOCK_MONOTONIC time
// in nanoseconds, then the client's handle value of the event. The clock is the one every
// process of the machine shares, so a client can match the records with its own wake-ups.
#pragma once

#include <cstdint>

namespace signaltrace
{
struct tRecord
{
    std::uint64_t monotonicNs;
    std::uint64_t handleValue;
};
static_assert(sizeof(tRecord) == 16);

// Whether a trace file is being written (QX_SIGNAL_TRACE was set and the file opened).
bool enabled();
std::uint64_t now();
// Appends one record; a failed write is dropped, never waited for.
void record(std::uint64_t monotonicNs, std::uint64_t handleValue);
} // namespace signaltrace
