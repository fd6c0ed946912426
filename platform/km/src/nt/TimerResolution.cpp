/*
 * Keeps one process-wide record of timer resolution, guarded by a single mutex, and works out what
 * resolution is granted from it. The record holds the supported range, the driver's request and
 * one request from elsewhere. ExSetTimerResolution replaces or clears the driver's request and
 * returns the newly granted value. The other public entry points read or change the same record.
 * detail::resetTimerResolution puts the range back to its defaults and drops both requests.
 */
#include "../Internal.h"

#include <km/TimerResolution.h>

#include <algorithm>
#include <mutex>

namespace km
{
namespace
{
// The finest value is the smallest interval in the range and the coarsest is the largest. Each
// request is either absent or a single value, so a new driver request replaces the previous one.
struct ResolutionState
{
    std::mutex mutex;
    ULONG finest = FINEST_TIMER_RESOLUTION;
    ULONG coarsest = DEFAULT_TIMER_RESOLUTION;
    std::optional<ULONG> driverRequest;
    std::optional<ULONG> otherRequest;
};

ResolutionState& resolutionState()
{
    static ResolutionState state;
    return state;
}

// The clock ticks on microframe boundaries, so a granted resolution is a whole number of them.
ULONG granted(const ResolutionState& state)
{
    // The grant starts at the coarsest value. Each present request can only lower it, and never
    // below finest. The result is then rounded up to a whole step. For example, with a step of
    // 100, a request of 250 is granted as 300.
    ULONG resolution = state.coarsest;
    for (const std::optional<ULONG>& request : {state.driverRequest, state.otherRequest})
    {
        if (request)
        {
            resolution = std::min(resolution, std::max(*request, state.finest));
        }
    }
    resolution = std::clamp(resolution, state.finest, state.coarsest);
    ULONG step = static_cast<ULONG>(MICROFRAME_TIME);
    return (resolution + step - 1) / step * step;
}
} // namespace

ULONG currentTimerResolution()
{
    ResolutionState& state = resolutionState();
    std::lock_guard lock(state.mutex);
    return granted(state);
}

void setSupportedTimerResolution(ULONG finest, ULONG coarsest)
{
    ResolutionState& state = resolutionState();
    std::lock_guard lock(state.mutex);
    // The two bounds are sorted, so the call works with its arguments in either order.
    state.finest = std::min(finest, coarsest);
    state.coarsest = std::max(finest, coarsest);
}

void setOtherTimerResolutionRequest(std::optional<ULONG> resolution)
{
    ResolutionState& state = resolutionState();
    std::lock_guard lock(state.mutex);
    state.otherRequest = resolution;
}

bool driverTimerResolutionRequested()
{
    ResolutionState& state = resolutionState();
    std::lock_guard lock(state.mutex);
    return state.driverRequest.has_value();
}

namespace detail
{
void resetTimerResolution()
{
    ResolutionState& state = resolutionState();
    std::lock_guard lock(state.mutex);
    state.finest = FINEST_TIMER_RESOLUTION;
    state.coarsest = DEFAULT_TIMER_RESOLUTION;
    state.driverRequest.reset();
    state.otherRequest.reset();
}
} // namespace detail
} // namespace km

ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution)
{
    km::ResolutionState& state = km::resolutionState();
    std::lock_guard lock(state.mutex);
    // When setResolution is FALSE, desiredTime is ignored and the driver's request is withdrawn.
    // The grant then falls back to the other request, or to coarsest if there is none.
    if (setResolution)
    {
        state.driverRequest = desiredTime;
    }
    else
    {
        state.driverRequest.reset();
    }
    return km::granted(state);
}
