// The host's main thread while it plays: it keeps the thread's messages flowing (the driver's
// device notifications arrive through them), prints what the driver reports, re-creates the
// buffers when the driver asks for it (and loads the driver again when that fails, as after
// the device was unplugged), notices when buffer switches stop, and ends at the set time,
// when the signal has been played out, or when interrupted. Buffer switches that stopped for
// good (the device gone and not back within kGiveUp, also when the set time comes meanwhile) end
// playing as a failure. With the settings dialog open, the same work runs from the dialog's loop.
#pragma once

#include "DriverSession.h"
#include "HostCallbacks.h"
#include "SettingsPanel.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace asiohost
{
struct tPlayOptions
{
    // Playing time from the first buffer switch of the source's buffers; 0 plays until the
    // source is finished and the last of it has had time to reach the device.
    double seconds = 0;
    std::vector<LONG> outputs; // channel n of the source plays on outputs[n]
    SignalSource* source = nullptr;
    // Set: the driver's settings dialog opens once buffer switches are under way, and playing
    // ends when it closes; at the set time (or once the source is played out) the host closes
    // it.
    SettingsPanel* panel = nullptr;
    // Set when the host switched the driver's rate for the source. The driver asks for a reset
    // for that switch soon after the buffers exist, and a reset once the source has begun would
    // cut a gap into it: the first buffers play silence until that reset comes (or until a
    // while without one), and the source starts in the buffers made after it.
    bool awaitRateReset = false;
};

struct tPlaySegment
{
    double sampleRate = 0;
    LONG frames = 0;
    std::uint64_t periods = 0;
};

struct tPlayReport
{
    std::vector<tPlaySegment> segments; // one per start of streaming
    std::uint64_t periods = 0;
    std::uint64_t latePeriods = 0; // see SwitchTiming.h
    tNotificationCounts counts;
    bool failed = false; // the driver could not play (again), or stopped playing for good
    std::string error;
};

// Plays through an open session until the end; interrupted ends it early.
tPlayReport play(DriverSession& session, const tPlayOptions& options,
                 const std::atomic<bool>& interrupted);

// The report's lines as the host prints them at the end.
std::vector<std::string> summaryLines(const tPlayReport& report);
} // namespace asiohost
