#pragma once
// What the host controller sees of a plugged device: its descriptors and its endpoints. The
// controller answers the standard requests itself from the descriptors; everything else reaches
// the model. The controller calls the model with its own lock held, so a model never calls back
// into the controller.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace QX::USB
{

struct tSetupPacket
{
    uint8_t requestType = 0; // bmRequestType
    uint8_t request = 0;     // bRequest
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0; // wLength

    bool isIn() const { return (requestType & 0x80) != 0; }
    uint8_t type() const { return (requestType >> 5) & 3; }  // 0 standard, 1 class, 2 vendor
    uint8_t recipient() const { return requestType & 0x1F; } // 0 device, 1 interface, 2 endpoint
};

struct tControlResult
{
    bool stall = false;
    uint32_t length = 0; // in: bytes written into the data stage; out: bytes taken
};

class DeviceModel
{
public:
    virtual ~DeviceModel() = default;

    // A whole descriptor (a configuration with everything that follows it), or empty when the
    // device has none of that type and index.
    virtual std::vector<uint8_t> descriptor(uint8_t type, uint8_t index,
                                            uint16_t languageId) const = 0;

    // Class and vendor requests, and standard requests to an interface or endpoint the controller
    // does not answer itself. For an in request, data is the room for the data stage.
    virtual tControlResult controlRequest(const tSetupPacket& setup, std::span<uint8_t> data) = 0;

    virtual void configurationSelected(uint8_t value) {}
    virtual void interfaceSelected(uint8_t interfaceNumber, uint8_t alternateSetting) {}
    virtual void endpointReset(uint8_t endpointAddress) {}

    // One bulk out transfer; false stalls the endpoint.
    virtual bool bulkOut(uint8_t endpointAddress, std::span<const uint8_t> message) = 0;
    // Takes the next message of a bulk in endpoint into buffer and returns its whole length
    // (more than buffer.size() is an overrun); nothing when the endpoint has no message.
    virtual std::optional<uint32_t> bulkIn(uint8_t endpointAddress, std::span<uint8_t> buffer) = 0;
    // The first microframe at which bulkIn of the endpoint will have a message, so that a posted
    // read need not be tried before it; nothing while the device holds no message (one that a
    // transfer makes is found when the bus runs that transfer). The default, 0, is a device that
    // cannot tell: its reads are tried in every microframe.
    virtual std::optional<uint64_t> nextBulkInMicroframe(uint8_t endpointAddress) const
    {
        return 0;
    }

    // Called at the start of every microframe while the device is plugged in, before any transfer
    // of that microframe. Microframes are counted from the controller's start.
    virtual void startMicroframe(uint64_t microframe) = 0;
    // The in transaction of an isochronous endpoint in the current microframe: fills buffer and
    // returns the bytes the device sends (more than buffer.size() is babble).
    virtual uint32_t isoIn(uint8_t endpointAddress, uint64_t microframe,
                           std::span<uint8_t> buffer) = 0;
    virtual void isoOut(uint8_t endpointAddress, uint64_t microframe,
                        std::span<const uint8_t> data) = 0;
};

} // namespace QX::USB
