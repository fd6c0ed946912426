// What a device search looks for, and the table of the device models the layer knows.
#pragma once

#include "qx/gp/Types.h"

#include <string>
#include <vector>

namespace QX::QHL2
{
// The device kinds, which select the device class a factory builds and the arrival probe.
enum eDeviceType : GP::u32
{
    eDeviceType_USB = 0,
    eDeviceType_FX2 = 1,
    eDeviceType_HID = 2,
    eDeviceType_XMOS = 3,
};

struct USBDeviceFilter
{
    // The system's USB device interface class, and the class HidD_GetHidGuid names.
    static constexpr const char* kUsbGuidMagic = "usb-guid-magic";
    static constexpr const char* kHidGuidMagic = "hid-guid-magic";

    GP::u32 type = eDeviceType_USB;
    // The interface class as registry text ("{8-4-4-4-12}") or one of the two markers.
    std::string interfaceGuid;
    // Kept with the filter; nothing reads it.
    std::string className;
    // 0 stands for any.
    GP::u16 vendorId = 0;
    GP::u16 productId = 0;

    USBDeviceFilter() = default;
    // A null text counts as empty.
    USBDeviceFilter(GP::u32 type, const char* interfaceGuid, const char* className,
                    GP::u16 vendorId, GP::u16 productId);
};

// The interface class of this product's kernel driver, as its filter spells it.
inline constexpr const char* kAudioInterfaceGuidText = "{3054FEFA-4748-4cf0-8C3C-8DB887DE379F}";

// The vendor and product id of this product (build settings).
GP::u16 audioDeviceVendorId();
GP::u16 audioDeviceProductId();

// One row per device model the layer knows; this product's own row first.
const std::vector<USBDeviceFilter>& getDeviceModels();
// The row whose interface class several models share: searches for that class match arrivals
// by vendor and product id.
const USBDeviceFilter& getSharedClassModel();
} // namespace QX::QHL2
