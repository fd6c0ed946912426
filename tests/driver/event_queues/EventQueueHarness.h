// A device built on the driver's Device base that keeps its open handles in the protocol
// device's handle list, exactly where the protocol device hooks it in (request and file-object
// contexts, file create and cleanup, the per-handle codes, suspend, restart and hardware
// release), and a fixture in which a user process reads events through the port while the
// test plays the device's control-in reader on the virtual clock.
#pragma once

#include "Device.h"
#include "Driver.h"
#include "PoolObject.h"
#include "vemba/OpenHandleList.h"

#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/Port.h>

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace events
{

// {7A41C0D2-9E83-4B65-8F1A-2C3D4E5F6071}
inline constexpr GUID EVENT_TEST_INTERFACE = {
    0x7A41C0D2, 0x9E83, 0x4B65, {0x8F, 0x1A, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71}};

class EventTestDevice : public Device
{
public:
    NTSTATUS init(PWDFDEVICE_INIT deviceInit) override;
    NTSTATUS releaseHardware(WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) override;
    void setupRequestAttributes(WDF_OBJECT_ATTRIBUTES& attributes) override;
    void setupFileObjectAttributes(WDF_OBJECT_ATTRIBUTES& attributes) override;
    void ioDeviceControl(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength,
                         ULONG ioControlCode) override;
    GUID getDeviceInterfaceGUID() override { return EVENT_TEST_INTERFACE; }
    void fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject) override;
    void fileCleanup(WDFFILEOBJECT fileObject) override;
    NTSTATUS selfManagedIoSuspend() override;
    NTSTATUS selfManagedIoRestart() override;

    // As the control-in reader does with one message (id byte, then payload) at dispatch
    // level: stamps it with the performance counter and hands it to every open handle while
    // the device is ready. Returns the stamp.
    ULONGLONG onMessage(const std::vector<UCHAR>& message, ULONG value);

    // The protocol device is ready once D0 entry has read the device's features; this device
    // is ready at D0 entry, and a test may hold that back as a device that has not answered.
    void setReady(bool ready) { m_bReady = ready ? 1 : 0; }

private:
    volatile UCHAR m_bReady = 0;
    Vemba::OpenHandleList m_handles;
};

class EventTestDriver : public Driver
{
public:
    Device* createDevice() override { return new EventTestDevice(); }
};

NTSTATUS eventDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

using File = std::shared_ptr<km::DeviceFile>;

// One event read sent by the process, with the buffer it reads into.
struct Read
{
    bool timestamped = false;
    std::vector<uint8_t> buffer;
    std::shared_ptr<km::PendingIo> io;

    bool done() const { return io->done(); }
    NTSTATUS status() const { return io->result().status; }
    // The bytes the driver returned.
    std::vector<uint8_t> returned() const;
};

// An event as the device sends it: id and payload, and the value events with
// EVENT_ID_WITH_VALUE carry.
struct DeviceEvent
{
    uint8_t id = 3;
    std::vector<uint8_t> payload;
    uint32_t value = 0;
};

// What a read of the event must return, written from the record layouts: the optional
// tEventHeader (tag, size, arrival time), the id, the value of an event that carries one, the
// payload; cut to the reader's buffer.
std::vector<uint8_t> expectedReadBytes(const DeviceEvent& event, ULONGLONG arrival,
                                       bool timestamped, size_t bufferLength);

class EventQueueTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    km::VirtualScheduler& clock() { return m_kernel.clock(); }
    km::DeviceNode& node() { return *m_node; }
    EventTestDevice& device();

    File open();
    NTSTATUS setDepth(const File& file, uint32_t depth);
    NTSTATUS sendDepthInput(const File& file, const std::vector<uint8_t>& input);
    NTSTATUS abortReads(const File& file);
    // Sends a read and lets the driver take it.
    std::shared_ptr<Read> startRead(const File& file, bool timestamped = false,
                                    ULONG bufferLength = 64);
    // The device sends the event now; returns its arrival stamp.
    ULONGLONG deliver(const DeviceEvent& event);
    // Event id 3 whose one-byte payload is the number n, to tell events apart.
    ULONGLONG deliverNumbered(uint8_t n) { return deliver(DeviceEvent{3, {n}, 0}); }
    // Blocks of the driver's pool tag in use.
    uint64_t driverPoolBlocks() const;

private:
    km::VirtualKernel m_kernel;
    std::unique_ptr<km::LoadedDriver> m_driver;
    std::unique_ptr<km::DeviceNode> m_node;
    std::unique_ptr<km::UserProcess> m_process;
};

} // namespace events
