/*
 * Computes signal-to-switch latency with one forward walk over both ascending lists: each switch
 * is paired with the latest signal at or before it, and quantiles are taken from the sorted
 * delays.
 */
#include "LatencyStats.h"

#include <algorithm>
#include <cmath>

namespace asiobench
{
tLatencyStats signalToSwitch(const std::vector<std::uint64_t>& signals,
                             const std::vector<std::uint64_t>& switches)
{
    std::vector<double> delays;
    delays.reserve(switches.size());
    std::size_t next = 0;
    for (const std::uint64_t when : switches)
    {
        // next only moves forward, so the walk stays linear; a switch earlier than every signal
        // leaves next at 0 and is dropped.
        while (next < signals.size() && signals[next] <= when)
            ++next;
        if (next > 0)
            delays.push_back(static_cast<double>(when - signals[next - 1]) / 1000.0);
    }
    tLatencyStats stats;
    stats.matched = delays.size();
    if (delays.empty())
        return stats;
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double fraction)
    {
        // Nearest rank: with 5 delays the median is index ceil(2.5) - 1 = 2, the third smallest.
        const auto index = static_cast<std::size_t>(std::ceil(fraction * delays.size())) - 1;
        return delays[std::min(index, delays.size() - 1)];
    };
    stats.medianUs = at(0.5);
    stats.p99Us = at(0.99);
    stats.maxUs = delays.back();
    return stats;
}
} // namespace asiobench
