// Reads the driver's counters (DriverCounts.h) through a handle of the host's own on the device's
// audio interface, as the control panel does. A client may clear them, and every plug-in is a new
// device whose counters start from zero: the host reads them now and then, and before the device
// goes, and adds up what each counter grew by.
#pragma once

#include "DriverCounts.h"

#include <km/Port.h>
#include <km/UserProcess.h>

#include <qorx4/ControlRecords.h>

#include <memory>
#include <string>
#include <vector>

class DriverCounters
{
public:
    DriverCounters();
    ~DriverCounters();
    DriverCounters(const DriverCounters&) = delete;
    DriverCounters& operator=(const DriverCounters&) = delete;

    // Reads the counters through the audio interface among interfacePaths (the handle is opened
    // on the first reading of a device); nothing happens when there is none.
    void read(const std::vector<std::u16string>& interfacePaths);
    // Closes the handle, before its device goes; the next reading is of a new device.
    void release();

    const tDriverCounts& counts() const { return m_counts; }

private:
    bool open(const std::vector<std::u16string>& interfacePaths);

    std::unique_ptr<km::UserProcess> m_process;
    std::shared_ptr<km::DeviceFile> m_file;
    tDriverStatus m_last{};  // the device's counters at the last reading
    tDriverStatus m_reply{}; // where the driver answers; kept while a request may be under way
    tDriverCounts m_counts;
};
