/*
 * Reads the device's descriptors over its default pipe, makes one interface object per parsed
 * interface, and handles configuration selection and string queries. enumerate must succeed before
 * anything else, as the other methods work from the parsed configuration and the interface list it
 * fills. Selecting a configuration deletes the interface's pipes, sends SET_CONFIGURATION, then
 * has the interface create the pipes of its setting 0. Framework transfers go through
 * sendFrameworkControl; queryString instead sends on the driver's request, or on one of its own,
 * with the driver's send options.
 */
#include "FxUsbDevice.h"

#include "FxUsbInterface.h"

#include <km/fx/FxRequest.h>

#include <array>
#include <cstring>

namespace km::fx
{

namespace
{
// Standard request to the device; bit 7 set marks device-to-host, which fillControlTransfer turns
// into an IN transfer.
constexpr uint8_t STANDARD_DEVICE_IN = 0x80;
// Standard request to the device, host-to-device, so no data stage is read back.
constexpr uint8_t STANDARD_DEVICE_OUT = 0x00;
// A string descriptor's length is one byte, so 255 bytes hold any of them; the setup packet asks
// for exactly this many.
constexpr size_t STRING_DESCRIPTOR_ROOM = 255;
} // namespace

FxUsbDevice::FxUsbDevice(std::shared_ptr<UsbBus> bus)
    : FxUsbTarget(ObjectKind::UsbDevice, std::move(bus))
{
}

FxUsbDevice::~FxUsbDevice() = default;

NTSTATUS FxUsbDevice::enumerate()
{
    // wValue carries the descriptor type in its high byte and index 0 in its low byte; the read
    // asks for exactly the descriptor's size.
    std::array<uint8_t, sizeof(USB_DEVICE_DESCRIPTOR)> device{};
    ULONG got = 0;
    NTSTATUS status = sendFrameworkControl(STANDARD_DEVICE_IN, USB_REQUEST_GET_DESCRIPTOR,
                                           USB_DEVICE_DESCRIPTOR_TYPE << 8, 0, device.data(),
                                           static_cast<uint16_t>(device.size()), &got);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // A short read, a wrong bLength or a wrong type is treated as bad data, so m_deviceDescriptor
    // is only written from a complete descriptor.
    if (got != device.size() || device[0] != device.size() ||
        device[1] != USB_DEVICE_DESCRIPTOR_TYPE)
    {
        return STATUS_DEVICE_DATA_ERROR;
    }
    std::memcpy(&m_deviceDescriptor, device.data(), device.size());

    // Only the configuration descriptor's header is read first, to learn wTotalLength; the second
    // read then fetches the whole block, interface and endpoint descriptors included.
    USB_CONFIGURATION_DESCRIPTOR head{};
    status =
        sendFrameworkControl(STANDARD_DEVICE_IN, USB_REQUEST_GET_DESCRIPTOR,
                             USB_CONFIGURATION_DESCRIPTOR_TYPE << 8, 0, &head, sizeof(head), &got);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // A wTotalLength smaller than the header itself could not contain it and is rejected before
    // any buffer is sized from it.
    if (got != sizeof(head) || head.bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE ||
        head.wTotalLength < sizeof(head))
    {
        return STATUS_DEVICE_DATA_ERROR;
    }
    std::vector<uint8_t> whole(head.wTotalLength);
    status = sendFrameworkControl(STANDARD_DEVICE_IN, USB_REQUEST_GET_DESCRIPTOR,
                                  USB_CONFIGURATION_DESCRIPTOR_TYPE << 8, 0, whole.data(),
                                  head.wTotalLength, &got);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    std::optional<QX::USB::tConfiguration> parsed;
    // If the device returns fewer bytes than wTotalLength on the second read, parsing is skipped
    // and the result is a data error.
    if (got == whole.size())
    {
        parsed = QX::USB::parseConfiguration(whole);
    }
    if (!parsed)
    {
        return STATUS_DEVICE_DATA_ERROR;
    }
    // The members change only after a successful parse, so a failed enumerate leaves the previous
    // descriptors in place.
    m_configuration = std::move(whole);
    m_parsed = std::move(*parsed);

    // Each interface is attached with the device as parent; on a failed attach the new object is
    // deleted and the interfaces already added stay in the list.
    for (const QX::USB::tInterface& description : m_parsed.interfaces)
    {
        auto* usbInterface = new FxUsbInterface(*this, description);
        status = usbInterface->attach(this, nullptr);
        if (!NT_SUCCESS(status))
        {
            delete usbInterface;
            return status;
        }
        // Only the list append is locked, because interfaceCount and interfaceAt read the list
        // under the same mutex from other threads.
        std::lock_guard lock(frameworkMutex());
        m_interfaces.push_back(usbInterface);
    }
    return STATUS_SUCCESS;
}

size_t FxUsbDevice::interfaceCount() const
{
    std::lock_guard lock(frameworkMutex());
    return m_interfaces.size();
}

FxUsbInterface* FxUsbDevice::interfaceAt(size_t index) const
{
    std::lock_guard lock(frameworkMutex());
    return index < m_interfaces.size() ? m_interfaces[index] : nullptr;
}

NTSTATUS FxUsbDevice::selectConfiguration(PWDF_OBJECT_ATTRIBUTES pipeAttributes,
                                          PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params)
{
    // A missing structure or one of another size is refused before its Type is read.
    if (params == nullptr || params->Size != sizeof(*params))
    {
        return STATUS_INFO_LENGTH_MISMATCH;
    }
    if (params->Type == WdfUsbTargetDeviceSelectConfigTypeDeconfig)
    {
        return deconfigure();
    }
    if (params->Type != WdfUsbTargetDeviceSelectConfigTypeSingleInterface)
    {
        return STATUS_NOT_SUPPORTED;
    }
    // Only a configuration with exactly one interface can be selected this way; zero or several
    // interfaces give an invalid parameter.
    if (interfaceCount() != 1)
    {
        return STATUS_INVALID_PARAMETER;
    }
    FxUsbInterface* usbInterface = interfaceAt(0);
    // The old pipes are deleted before SET_CONFIGURATION, so none outlives the configuration it
    // belongs to; if the transfer fails, the interface is left with no pipes.
    usbInterface->deletePipes();
    // The parsed configuration's value goes in wValue; no data stage, so no buffer or length.
    NTSTATUS status = sendFrameworkControl(STANDARD_DEVICE_OUT, USB_REQUEST_SET_CONFIGURATION,
                                           m_parsed.value, 0, nullptr, 0, nullptr);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // configure creates the pipes of the interface's setting 0 without sending SET_INTERFACE,
    // since a new configuration starts in that setting.
    status = usbInterface->configure(pipeAttributes);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    params->Types.SingleInterface.ConfiguredUsbInterface =
        static_cast<WDFUSBINTERFACE>(usbInterface->handle());
    params->Types.SingleInterface.NumberConfiguredPipes =
        static_cast<UCHAR>(usbInterface->pipeCount());
    return STATUS_SUCCESS;
}

NTSTATUS FxUsbDevice::deconfigure()
{
    // The count is read again on each pass, each time under the framework mutex.
    for (size_t i = 0; i < interfaceCount(); ++i)
    {
        interfaceAt(i)->deletePipes();
    }
    // SET_CONFIGURATION with value 0 returns the device to its unconfigured state.
    return sendFrameworkControl(STANDARD_DEVICE_OUT, USB_REQUEST_SET_CONFIGURATION, 0, 0, nullptr,
                                0, nullptr);
}

NTSTATUS FxUsbDevice::queryString(WDFREQUEST request, PWDF_REQUEST_SEND_OPTIONS options,
                                  PUSHORT string, PUSHORT numCharacters, UCHAR stringIndex,
                                  USHORT languageId)
{
    // numCharacters is required in both modes; string may be null to ask only for the length.
    if (numCharacters == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    std::array<uint8_t, STRING_DESCRIPTOR_ROOM> descriptor{};
    // wValue holds the index in its low byte and the string type in its high byte; wIndex holds
    // the language ID, low byte first; wLength is 255.
    const uint8_t setup[8] = {STANDARD_DEVICE_IN,
                              USB_REQUEST_GET_DESCRIPTOR,
                              stringIndex,
                              USB_STRING_DESCRIPTOR_TYPE,
                              static_cast<uint8_t>(languageId),
                              static_cast<uint8_t>(languageId >> 8),
                              static_cast<uint8_t>(descriptor.size()),
                              0};
    ULONG got = 0;
    // With a null request the target makes and deletes its own; with the driver's options only
    // their timeout and ignore-target-state flags are kept.
    NTSTATUS status = sendSynchronously(
        request, options, 0,
        [&](FxRequest& r)
        {
            return formatRequest(
                &r, WdfUsbRequestTypeDeviceString, nullptr, 0,
                [&](UsbRequestRecord& record) {
                    fillControlTransfer(record.ownUrb, setup, descriptor.data(), descriptor.size());
                },
                "WdfUsbTargetDeviceQueryString");
        },
        [&](const UsbRequestRecord& record)
        { got = record.ownUrb.UrbControlTransfer.TransferBufferLength; },
        "WdfUsbTargetDeviceQueryString");
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // A string descriptor: its length, its type, then UTF-16 code units.
    if (got < 2 || descriptor[1] != USB_STRING_DESCRIPTOR_TYPE || descriptor[0] < 2 ||
        descriptor[0] > got)
    {
        // Fewer than two bytes, a wrong type, a bLength under 2, or a bLength larger than what
        // arrived are all rejected.
        return STATUS_DEVICE_DATA_ERROR;
    }
    // The count drops the two header bytes and halves the rest; bLength 10 gives 4 code units, and
    // an odd bLength 9 gives 3, the last byte being dropped.
    const USHORT available = static_cast<USHORT>((descriptor[0] - 2) / 2);
    if (string == nullptr)
    {
        *numCharacters = available;
        return STATUS_SUCCESS;
    }
    // On input *numCharacters is the caller's room in code units; on output it is the descriptor's
    // full count.
    const USHORT room = *numCharacters;
    const USHORT copied = std::min(room, available);
    for (USHORT i = 0; i < copied; ++i)
    {
        // Each code unit is built little-endian from the two bytes after the header.
        string[i] = static_cast<USHORT>(descriptor[2 + 2 * i] | (descriptor[3 + 2 * i] << 8));
    }
    *numCharacters = available;
    // A truncated copy is reported: with room 3 and 4 available, 3 units are copied,
    // *numCharacters becomes 4 and the result is STATUS_BUFFER_OVERFLOW.
    return copied < available ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

} // namespace km::fx
