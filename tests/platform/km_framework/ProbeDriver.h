// A small driver written against the framework, used to watch the framework from outside:
// every callback leaves a line in the trace, and tests steer what the driver does.
#pragma once

#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/Port.h>
#include <km/Wdf.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// The probe's request context: the code the request came with.
struct ProbeRequestContext
{
    ULONG tag;
};

namespace probe
{

// {6E1A2B30-0C4D-4B8E-9F10-112233445566}
inline constexpr GUID INTERFACE_GUID = {
    0x6E1A2B30, 0x0C4D, 0x4B8E, {0x9F, 0x10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

constexpr ULONG code(ULONG function)
{
    return CTL_CODE(0x8000, function, METHOD_BUFFERED, FILE_ANY_ACCESS);
}
// Echoes the input: copies it to the output, Information = input length (at most the output).
inline constexpr ULONG ECHO = code(0x900);
// Forwarded to the manual queue, where it waits.
inline constexpr ULONG PARK = code(0x901);
// Kept by the driver (not completed) until the test completes it.
inline constexpr ULONG HOLD = code(0x902);
// Fails with STATUS_UNSUCCESSFUL and Information 4.
inline constexpr ULONG FAIL = code(0x903);
// Marked cancelable and kept.
inline constexpr ULONG CANCELABLE = code(0x904);

struct State
{
    std::vector<std::string> trace;
    // A callback named here returns this status instead of success.
    std::map<std::string, NTSTATUS> failures;
    bool createDefaultQueue = true;
    bool ioStopCallback = true;
    // What EvtIoStop does: "complete" (STATUS_CANCELLED), "ack" (keep), "requeue", "nothing".
    std::string onStop = "ack";
    // What the create callback does: complete with this status.
    NTSTATUS createStatus = STATUS_SUCCESS;
    bool refuseNamedFiles = false;

    WDFDRIVER driver = nullptr;
    WDFDEVICE device = nullptr;
    WDFQUEUE defaultQueue = nullptr;
    WDFQUEUE manualQueue = nullptr;
    std::vector<WDFREQUEST> held;
    std::u16string lastFileName;
    bool lastFrom32Bit = false;

    std::function<void(WDFREQUEST, size_t, size_t, ULONG)> onIoctl;

    void record(const std::string& line) { trace.push_back(line); }
    std::vector<std::string> take()
    {
        std::vector<std::string> result;
        result.swap(trace);
        return result;
    }
};

State& state();
void reset();

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

// A fresh kernel with the probe driver loaded and its device plugged in (and started unless
// asked otherwise); the process goes first at the end, then the device, then the driver.
struct Fixture
{
    km::VirtualKernel kernel;
    std::unique_ptr<km::LoadedDriver> driver;
    std::unique_ptr<km::DeviceNode> node;
    km::UserProcess process;

    explicit Fixture(bool start = true);
    std::shared_ptr<km::DeviceFile> open(const std::u16string& suffix = u"");
    std::u16string path() const;
};

} // namespace probe
