#include "qx/qhl2/USBDeviceFilter.h"

namespace QX::QHL2
{
namespace
{
// The interface class that the maker's XMOS-based models share; arrivals of it are told apart
// by their vendor and product id.
constexpr const char* kSharedXmosInterfaceGuidText = "{5C2E9A41-7D3B-4F08-B1C6-2E8F4A7D9B30}";

enum eModelRow : std::size_t
{
    eModelRow_Own = 0,
    eModelRow_SharedXmos = 1,
};

const std::vector<USBDeviceFilter>& modelTable()
{
    static const std::vector<USBDeviceFilter> table = {
        // This product.
        USBDeviceFilter(eDeviceType_FX2, kAudioInterfaceGuidText, nullptr, audioDeviceVendorId(),
                        audioDeviceProductId()),
        // The maker's XMOS-based interfaces.
        USBDeviceFilter(eDeviceType_XMOS, kSharedXmosInterfaceGuidText, nullptr,
                        audioDeviceVendorId(), 0x2100),
        // The maker's HID control surface.
        USBDeviceFilter(eDeviceType_HID, USBDeviceFilter::kHidGuidMagic, nullptr,
                        audioDeviceVendorId(), 0x3100),
    };
    return table;
}
} // namespace

const std::vector<USBDeviceFilter>& getDeviceModels()
{
    return modelTable();
}

const USBDeviceFilter& getSharedClassModel()
{
    return modelTable()[eModelRow_SharedXmos];
}
} // namespace QX::QHL2
