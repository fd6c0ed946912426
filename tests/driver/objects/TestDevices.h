// Device classes built on the driver's Device base, as the later class layers build on it,
// and a driver that creates them: they let tests watch which slot each framework callback
// reaches, and when the device object is freed.
#pragma once

#include "Device.h"
#include "Driver.h"

#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/Port.h>

#include <functional>
#include <string>
#include <vector>

namespace objects
{

// {0B7F6D1E-5A44-4C2B-9E37-7C1D2E3F4A5B}
inline constexpr GUID TEST_INTERFACE = {
    0x0B7F6D1E, 0x5A44, 0x4C2B, {0x9E, 0x37, 0x7C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};

constexpr ULONG testCode(ULONG function)
{
    return CTL_CODE(0x8089, function, METHOD_BUFFERED, FILE_ANY_ACCESS);
}
// Parked in the device's manual queue.
inline constexpr ULONG PARK = testCode(0xF01);
// The handler waits (passive level) until the test's event is set, then completes.
inline constexpr ULONG WAIT_THEN_COMPLETE = testCode(0xF02);
// The caller hands over an event and a buffer (tHandover): the handler references the event,
// locks and maps the buffer, writes HANDOVER_MARK into its first word and signals the event.
inline constexpr ULONG HANDOVER = testCode(0xF03);
inline constexpr uint32_t HANDOVER_MARK = 0xC0FFEE;

struct tHandover
{
    uint64_t event;
    uint64_t address;
    uint64_t size;
};

struct Journal
{
    std::vector<std::string> lines;
    std::function<void(class RecordingDevice&)> onSuspend;
    void add(const std::string& line) { lines.push_back(line); }
    std::vector<std::string> take()
    {
        std::vector<std::string> result;
        result.swap(lines);
        return result;
    }
};
Journal& journal();

// Records every slot it reaches, exposes an interface, accepts only unnamed opens and parks
// one code in a manual queue.
class RecordingDevice : public Device
{
public:
    RecordingDevice();
    ~RecordingDevice() override;
    NTSTATUS init(PWDFDEVICE_INIT deviceInit) override;
    NTSTATUS prepareHardware(WDFCMRESLIST raw, WDFCMRESLIST translated) override;
    NTSTATUS releaseHardware(WDFCMRESLIST translated) override;
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) override;
    void ioDeviceControl(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength,
                         ULONG ioControlCode) override;
    GUID getDeviceInterfaceGUID() override { return TEST_INTERFACE; }
    void fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject) override;
    void fileCleanup(WDFFILEOBJECT fileObject) override;
    void fileClose(WDFFILEOBJECT fileObject) override;
    NTSTATUS selfManagedIoInit() override;
    NTSTATUS selfManagedIoSuspend() override;
    NTSTATUS selfManagedIoRestart() override;
    void selfManagedIoFlush() override;
    void selfManagedIoCleanup() override;

    // Set while the object is alive; slots check it.
    bool alive() const { return m_nMagic == ALIVE; }
    KEVENT m_handlerMayFinish;
    WDFQUEUE m_hParkQueue = nullptr;

private:
    void note(const std::string& slot);

    static constexpr ULONG ALIVE = 0xA11FE;
    ULONG m_nMagic = ALIVE;
};

// A driver whose device factory a test chooses.
class TestDriver : public Driver
{
public:
    static std::function<Device*()> factory;
    Device* createDevice() override { return factory ? factory() : nullptr; }
};

// The test driver's entry, shaped like DriverEntry.
NTSTATUS testDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

// A kernel with the test driver loaded and a recording device plugged in.
struct Fixture
{
    km::VirtualKernel kernel;
    std::unique_ptr<km::LoadedDriver> driver;
    std::unique_ptr<km::DeviceNode> node;
    km::UserProcess process;

    Fixture();
    std::u16string path() const;
    std::shared_ptr<km::DeviceFile> open();
};

} // namespace objects
