// What a device tells about itself: its USB descriptors, its HID attributes, or the fields of
// its interface path.
#include "qx/qhl2/USBDeviceFactoryOSImpl.h"
#include "qx/qhl2/USBDeviceOSImpl.h"

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>

#include "win/Files.h"
#include "win/Handles.h"
#include "win/Hid.h"
#include "win/OverlappedIo.h"

#include <algorithm>
#include <cstring>

namespace QX::QHL2
{
namespace
{
// The length of a USB device descriptor. Vendor, product and bcdDevice sit at offsets 8, 10 and
// 12, and the string indexes at 14 to 16.
constexpr GP::u32 kDeviceDescriptorLength = 18;
constexpr GP::u8 kDescriptorTypeDevice = 1;
constexpr GP::u8 kDescriptorTypeString = 3;
constexpr GP::u32 kStringDescriptorBuffer = 258;
constexpr ULONG kHidStringBuffer = 1024;

GP::u16 littleEndian16(const GP::u8* bytes)
{
    // Low byte first, so bytes 0x34, 0x12 give 0x1234.
    return static_cast<GP::u16>(bytes[0] | (bytes[1] << 8));
}

// The four characters after a field marker as a hexadecimal number; 0 when the marker is
// missing or fewer than four characters follow it. A character that is not a digit ends the
// number.
GP::u16 pathField(const GP::String& path, const char16_t* marker)
{
    const std::size_t markerLength = std::char_traits<char16_t>::length(marker);
    const std::size_t at = path.find(marker);
    // A marker with fewer than four characters after it gives 0. For example, a path ending in
    // "#vid_12" gives 0.
    if (at == GP::String::npos || path.size() - (at + markerLength) < 4)
        return 0;
    GP::u16 value = 0;
    for (std::size_t i = at + markerLength; i < at + markerLength + 4; ++i)
    {
        const char16_t ch = path[i];
        int digit;
        if (ch >= u'0' && ch <= u'9')
            digit = ch - u'0';
        else if (ch >= u'a' && ch <= u'f')
            digit = ch - u'a' + 10;
        else
            break;
        value = static_cast<GP::u16>((value << 4) | digit);
    }
    return value;
}

HANDLE openForProbe(const GP::String& path)
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    // Failure comes back as null, so callers can simply test the handle.
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}
} // namespace

bool USBDeviceFactory::OSImpl::readDeviceDescriptor(HANDLE file, USBDeviceInfo& info,
                                                    bool readStrings)
{
    // Both null and INVALID_HANDLE_VALUE are refused.
    if (!file || file == INVALID_HANDLE_VALUE)
        return false;
    tDescriptorRequest request{0, kDescriptorTypeDevice, 0, 0};
    GP::u8 descriptor[kDeviceDescriptorLength] = {};
    GP::u32 returned = 0;
    // A reply shorter than 18 bytes counts as a failure, and info is left untouched.
    if (DETAIL::sendBlockingRequest(file, IOCTL_USB_GET_DESCRIPTOR, &request, sizeof request,
                                    descriptor, sizeof descriptor, returned) != 0 ||
        returned < kDeviceDescriptorLength)
        return false;
    info.vendorId = littleEndian16(descriptor + 8);
    info.productId = littleEndian16(descriptor + 10);
    info.revision = littleEndian16(descriptor + 12);
    if (readStrings)
    {
        GP::String* const fields[3] = {&info.manufacturer, &info.product, &info.serialNumber};
        for (int i = 0; i < 3; ++i)
        {
            fields[i]->clear();
            // Index 0 means the device has no such string, so the field stays empty. A failed
            // string read also leaves the field empty, but the descriptor read still succeeds.
            const GP::u8 index = descriptor[14 + i];
            if (index != 0)
                readStringDescriptor(file, index, *fields[i]);
        }
    }
    return true;
}

bool USBDeviceFactory::OSImpl::readStringDescriptor(HANDLE file, GP::u8 index, GP::String& text)
{
    text.clear();
    tDescriptorRequest request{0, kDescriptorTypeString, index, 0};
    GP::u8 reply[kStringDescriptorBuffer] = {};
    GP::u32 returned = 0;
    // Fewer than 4 bytes means the 2-byte header without even one character.
    if (DETAIL::sendBlockingRequest(file, IOCTL_USB_GET_DESCRIPTOR, &request, sizeof request, reply,
                                    sizeof reply, returned) != 0 ||
        returned < 4)
        return false;
    // The descriptor's length byte ends the text, but never beyond the bytes that came back:
    // UTF-16 units from the one after the 2-byte header up to that end or the first 0.
    const std::size_t end = std::min<std::size_t>(reply[0], returned) / 2;
    // With reply[0] = 10 and 258 bytes returned, end is 5, so units 1 to 4 give four characters.
    // With only 7 bytes returned, end is 3, so just two characters are taken.
    for (std::size_t unit = 1; unit < end; ++unit)
    {
        const char16_t ch = static_cast<char16_t>(littleEndian16(reply + 2 * unit));
        if (ch == 0)
            break;
        text.push_back(ch);
    }
    return true;
}

bool USBDeviceFactory::OSImpl::readHIDAttributes(HANDLE file, USBDeviceInfo& info, bool readStrings)
{
    if (!file || file == INVALID_HANDLE_VALUE)
        return false;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(file, &attributes))
        return false;
    info.vendorId = attributes.VendorID;
    info.productId = attributes.ProductID;
    info.revision = attributes.VersionNumber;
    if (readStrings)
    {
        using tReader = BOOLEAN (*)(HANDLE, PVOID, ULONG);
        const tReader readers[3] = {HidD_GetManufacturerString, HidD_GetProductString,
                                    HidD_GetSerialNumberString};
        GP::String* const fields[3] = {&info.manufacturer, &info.product, &info.serialNumber};
        for (int i = 0; i < 3; ++i)
        {
            // The buffer holds 512 units, but the reader is given only 1022 bytes.
            char16_t buffer[kHidStringBuffer / 2] = {};
            // The last unit stays 0, so the text ends inside the buffer.
            if (readers[i](file, buffer, kHidStringBuffer - sizeof(char16_t)))
                *fields[i] = GP::String(buffer, -1);
            else
                fields[i]->clear();
        }
    }
    return true;
}

bool USBDeviceFactory::OSImpl::parseDevicePath(const GP::String& path, USBDeviceInfo& info)
{
    info.vendorId = pathField(path, u"#vid_");
    info.productId = pathField(path, u"&pid_");
    info.revision = pathField(path, u"&rev_");
    // Always true. Any field whose marker is missing is 0.
    return true;
}

bool USBDeviceFactory::OSImpl::probeDevice(const GP::String& path, const USBDeviceFilter& filter,
                                           USBDeviceInfo& info, bool readStrings)
{
    // The device kind picks the reader. Every branch that opens a handle closes it before
    // returning.
    switch (filter.type)
    {
    case eDeviceType_USB:
    {
        bool read = false;
        if (const HANDLE file = openForProbe(path))
        {
            read = readDeviceDescriptor(file, info, readStrings);
            CloseHandle(file);
        }
        // If the descriptor can't be read, a generic device falls back to the ids in its path.
        // That counts as success only when no strings are wanted, because the path carries no
        // strings.
        if (read)
            return true;
        parseDevicePath(path, info);
        return !readStrings;
    }
    case eDeviceType_FX2:
    // These kinds need a readable descriptor and have no fallback to the path.
    case eDeviceType_XMOS:
    {
        const HANDLE file = openForProbe(path);
        if (!file)
            return false;
        const bool read = readDeviceDescriptor(file, info, readStrings);
        CloseHandle(file);
        return read;
    }
    case eDeviceType_HID:
    {
        const HANDLE file = openForProbe(path);
        if (!file)
            return false;
        // A HID device is identified by its HID attributes, not by a USB descriptor request.
        const bool read = readHIDAttributes(file, info, readStrings);
        CloseHandle(file);
        return read;
    }
    default:
        // An unknown kind never matches.
        return false;
    }
}
} // namespace QX::QHL2
