// Device transports: what stands behind CreateFileW on a device-interface path, DeviceIoControl,
// CancelIo and the SetupAPI enumeration of device interfaces.
//
// A transport serves the device interfaces of a driver that runs elsewhere: in this process on
// the kernel stand-in, or in a driver host reached over a socket. It lists the interfaces that
// are present, opens a path as a connection (one per open handle) and carries buffered control
// requests to the driver. Arrivals and removals of its interfaces are announced with
// announceDeviceInterface, which reaches the windows registered for device-change broadcasts.
//
// This header uses plain C++ types only, so that a transport can be written beside the
// headers of the side it talks to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qxwin
{
// A device-interface class identifier: the 16 bytes of the platform's GUID record.
using tInterfaceClass = std::array<std::uint8_t, 16>;

// NTSTATUS values a transport reports most often.
inline constexpr std::int32_t kStatusSuccess = 0;
inline constexpr std::int32_t kStatusCancelled = static_cast<std::int32_t>(0xC0000120u);
inline constexpr std::int32_t kStatusInvalidHandle = static_cast<std::int32_t>(0xC0000008u);
inline constexpr std::int32_t kStatusObjectNameNotFound = static_cast<std::int32_t>(0xC0000034u);
inline constexpr std::int32_t kStatusDeviceRemoved = static_cast<std::int32_t>(0xC00002B6u);

// Lets a thread that waits for a request read the driver's replies itself, instead of having
// another thread read them and wake it: one wake-up less per request. One thread reads at a
// time; the waits of the platform use it while they wait on an object a request will signal.
class ReplyPump
{
public:
    virtual ~ReplyPump() = default;

    // Takes the reading for the calling thread: false while another thread reads.
    virtual bool beginPumping() = 0;
    // What poll reports readable when a reply, or the hang-up, is waiting.
    virtual int pumpFd() const = 0;
    // Reads and handles every reply that waits, without blocking; false once nothing more can
    // come (the descriptor need not be polled any longer). Only between begin and end.
    virtual bool pump() = 0;
    // Gives the reading back.
    virtual void endPumping() = 0;
};

// One buffered control request, as the I/O manager hands it to a device: a single system buffer
// of the larger of the two lengths, preloaded with the input. The driver writes its reply into
// the same buffer.
class DeviceRequest
{
public:
    virtual ~DeviceRequest() = default;

    virtual std::uint32_t controlCode() const = 0;
    virtual std::uint32_t inputLength() const = 0;
    virtual std::uint32_t outputLength() const = 0;
    // max(inputLength, outputLength) bytes; stays valid until the request completes.
    virtual std::uint8_t* systemBuffer() = 0;

    // Ends the request with an NTSTATUS. Unless the status is an error, the first information
    // bytes of the system buffer are the reply. Only the first call counts.
    virtual void complete(std::int32_t status, std::uint64_t information) = 0;

    // Before the request goes out: whoever waits for it may read the replies through pump.
    virtual void attachReplyPump(const std::shared_ptr<ReplyPump>& pump) { (void)pump; }
};

// What a HID-class device tells about itself (the HidD_ and HidP_ calls read it).
struct tHidDeviceDescription
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
    // An empty string is a string the device does not have.
    std::u16string manufacturer;
    std::u16string product;
    std::u16string serialNumber;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::uint16_t inputReportByteLength = 0;
    std::uint16_t outputReportByteLength = 0;
    std::uint16_t featureReportByteLength = 0;
};

// One open handle of a device interface.
class DeviceConnection
{
public:
    virtual ~DeviceConnection() = default;

    // Hands a request to the driver; it completes now or later, on any thread.
    virtual void submit(const std::shared_ptr<DeviceRequest>& request) = 0;
    // Asks the driver to cancel a request it still holds; nothing when it has completed.
    virtual void cancel(const std::shared_ptr<DeviceRequest>& request) = 0;
    // The last handle went: the driver cleans the handle up (its waiting requests are
    // cancelled) and closes it once its last request has completed. Called once.
    virtual void close() = 0;

    // The description of a HID-class device; null for every other device.
    virtual const tHidDeviceDescription* hidDescription() const { return nullptr; }
};

class DeviceTransport
{
public:
    virtual ~DeviceTransport() = default;

    // Paths of the present interfaces of a class.
    virtual std::vector<std::u16string> interfacePaths(const tInterfaceClass& interfaceClass) = 0;
    // Opens an interface path: kStatusSuccess with a connection, kStatusObjectNameNotFound when
    // the transport serves no such path, or the status with which the driver refused the open.
    virtual std::int32_t open(const std::u16string& path,
                              std::shared_ptr<DeviceConnection>& connection) = 0;
};

// Transports are asked in the order they were added.
void addDeviceTransport(std::shared_ptr<DeviceTransport> transport);
void removeDeviceTransport(const std::shared_ptr<DeviceTransport>& transport);

// Event handles of this process that a request hands to a driver which resolves them itself:
// whether a handle names an event (and its reset mode), and setting it on the driver's behalf.
bool describeEvent(std::uintptr_t handle, bool& manualReset);
bool signalEvent(std::uintptr_t handle);

// Memory of this process that a request hands to such a driver: the region VirtualAlloc
// committed that holds address (its base, its size and whether it may be written), or false.
bool describeRegion(std::uintptr_t address, std::uintptr_t& base, std::size_t& size,
                    bool& writable);

// Broadcasts the arrival or removal of a device interface (WM_DEVICECHANGE with
// DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE and a device-interface record).
void announceDeviceInterface(bool removed, const tInterfaceClass& interfaceClass,
                             std::u16string_view path);
} // namespace qxwin
