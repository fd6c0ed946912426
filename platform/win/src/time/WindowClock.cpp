/*
 * Returns the active display's clock, else CLOCK_MONOTONIC in 100 ns units: 2 s and 350 ns gives
 * 20000003.
 */
#include "WindowClock.h"

#include "ui/DisplayBackend.h"

#include <time.h>

namespace qxwin::detail
{
std::int64_t windowClockNow()
{
    if (qxui::DisplayBackend* display = qxui::activeDisplay())
        return display->now();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}
} // namespace qxwin::detail
