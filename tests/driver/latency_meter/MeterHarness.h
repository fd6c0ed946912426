// A device of the driver's Device base that exposes an interface, so that a user process can
// send it the latency meter's codes, and a fixture that drives the meter on the virtual clock.
#pragma once

#include "Device.h"
#include "Driver.h"

#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/Port.h>
#include <km/TimerResolution.h>

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace meter
{

// {5C2E8A61-3B7D-4F90-A1C4-6D8E9F0A1B2C}
inline constexpr GUID METER_TEST_INTERFACE = {
    0x5C2E8A61, 0x3B7D, 0x4F90, {0xA1, 0xC4, 0x6D, 0x8E, 0x9F, 0x0A, 0x1B, 0x2C}};

class MeterTestDevice : public Device
{
public:
    GUID getDeviceInterfaceGUID() override { return METER_TEST_INTERFACE; }
    // Unnamed opens only, as the driver's own devices accept them.
    void fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject) override;
};

class MeterTestDriver : public Driver
{
public:
    Device* createDevice() override { return new MeterTestDevice(); }
};

NTSTATUS meterDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

// What a READ gave back: the status, the byte count and the caller's whole buffer.
struct ReadResult
{
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR information = 0;
    std::vector<uint8_t> bytes;

    template <class T> T at(size_t offset) const
    {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }
    uint16_t version() const { return at<uint16_t>(0); }
    uint8_t running() const { return at<uint8_t>(2); }
    uint64_t overallMaxUs() const { return at<uint64_t>(4); }
    uint32_t count() const { return at<uint32_t>(28); }
    std::vector<uint64_t> entries() const;
};

class MeterTest : public ::testing::Test
{
protected:
    static constexpr LONGLONG MS = km::MILLISECOND_TIME;

    void SetUp() override;
    void TearDown() override;

    km::VirtualScheduler& clock() { return m_kernel.clock(); }
    km::DeviceNode& node() { return *m_node; }
    km::IoResult control(ULONG code, ULONG outputLength = 0);
    ReadResult read(ULONG outputLength);
    // Closes the process's handle, so that the device may be removed.
    void closeHandle() { m_file->close(); }

    // Runs the clock until it stands on a tick of the timer resolution in effect. The meter's
    // timer, re-armed for 500 us after every run, runs on every tick, so it has just run.
    void alignToTick();
    // Starts the meter on a millisecond tick and runs the clock to its first run, which opens
    // the first one-second window.
    void startOnTick();
    // From the run that opened a window: holds DPCs back for gapMs, so that one run comes
    // gapMs after the previous one (0: no hold), then runs the clock until the window has
    // closed and the next one has opened. With a 1 ms resolution a window closes on the first
    // run more than a second after it opened, and the next run opens the next.
    void lateRunThenNextWindow(ULONG gapMs);

private:
    km::VirtualKernel m_kernel;
    std::unique_ptr<km::LoadedDriver> m_driver;
    std::unique_ptr<km::DeviceNode> m_node;
    std::unique_ptr<km::UserProcess> m_process;
    std::shared_ptr<km::DeviceFile> m_file;
    LONGLONG m_windowOpened = 0;
};

} // namespace meter
