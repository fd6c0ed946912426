/*
 * Keeps a process-wide count of outstanding timeBeginPeriod calls for each period, in a map
 * guarded by one mutex. timeEndPeriod takes one back and drops a period when its count reaches
 * zero, and outstandingTimerPeriods reads the current count. Only periods from 1 to 1000 ms are
 * counted.
 */
#include "win/Multimedia.h"

#include <map>
#include <mutex>

namespace
{
constexpr UINT kShortestPeriod = 1;
constexpr UINT kLongestPeriod = 1000;

struct tPeriods
{
    std::mutex lock;
    std::map<UINT, unsigned> outstanding;
};

tPeriods& periods()
{
    // Never deleted, so a call made while other static objects are being destroyed at exit still
    // finds the map and its mutex.
    static tPeriods* instance = new tPeriods; // lives until the process ends
    return *instance;
}
} // namespace

MMRESULT timeBeginPeriod(UINT period)
{
    // A period of 0 or 1001 is refused before anything is counted.
    if (period < kShortestPeriod || period > kLongestPeriod)
        return TIMERR_NOCANDO;
    tPeriods& state = periods();
    std::lock_guard guard(state.lock);
    ++state.outstanding[period];
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period)
{
    tPeriods& state = periods();
    std::lock_guard guard(state.lock);
    const auto it = state.outstanding.find(period);
    // Ending a period that has no outstanding begin fails, so a count never goes below zero.
    if (it == state.outstanding.end())
        return TIMERR_NOCANDO;
    if (--it->second == 0)
        state.outstanding.erase(it);
    return TIMERR_NOERROR;
}

namespace qxwin
{
unsigned outstandingTimerPeriods(UINT period)
{
    tPeriods& state = periods();
    std::lock_guard guard(state.lock);
    const auto it = state.outstanding.find(period);
    return it == state.outstanding.end() ? 0 : it->second;
}
} // namespace qxwin
