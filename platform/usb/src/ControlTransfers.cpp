// The default pipe: setup packets built from the request records, the standard requests the
// controller answers itself, and the rest handed to the device model.
#include "ControllerState.h"

#include <algorithm>
#include <cstring>

namespace QX::USB
{

using namespace detail;

// Returns false when the length cannot be carried: for a raw control transfer, a wLength above its
// buffer; for the others, a buffer over 0xFFFF bytes.
bool HostController::Impl::setupFor(URB* urb, tSetupPacket& setup)
{
    const uint16_t function = urb->UrbHeader.Function;
    auto lengthOf = [](uint32_t length, uint16_t& out)
    {
        if (length > 0xFFFF)
            return false;
        out = static_cast<uint16_t>(length);
        return true;
    };
    switch (function)
    {
    case URB_FUNCTION_CONTROL_TRANSFER:
    {
        // The eight raw setup bytes, two-byte fields little-endian.
        const uint8_t* s = urb->UrbControlTransfer.SetupPacket;
        setup.requestType = s[0];
        setup.request = s[1];
        setup.value = static_cast<uint16_t>(s[2] | (s[3] << 8));
        setup.index = static_cast<uint16_t>(s[4] | (s[5] << 8));
        setup.length = static_cast<uint16_t>(s[6] | (s[7] << 8));
        return setup.length <= urb->UrbControlTransfer.TransferBufferLength;
    }
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
    {
        const URB_CONTROL_DESCRIPTOR_REQUEST& d = urb->UrbControlDescriptorRequest;
        // Standard type, direction in, recipient device, interface or endpoint in the low bits.
        setup.requestType = function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE      ? 0x80
                            : function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE ? 0x81
                                                                                     : 0x82;
        setup.request = kRequestGetDescriptor;
        // Descriptor type in the high byte, index in the low: type 2, index 0 gives 0x0200.
        setup.value = static_cast<uint16_t>((d.DescriptorType << 8) | d.Index);
        setup.index = d.LanguageId;
        return lengthOf(d.TransferBufferLength, setup.length);
    }
    case URB_FUNCTION_GET_STATUS_FROM_DEVICE:
    {
        const URB_CONTROL_GET_STATUS_REQUEST& g = urb->UrbControlGetStatusRequest;
        setup.requestType = 0x80;
        setup.request = kRequestGetStatus;
        setup.value = 0;
        setup.index = g.Index;
        return lengthOf(g.TransferBufferLength, setup.length);
    }
    default:
    {
        const URB_CONTROL_VENDOR_OR_CLASS_REQUEST& v = urb->UrbControlVendorClassRequest;
        uint8_t type = 0;
        uint8_t recipient = 0;
        switch (function)
        {
        case URB_FUNCTION_CLASS_DEVICE:
            type = 1, recipient = 0;
            break;
        case URB_FUNCTION_CLASS_INTERFACE:
            type = 1, recipient = 1;
            break;
        case URB_FUNCTION_CLASS_ENDPOINT:
            type = 1, recipient = 2;
            break;
        case URB_FUNCTION_CLASS_OTHER:
            type = 1, recipient = 3;
            break;
        case URB_FUNCTION_VENDOR_DEVICE:
            type = 2, recipient = 0;
            break;
        case URB_FUNCTION_VENDOR_INTERFACE:
            type = 2, recipient = 1;
            break;
        case URB_FUNCTION_VENDOR_ENDPOINT:
            type = 2, recipient = 2;
            break;
        // Any function not named above is built as a vendor request to the other recipient.
        default:
            type = 2, recipient = 3;
            break;
        }
        const uint8_t direction = (v.TransferFlags & USBD_TRANSFER_DIRECTION_IN) ? 0x80 : 0;
        // bmRequestType packs direction in bit 7, type in bits 5-6 and recipient below: a class
        // interface request with the in flag gives 0x80 | 0x20 | 1 = 0xA1.
        setup.requestType =
            static_cast<uint8_t>(direction | (type << 5) | recipient | v.RequestTypeReservedBits);
        setup.request = v.Request;
        setup.value = v.Value;
        setup.index = v.Index;
        return lengthOf(v.TransferBufferLength, setup.length);
    }
    }
}

// Unknown requests to an interface or endpoint go to the model; unknown device requests and any
// other recipient stall.
tControlResult HostController::Impl::standardRequest(const tSetupPacket& s, std::span<uint8_t> data)
{
    const tControlResult stall{true, 0};
    // An empty answer stalls; otherwise it is cut to the room in data, so an 18-byte descriptor
    // read with wLength 8 returns 8 bytes.
    auto reply = [&](const std::vector<uint8_t>& bytes)
    {
        if (bytes.empty())
            return stall;
        const size_t n = std::min(bytes.size(), data.size());
        // A request without room has no buffer at all: nothing to copy into.
        if (n != 0)
            std::memcpy(data.data(), bytes.data(), n);
        return tControlResult{false, static_cast<uint32_t>(n)};
    };
    const uint8_t recipient = s.recipient();
    if (recipient == 0)
    {
        switch (s.request)
        {
        case kRequestGetStatus:
            return s.isIn() ? reply({0, 0}) : stall;
        case kRequestGetDescriptor:
        {
            if (!s.isIn())
                return stall;
            const uint8_t type = static_cast<uint8_t>(s.value >> 8);
            const uint8_t index = static_cast<uint8_t>(s.value & 0xFF);
            if (type == kDescriptorDevice)
                return index == 0 ? reply(deviceDescriptor) : stall;
            return reply(model->descriptor(type, index, s.index));
        }
        case kRequestGetConfiguration:
            return s.isIn() ? reply({configurationValue}) : stall;
        case kRequestSetConfiguration:
            // Must be an out request; only the low byte of wValue is the value.
            if (s.isIn() || !setConfiguration(static_cast<uint8_t>(s.value & 0xFF)))
                return stall;
            return {false, 0};
        default:
            return stall;
        }
    }
    if (recipient == 1)
    {
        const uint8_t number = static_cast<uint8_t>(s.index & 0xFF);
        // Known only while configured and listed in the configuration.
        const bool known = configurationValue != 0 && configuration.find(number);
        switch (s.request)
        {
        case kRequestGetStatus:
            return s.isIn() && known ? reply({0, 0}) : stall;
        case kRequestGetInterface:
            // Known implies setConfiguration recorded this interface, so the lookup reads an
            // existing entry.
            return s.isIn() && known ? reply({alternates[number]}) : stall;
        case kRequestSetInterface:
            if (s.isIn() || !setInterface(number, static_cast<uint8_t>(s.value & 0xFF)))
                return stall;
            return {false, 0};
        default:
            return model->controlRequest(s, data);
        }
    }
    if (recipient == 2)
    {
        // The endpoint address is the low byte of wIndex.
        Pipe* p = pipeForEndpoint(static_cast<uint8_t>(s.index & 0xFF));
        switch (s.request)
        {
        case kRequestGetStatus:
            // Bit 0 is set while the pipe is halted, as after a refused bulk out.
            return s.isIn() && p ? reply({static_cast<uint8_t>(p->halted ? 1 : 0), 0}) : stall;
        case kRequestClearFeature:
            if (!p || s.value != kFeatureEndpointHalt)
                return stall;
            // runBulk serves the pipe again once the halt is cleared, and the model resets its
            // endpoint.
            p->halted = false;
            model->endpointReset(p->endpoint.address);
            return {false, 0};
        default:
            return model->controlRequest(s, data);
        }
    }
    return stall;
}

// Only the front request runs per call, so the default pipe carries one transfer per microframe.
void HostController::Impl::runControl(Pipe& p)
{
    if (p.waiting.empty())
        return;
    Request* r = p.waiting.front();
    tSetupPacket setup;
    if (!setupFor(r->urb, setup))
    {
        complete(r, kIoInvalidParameter, USBD_STATUS_INVALID_PARAMETER, 0, true);
        return;
    }
    // With no buffer there is no data stage; otherwise the span is the smaller of wLength and the
    // request's length.
    std::span<uint8_t> data(r->data, r->data ? std::min<uint32_t>(setup.length, r->length) : 0);
    // Standard-type requests go through standardRequest, class and vendor ones straight to the
    // model.
    const tControlResult result =
        setup.type() == 0 ? standardRequest(setup, data) : model->controlRequest(setup, data);
    uint32_t* length = transferFields(r->urb).transferBufferLength;
    if (result.stall)
    {
        *length = 0;
        complete(r, kIoUnsuccessful, USBD_STATUS_STALL_PID, 0, true);
        return;
    }
    // The handler's count is clamped to the span, so the reported length never exceeds the buffer.
    const uint32_t moved = std::min<uint32_t>(result.length, static_cast<uint32_t>(data.size()));
    *length = moved;
    complete(r, kIoSuccess, USBD_STATUS_SUCCESS, moved, true);
}

} // namespace QX::USB
