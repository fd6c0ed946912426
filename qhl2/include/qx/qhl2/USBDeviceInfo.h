// What a device tells about itself, and the handle by which the layer names a device.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"

namespace QX::QHL2
{
struct USBDeviceInfo
{
    GP::u16 vendorId = 0;
    GP::u16 productId = 0;
    // bcdDevice of a USB device, VersionNumber of a HID device.
    GP::u16 revision = 0;
    // Empty when the device has none or it cannot be read.
    GP::String manufacturer;
    GP::String product;
    GP::String serialNumber;
};

// The device-interface path of a device, lower-cased: what the search callbacks receive and
// what USBDevice::open takes.
using USBDeviceOSHandle = GP::String;
} // namespace QX::QHL2
