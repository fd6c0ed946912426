// The system timer resolution. Timers and timed waits expire on clock ticks, which come at the
// resolution in effect: the finest any component asked for, within what the system supports.
#pragma once

#include <km/nt/Types.h>

#include <optional>

namespace km
{

inline constexpr ULONG DEFAULT_TIMER_RESOLUTION = 156250; // 15.625 ms in 100 ns units
inline constexpr ULONG FINEST_TIMER_RESOLUTION = 5000;    // 0.5 ms

ULONG currentTimerResolution();
// The range the system can grant (defaults above); tests narrow it to model a machine where
// another component keeps the clock coarse.
void setSupportedTimerResolution(ULONG finest, ULONG coarsest);
// A request of some other component, or none.
void setOtherTimerResolutionRequest(std::optional<ULONG> resolution);
// Whether the driver holds a request (ExSetTimerResolution with TRUE not yet given back).
bool driverTimerResolutionRequested();

} // namespace km
