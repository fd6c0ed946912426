// The device's static child and the query interfaces it offers to the drivers above a device.
#include "Device.h"

#include "Diagnostics.h"
#include "StringBase.h"

namespace
{

// One locale serves both for the child's device text and as its default locale, so the default
// lookup finds the text added below.
constexpr LCID CHILD_TEXT_LOCALE = 1033;

// Reference counting routines for interface records do nothing, since the record carries no
// context whose lifetime needs tracking.
VOID referenceNothing(PVOID) {}
VOID dereferenceNothing(PVOID) {}

// Counts characters up to the terminating zero; a null pointer counts as 0.
uint64_t lengthOf(PCWSTR text)
{
    uint64_t length = 0;
    while (text != nullptr && text[length] != 0)
    {
        ++length;
    }
    return length;
}

// A counted view of text (no copy).
UNICODE_STRING viewOf(PCWSTR text, uint64_t length)
{
    // Length and MaximumLength are in bytes and leave out the terminator, so "abc" gives 6 and 6;
    // a null text gives an empty view over a literal.
    UNICODE_STRING view;
    view.Buffer = const_cast<PWSTR>(text != nullptr ? text : u"");
    view.Length = static_cast<USHORT>(length * sizeof(WCHAR));
    view.MaximumLength = view.Length;
    return view;
}

UNICODE_STRING viewOf(PCWSTR text)
{
    return viewOf(text, lengthOf(text));
}

} // namespace

NTSTATUS Device::createChildDevice(PCWSTR enumerator, PCWSTR hardwareId, PCWSTR location,
                                   PCWSTR description, PCWSTR instance, WDFDEVICE* child)
{
    *child = nullptr;
    // Every child of this device reports the same internal bus with number 0, and this is set
    // before the child is created.
    PNP_BUS_INFORMATION busInformation;
    busInformation.BusTypeGuid = GUID_BUS_TYPE_INTERNAL;
    busInformation.LegacyBusType = PNPBus;
    busInformation.BusNumber = 0;
    WdfDeviceSetBusInformationForChildren(m_hDevice, &busInformation);

    // From here on, each failure before WdfDeviceCreate succeeds must free init itself, because
    // nothing else owns it yet.
    PWDFDEVICE_INIT init = WdfPdoInitAllocate(m_hDevice);
    if (init == nullptr)
    {
        reportDiagnostic("Device::createChildDevice: PdoInitAllocate() failed!\n");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    WdfDeviceInitSetDeviceType(init, FILE_DEVICE_BUS_EXTENDER);

    StringBase<WCHAR> prefix;
    StringBase<WCHAR> separator;
    StringBase<WCHAR> hardware;
    StringBase<WCHAR> id;
    // Builds enumerator + "\\" + hardwareId; for enumerator Root and hardware id Dev the id is
    // Root\Dev, 8 characters.
    prefix.clone(enumerator, lengthOf(enumerator));
    separator.clone(u"\\", 1);
    hardware.clone(hardwareId, lengthOf(hardwareId));
    StringBase<WCHAR>::concat(prefix, separator, id);
    StringBase<WCHAR>::concat(id, hardware, id);
    // A null text after concatenation is taken as an allocation failure.
    if (id.getText() == nullptr)
    {
        WdfDeviceInitFree(init);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The same id serves as device id, hardware id and compatible id; the views point into id and
    // the caller's strings, which all live until this method returns.
    UNICODE_STRING idText = viewOf(id.getText(), id.getLength());
    UNICODE_STRING instanceText = viewOf(instance);
    UNICODE_STRING descriptionText = viewOf(description);
    UNICODE_STRING locationText = viewOf(location);

    NTSTATUS status = WdfPdoInitAssignDeviceID(init, &idText);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Device::createChildDevice: PdoInitAssignDeviceID() failed with status %X "
                         "(%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        WdfDeviceInitFree(init);
        return status;
    }
    status = WdfPdoInitAssignInstanceID(init, &instanceText);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Device::createChildDevice: PdoInitAssignInstanceID() failed with status "
                         "%X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        WdfDeviceInitFree(init);
        return status;
    }
    status = WdfPdoInitAddHardwareID(init, &idText);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Device::createChildDevice: PdoInitAddHardwareID() failed with status %X "
                         "(%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        WdfDeviceInitFree(init);
        return status;
    }
    status = WdfPdoInitAddCompatibleID(init, &idText);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Device::createChildDevice: PdoInitAddCompatibleID() failed with status "
                         "%X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        WdfDeviceInitFree(init);
        return status;
    }
    status = WdfPdoInitAddDeviceText(init, &descriptionText, &locationText, CHILD_TEXT_LOCALE);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Device::createChildDevice: PdoInitAddDeviceText() failed with status %X "
                         "(%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        WdfDeviceInitFree(init);
        return status;
    }
    WdfPdoInitSetDefaultLocale(init, CHILD_TEXT_LOCALE);

    WDFDEVICE created = nullptr;
    // On failure the record is still the driver's to free; on success the framework owns it.
    status = WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &created);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Device::createChildDevice: DeviceCreate(hChildDevice) failed with status "
                         "%X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        WdfDeviceInitFree(init);
        return status;
    }
    // Registering the child with the parent lets Plug and Play enumerate it; if that fails, the
    // created device is deleted so that no unlisted child remains.
    status = WdfFdoAddStaticChild(m_hDevice, created);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Device::createChildDevice: FdoAddStaticChild(hChildDevice) failed with "
                         "status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        WdfObjectDelete(created);
        return status;
    }
    *child = created;
    return STATUS_SUCCESS;
}

NTSTATUS Device::registerInterface(WDFDEVICE device, PINTERFACE record, USHORT size, USHORT version,
                                   const GUID& type)
{
    // The record's head is filled before registration so the query answer carries the given size
    // and version; the rest of the record is the caller's.
    record->Size = size;
    record->Version = version;
    record->Context = nullptr;
    record->InterfaceReference = referenceNothing;
    record->InterfaceDereference = dereferenceNothing;

    WDF_QUERY_INTERFACE_CONFIG config;
    WDF_QUERY_INTERFACE_CONFIG_INIT(&config, record, &type, nullptr);
    // The query is answered by this device alone and not forwarded to the parent stack, and the
    // interface is offered rather than imported from a lower driver.
    config.SendQueryToParentStack = FALSE;
    config.ImportInterface = FALSE;
    NTSTATUS status = WdfDeviceAddQueryInterface(device, &config);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Device::registerInterface: AddQueryInterface() failed with status %X "
                         "(%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
    }
    return status;
}
