// Reads the driver's counters (DriverCounts.h) through a handle of the host's own on the device's
// audio interface, as the control panel does, and adds up what each counter grew by. Every
// plug-in is a new device whose counters start from zero, and the driver clears them when a
// client asks it to or changes the rate or the buffer: the host reads them now and then, before
// the device goes, and just before and after each request of a client that may clear them, so
// that nothing counted is lost to a clear.
#pragma once

#include "DriverCounts.h"

#include <km/Port.h>
#include <km/UserProcess.h>

#include <qorx4/ControlRecords.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DriverCounters
{
public:
    // Sends a client's request to the driver: the request, under way or done.
    using tSend = std::function<std::shared_ptr<km::PendingIo>()>;

    DriverCounters();
    ~DriverCounters();
    DriverCounters(const DriverCounters&) = delete;
    DriverCounters& operator=(const DriverCounters&) = delete;

    // Whether the driver may clear its counters on a request with this code.
    static bool mayClear(std::uint32_t ioControlCode);

    // Reads the counters through the audio interface among interfacePaths (the handle is opened
    // when none is open); nothing happens when there is none.
    void read(const std::vector<std::u16string>& interfacePaths);
    // Sends a request that may clear the counters between two readings through the handle
    // open now, waiting a while for it to complete, so that what was counted up to it is
    // added and the counters it cleared are counted from zero after it. Any thread.
    std::shared_ptr<km::PendingIo> readAround(const tSend& send);
    // Closes the handle, before its device goes; the next reading is of a new device.
    void release();

    tDriverCounts counts() const;

private:
    bool open(const std::vector<std::u16string>& interfacePaths);
    // A reading through the open handle; the lock is held.
    void readOpen();
    void closeHandle();

    mutable std::mutex m_lock; // the main loop and client connections read
    std::unique_ptr<km::UserProcess> m_process;
    std::shared_ptr<km::DeviceFile> m_file;
    tDriverStatus m_last{};  // the device's counters at the last reading
    tDriverStatus m_reply{}; // where the driver answers; kept while a request may be under way
    tDriverCounts m_counts;
};
