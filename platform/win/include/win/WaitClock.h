// The clock of time-outs in WaitForSingleObject and WaitForMultipleObjects.
//
// By default waits sleep on the monotonic clock. When a driver runs in this process on a virtual
// clock, its transport installs a wait clock instead: a waiting thread then lets virtual time pass
// (running what falls due meanwhile) until one of its objects is signalled or its time-out has
// passed in virtual time, so a 500 ms time-out is 500 ms of the driver's clock.
//
// Plain C++ types only, so that a transport can include it beside the headers of its driver side.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace qxwin
{
class WaitClock
{
public:
    virtual ~WaitClock() = default;

    // The time now, in 100 ns units.
    virtual std::int64_t now() = 0;
    // Lets a little time pass for a waiting thread, never beyond deadline (a time of now()).
    // Returns false when time cannot move for this wait (the clock has stopped); the wait then
    // blocks on the real clock until an object is signalled.
    virtual bool advance(std::optional<std::int64_t> deadline) = 0;
};

// Installs a clock for every wait of the process (null: the monotonic clock again) and returns
// the previous one. Waits that are already running keep the clock they started with.
std::shared_ptr<WaitClock> setWaitClock(std::shared_ptr<WaitClock> clock);
std::shared_ptr<WaitClock> currentWaitClock();
} // namespace qxwin
