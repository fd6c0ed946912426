// The firmware-upload hook, run at every D0 entry: a device whose firmware is older than the
// driver's image gets the image written into its RAM, with its own serial number put in, and
// is then restarted (it re-enumerates with the new firmware).
#include "vemba/USBDevice.h"

#include "Diagnostics.h"
#include "PoolObject.h"

#include <qorx4/ControlRecords.h>

#include <algorithm>
#include <cstring>

namespace Vemba
{

namespace
{

// The loader's CPU control register, and the vendor request that writes the device's RAM.
constexpr USHORT CPU_CONTROL_REGISTER = 0xE600;
constexpr UCHAR FIRMWARE_LOAD_REQUEST = 0xA0;
constexpr ULONG FIRMWARE_CHUNK = 16;
// Where the records lie in an image: from this offset to this many bytes before its end.
constexpr ULONG RECORDS_START = 8;
constexpr ULONG RECORDS_END_MARGIN = 13;
// The place of the serial number in an image: 32 bytes of this pattern.
constexpr UCHAR SERIAL_MARKER_PATTERN[4] = {'Q', 'X', 'S', 'N'};
constexpr ULONG SERIAL_MARKER_LENGTH = 32;
constexpr ULONG SERIAL_CHARS_IN_IMAGE = SERIAL_MARKER_LENGTH / sizeof(WCHAR);

bool isSerialMarker(const UCHAR* bytes)
{
    for (ULONG i = 0; i < SERIAL_MARKER_LENGTH; ++i)
    {
        if (bytes[i] != SERIAL_MARKER_PATTERN[i % sizeof(SERIAL_MARKER_PATTERN)])
        {
            return false;
        }
    }
    return true;
}

// Whether the record area holds whole records: a big-endian length, an address (high byte
// first) and that many bytes each.
bool recordsAreWhole(const UCHAR* image, ULONG end)
{
    ULONG offset = RECORDS_START;
    while (offset < end)
    {
        if (end - offset < 4)
        {
            return false;
        }
        ULONG length = static_cast<ULONG>(image[offset] << 8 | image[offset + 1]);
        offset += 4;
        if (end - offset < length)
        {
            return false;
        }
        offset += length;
    }
    return true;
}

} // namespace

const tFirmwareImage* USBDevice::getFirmwareImage()
{
    return nullptr;
}

NTSTATUS USBDevice::writeFirmwareRAM(USHORT address, const UCHAR* data, ULONG length)
{
    tControlTransferHeader header{};
    header.directionIn = 0;
    header.requestType = 2; // vendor
    header.recipient = 0;   // device
    header.request = FIRMWARE_LOAD_REQUEST;
    header.value = address;
    header.index = 0;
    header.length = static_cast<uint16_t>(length);
    ULONG transferred = 0;
    return sendClassOrVendorRequest(header, const_cast<UCHAR*>(data), &transferred);
}

NTSTATUS USBDevice::uploadFirmware()
{
    m_bFirmwareUploaded = 0;
    const tFirmwareImage* image = getFirmwareImage();
    if (image == nullptr)
    {
        return STATUS_SUCCESS;
    }
    const USB_DEVICE_DESCRIPTOR& descriptor = getDeviceDescriptor();
    if (image->vendorId != descriptor.idVendor || image->productId != descriptor.idProduct)
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (descriptor.bcdDevice >= image->version)
    {
        return STATUS_SUCCESS;
    }
    if (image->data == nullptr || image->length < RECORDS_START + RECORDS_END_MARGIN)
    {
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG end = image->length - RECORDS_END_MARGIN;
    if (!recordsAreWhole(image->data, end))
    {
        return STATUS_INVALID_PARAMETER;
    }

    // The image is the driver's; the serial number goes into a copy.
    auto* copy = static_cast<UCHAR*>(allocateDriverPool(image->length));
    if (copy == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::memcpy(copy, image->data, image->length);
    for (ULONG i = 0; i + SERIAL_MARKER_LENGTH <= image->length; ++i)
    {
        if (isSerialMarker(copy + i))
        {
            WCHAR serial[SERIAL_CHARS_IN_IMAGE] = {};
            const WCHAR* own = getSerialNumber();
            for (ULONG c = 0; c < SERIAL_CHARS_IN_IMAGE && own[c] != 0; ++c)
            {
                serial[c] = own[c];
            }
            std::memcpy(copy + i, serial, SERIAL_MARKER_LENGTH);
            break;
        }
    }

    const UCHAR reset = 1;
    const UCHAR run = 0;
    NTSTATUS status = writeFirmwareRAM(CPU_CONTROL_REGISTER, &reset, 1);
    ULONG offset = RECORDS_START;
    while (NT_SUCCESS(status) && offset < end)
    {
        ULONG length = static_cast<ULONG>(copy[offset] << 8 | copy[offset + 1]);
        ULONG address = static_cast<ULONG>(copy[offset + 2] << 8 | copy[offset + 3]);
        offset += 4;
        for (ULONG done = 0; NT_SUCCESS(status) && done < length; done += FIRMWARE_CHUNK)
        {
            ULONG chunk = std::min(FIRMWARE_CHUNK, length - done);
            status =
                writeFirmwareRAM(static_cast<USHORT>(address + done), copy + offset + done, chunk);
        }
        offset += length;
    }
    if (NT_SUCCESS(status))
    {
        status = writeFirmwareRAM(CPU_CONTROL_REGISTER, &reset, 1);
    }
    if (NT_SUCCESS(status))
    {
        status = writeFirmwareRAM(CPU_CONTROL_REGISTER, &run, 1);
    }
    freeDriverPool(copy);
    if (NT_SUCCESS(status))
    {
        // The device re-enumerates with its new firmware and takes no further requests.
        m_bFirmwareUploaded = 1;
    }
    return status;
}

} // namespace Vemba
