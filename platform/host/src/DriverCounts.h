// What the driver counted over the host's run: the counters of its streaming engine that the
// control panel's Diagnostics page shows.
#pragma once

#include <cstdint>

struct tDriverCounts
{
    bool read = false;            // false: no reading came (no audio interface answered)
    std::uint64_t underruns = 0;  // periods a client delivered late ("Buffer Underruns")
    std::uint64_t ioErrors = 0;   // USB requests that failed, in and out ("USB I/O Errors")
    std::uint64_t dataErrors = 0; // streams that broke ("USB Data Errors")
};
