// The time from each period signal of the driver to the host's buffer switch it led to: every
// buffer switch is matched with the latest period signal at or before it.
#pragma once

#include <cstdint>
#include <vector>

namespace asiobench
{
struct tLatencyStats
{
    std::uint64_t matched = 0; // buffer switches with a signal before them
    double medianUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

// Both lists in CLOCK_MONOTONIC nanoseconds, ascending.
tLatencyStats signalToSwitch(const std::vector<std::uint64_t>& signals,
                             const std::vector<std::uint64_t>& switches);
} // namespace asiobench
