// The framework's USB device calls.
#include "FxUsbDevice.h"
#include "FxUsbInterface.h"

#include <km/fx/FxDevice.h>
#include <km/fx/FxRequest.h>

#include <cstring>

using namespace km;
using namespace km::fx;

namespace
{

// Resolves a handle to the framework's USB device object. Each call below that gets null answers
// with STATUS_INVALID_HANDLE, a null handle, zero, or by writing nothing, depending on its return
// type.
FxUsbDevice* usbDeviceOf(WDFUSBDEVICE usbDevice, const char* routine)
{
    return resolve<FxUsbDevice>(usbDevice, routine);
}

} // namespace

// Builds the USB target for a framework device, then reads the device's descriptors through
// enumerate. Only the framework device's own bus resource is used, so a device that is not on a
// USB bus cannot get one.
NTSTATUS WdfUsbTargetDeviceCreate(WDFDEVICE device, PWDF_OBJECT_ATTRIBUTES attributes,
                                  WDFUSBDEVICE* usbDevice)
{
    constexpr const char* routine = "WdfUsbTargetDeviceCreate";
    // The output handle is cleared right after this check, so every later failure leaves the
    // driver holding null rather than a stale value.
    if (usbDevice == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    *usbDevice = nullptr;
    FxDevice* owner = resolve<FxDevice>(device, routine);
    if (owner == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    // The handle is checked before the level, so a bad handle reports STATUS_INVALID_HANDLE even
    // when the level is also wrong.
    if (!detail::checkIrqlAtMost(PASSIVE_LEVEL, routine))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    std::shared_ptr<UsbBus> bus = owner->resource<UsbBus>();
    if (!bus)
    {
        return STATUS_INVALID_DEVICE_REQUEST; // not a device on a USB bus
    }
    // A bus whose controller reports no connection fails here, before any object is built.
    if (!bus->controller().isConnected())
    {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    // The framework device is always the parent.
    WDF_OBJECT_ATTRIBUTES own;
    // The driver's attributes are copied, not edited in place. With null attributes, attach gets
    // null.
    if (attributes != nullptr)
    {
        own = *attributes;
        own.ParentObject = nullptr;
    }
    auto* target = new FxUsbDevice(bus);
    NTSTATUS status = target->attach(owner, attributes != nullptr ? &own : nullptr);
    if (!NT_SUCCESS(status))
    {
        // Attach failed, so the object is not yet in the framework's object tree and a plain
        // delete frees it.
        delete target;
        return status;
    }
    status = target->enumerate();
    if (!NT_SUCCESS(status))
    {
        // After a successful attach the object is removed through deleteObject instead of delete,
        // so that attach is undone too.
        target->deleteObject();
        return status;
    }
    *usbDevice = static_cast<WDFUSBDEVICE>(target->handle());
    return STATUS_SUCCESS;
}

// The USB device object is itself the I/O target, so its own handle is returned under the other
// handle type.
WDFIOTARGET WdfUsbTargetDeviceGetIoTarget(WDFUSBDEVICE usbDevice)
{
    FxUsbDevice* target = usbDeviceOf(usbDevice, "WdfUsbTargetDeviceGetIoTarget");
    return target == nullptr ? nullptr : static_cast<WDFIOTARGET>(target->handle());
}

// With a bad handle or a null descriptor pointer, nothing is written.
VOID WdfUsbTargetDeviceGetDeviceDescriptor(WDFUSBDEVICE usbDevice,
                                           PUSB_DEVICE_DESCRIPTOR deviceDescriptor)
{
    FxUsbDevice* target = usbDeviceOf(usbDevice, "WdfUsbTargetDeviceGetDeviceDescriptor");
    if (target != nullptr && deviceDescriptor != nullptr)
    {
        *deviceDescriptor = target->deviceDescriptor();
    }
}

// A two-call size query. For a 34-byte descriptor set and a length of 18 (or a null buffer), the
// length becomes 34 and STATUS_BUFFER_TOO_SMALL is returned; a second call with room for 34 copies
// the bytes.
NTSTATUS WdfUsbTargetDeviceRetrieveConfigDescriptor(WDFUSBDEVICE usbDevice, PVOID configDescriptor,
                                                    PUSHORT configDescriptorLength)
{
    FxUsbDevice* target = usbDeviceOf(usbDevice, "WdfUsbTargetDeviceRetrieveConfigDescriptor");
    if (target == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    if (configDescriptorLength == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    const std::vector<uint8_t>& set = target->configurationDescriptor();
    const auto needed = static_cast<USHORT>(set.size());
    if (configDescriptor == nullptr || *configDescriptorLength < needed)
    {
        *configDescriptorLength = needed;
        return STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(configDescriptor, set.data(), needed);
    *configDescriptorLength = needed;
    return STATUS_SUCCESS;
}

// The driver's request and options go unchanged to the device object, which does the transfer and
// the length checks.
NTSTATUS WdfUsbTargetDeviceQueryString(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                       PWDF_REQUEST_SEND_OPTIONS requestOptions, PUSHORT string,
                                       PUSHORT numCharacters, UCHAR stringIndex, USHORT langId)
{
    FxUsbDevice* target = usbDeviceOf(usbDevice, "WdfUsbTargetDeviceQueryString");
    if (target == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    return target->queryString(request, requestOptions, string, numCharacters, stringIndex, langId);
}

// Checks the handle first, then the level, and only then hands the parameters to
// selectConfiguration.
NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE usbDevice,
                                        PWDF_OBJECT_ATTRIBUTES pipeAttributes,
                                        PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params)
{
    constexpr const char* routine = "WdfUsbTargetDeviceSelectConfig";
    FxUsbDevice* target = usbDeviceOf(usbDevice, routine);
    if (target == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    if (!detail::checkIrqlAtMost(PASSIVE_LEVEL, routine))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return target->selectConfiguration(pipeAttributes, params);
}

// Zero for a bad handle, the same as a device that has no interfaces.
UCHAR WdfUsbTargetDeviceGetNumInterfaces(WDFUSBDEVICE usbDevice)
{
    FxUsbDevice* target = usbDeviceOf(usbDevice, "WdfUsbTargetDeviceGetNumInterfaces");
    return target == nullptr ? 0 : static_cast<UCHAR>(target->interfaceCount());
}

// Null for a bad handle or when interfaceAt has nothing at that index.
WDFUSBINTERFACE WdfUsbTargetDeviceGetInterface(WDFUSBDEVICE usbDevice, UCHAR interfaceIndex)
{
    FxUsbDevice* target = usbDeviceOf(usbDevice, "WdfUsbTargetDeviceGetInterface");
    FxUsbInterface* usbInterface =
        target == nullptr ? nullptr : target->interfaceAt(interfaceIndex);
    return usbInterface == nullptr ? nullptr : static_cast<WDFUSBINTERFACE>(usbInterface->handle());
}

// Unlike the other device calls that check the level, this one allows DISPATCH_LEVEL, because it
// only reads the controller's frame counter.
NTSTATUS WdfUsbTargetDeviceRetrieveCurrentFrameNumber(WDFUSBDEVICE usbDevice,
                                                      PULONG currentFrameNumber)
{
    constexpr const char* routine = "WdfUsbTargetDeviceRetrieveCurrentFrameNumber";
    FxUsbDevice* target = usbDeviceOf(usbDevice, routine);
    if (target == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    if (currentFrameNumber == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (!detail::checkIrqlAtMost(DISPATCH_LEVEL, routine))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    uint32_t frame = 0;
    const int32_t status = target->controller().getCurrentFrameNumber(&frame);
    // The output is written only on success; on failure the controller's status is returned and
    // the driver's value is left untouched.
    if (NT_SUCCESS(status))
    {
        *currentFrameNumber = frame;
    }
    return status;
}

// The format step points the record at the driver's own URB, with no memory object and offset 0.
// There is no collect step, because results land in the driver's URB itself.
NTSTATUS WdfUsbTargetDeviceSendUrbSynchronously(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                                PWDF_REQUEST_SEND_OPTIONS requestOptions, PURB urb)
{
    constexpr const char* routine = "WdfUsbTargetDeviceSendUrbSynchronously";
    FxUsbDevice* target = usbDeviceOf(usbDevice, routine);
    if (target == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    if (urb == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    return target->sendSynchronously(
        request, requestOptions, 0,
        [&](FxRequest& r)
        {
            return target->formatRequest(
                &r, WdfUsbRequestTypeDeviceUrb, nullptr, 0,
                [&](UsbRequestRecord& record) { record.urb = urb; }, routine);
        },
        nullptr, routine);
}

// Sends a control transfer on the default pipe and waits for it. The data stage is the buffer that
// the memory descriptor names.
NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(
    WDFUSBDEVICE usbDevice, WDFREQUEST request, PWDF_REQUEST_SEND_OPTIONS requestOptions,
    PWDF_USB_CONTROL_SETUP_PACKET setupPacket, PWDF_MEMORY_DESCRIPTOR memoryDescriptor,
    PULONG bytesTransferred)
{
    constexpr const char* routine = "WdfUsbTargetDeviceSendControlTransferSynchronously";
    // Set to zero before any check, so every early return reports zero bytes.
    if (bytesTransferred != nullptr)
    {
        *bytesTransferred = 0;
    }
    FxUsbDevice* target = usbDeviceOf(usbDevice, routine);
    if (target == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    if (setupPacket == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    uint8_t* buffer = nullptr;
    size_t length = 0;
    WDFMEMORY memory = nullptr;
    size_t start = 0;
    NTSTATUS status = describedBuffer(memoryDescriptor, buffer, length, memory, start, routine);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // The setup packet holds the length in a 16-bit field, so anything above 65535 bytes cannot be
    // described.
    if (length > 0xFFFF)
    {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    // The data stage is as long as the buffer.
    uint8_t setup[8];
    std::memcpy(setup, setupPacket->Generic.Bytes, 8);
    // Little-endian wLength. A 300-byte buffer (0x012C) puts 0x2C in byte 6 and 0x01 in byte 7.
    setup[6] = static_cast<uint8_t>(length);
    setup[7] = static_cast<uint8_t>(length >> 8);
    return target->sendSynchronously(
        request, requestOptions, 0,
        [&](FxRequest& r)
        {
            return target->formatRequest(
                &r, WdfUsbRequestTypeDeviceControlTransfer, memory, start,
                [&](UsbRequestRecord& record) {
                    // The framework builds the transfer in the record's own URB. memory and start
                    // stay in the record alongside it.
                    fillControlTransfer(record.ownUrb, setup, buffer,
                                        static_cast<uint32_t>(length));
                },
                routine);
        },
        [&](const UsbRequestRecord& record)
        {
            // Runs after completion, so the count is what the controller actually moved, which can
            // be less than length.
            if (bytesTransferred != nullptr)
            {
                *bytesTransferred = record.ownUrb.UrbControlTransfer.TransferBufferLength;
            }
        },
        routine);
}

// Only formats the request; the driver sends it later. urbInMemory first checks that a whole URB
// fits in the window, and the record then points into the driver's memory object at start.
NTSTATUS WdfUsbTargetDeviceFormatRequestForUrb(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                               WDFMEMORY urbMemory,
                                               PWDFMEMORY_OFFSET urbMemoryOffset)
{
    constexpr const char* routine = "WdfUsbTargetDeviceFormatRequestForUrb";
    FxUsbDevice* target = usbDeviceOf(usbDevice, routine);
    FxRequest* object = resolve<FxRequest>(request, routine);
    if (target == nullptr || object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    URB* urb = nullptr;
    size_t start = 0;
    NTSTATUS status = urbInMemory(urbMemory, urbMemoryOffset, urb, start, routine);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    return target->formatRequest(
        object, WdfUsbRequestTypeDeviceUrb, urbMemory, start,
        [&](UsbRequestRecord& record) { record.urb = urb; }, routine);
}
