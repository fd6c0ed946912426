/*
 * Filters are plain records in which a null text is stored as an empty one; the ids this product
 * answers to come from build settings.
 */
#include "qx/qhl2/USBDeviceFilter.h"

namespace QX::QHL2
{
USBDeviceFilter::USBDeviceFilter(GP::u32 type, const char* interfaceGuid, const char* className,
                                 GP::u16 vendorId, GP::u16 productId)
    : type(type), interfaceGuid(interfaceGuid ? interfaceGuid : ""),
      className(className ? className : ""), vendorId(vendorId), productId(productId)
{
}

GP::u16 audioDeviceVendorId()
{
    return static_cast<GP::u16>(QX_DEVICE_VENDOR_ID);
}

GP::u16 audioDeviceProductId()
{
    return static_cast<GP::u16>(QX_DEVICE_PRODUCT_ID);
}
} // namespace QX::QHL2
