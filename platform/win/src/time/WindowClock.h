// The clock of the window system: the display's clock once a display has started (virtual in the
// headless display), the monotonic clock before that. The performance counter, the tick counts
// and window timers all read it.
#pragma once

#include <cstdint>

namespace qxwin::detail
{
// 100 ns units; never goes backwards.
std::int64_t windowClockNow();
} // namespace qxwin::detail
