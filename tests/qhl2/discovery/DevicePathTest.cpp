// What the layer reads from an interface path, and the interface class a filter names.
#include "../support/Qhl2TestKernel.h"

#include "qx/qhl2/USBDeviceFactoryOSImpl.h"

#include "win/Hid.h"
#include "win/UsbDeviceInterface.h"

namespace qhl2test
{
namespace
{
using QX::QHL2::USBDeviceFactory;
using QX::QHL2::USBDeviceFilter;
using QX::QHL2::USBDeviceInfo;

// One interface path and the vendor, product and revision expected from it.
struct tPathCase
{
    const char* name;
    const char16_t* path;
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::uint16_t revision;
};

class DevicePathTest : public ::testing::TestWithParam<tPathCase>
{
};

TEST_P(DevicePathTest, ReadsTheFieldsOfThePath)
{
    USBDeviceInfo info;
    // Every field is pre-set to 0xFFFF, so the expected zeros show that a field missing from the
    // path is written as 0, not left alone. parse still returns true when no field is found.
    info.vendorId = info.productId = info.revision = 0xFFFF;
    EXPECT_TRUE(USBDeviceFactory::OSImpl::parseDevicePath(GetParam().path, info));
    EXPECT_EQ(info.vendorId, GetParam().vendorId);
    EXPECT_EQ(info.productId, GetParam().productId);
    EXPECT_EQ(info.revision, GetParam().revision);
}

// Each field is read from exactly four hex digits after its tag. "vid_12a" has three and gives 0,
// while "vid_12ab" at the very end is enough. The first pid_ wins, giving 2, not 3, and hid paths
// are read the same way.
INSTANTIATE_TEST_SUITE_P(
    Paths, DevicePathTest,
    ::testing::Values(
        tPathCase{"vid_and_pid", u"\\\\?\\usb#vid_12ab&pid_00c1#5&1a2b&0&2#{a5dcbf10-6530}", 0x12AB,
                  0x00C1, 0},
        tPathCase{"with_revision", u"\\\\?\\usb#vid_2f1a&pid_1100&rev_0104#0000#{guid}", 0x2F1A,
                  0x1100, 0x0104},
        tPathCase{"vendor_cut_short", u"\\\\?\\usb#vid_12a", 0, 0, 0},
        tPathCase{"exactly_four_digits_at_the_end", u"\\\\?\\usb#vid_12ab", 0x12AB, 0, 0},
        tPathCase{"first_occurrence_counts", u"\\\\?\\usb#vid_0001&pid_0002&pid_0003#x", 1, 2, 0},
        tPathCase{"hid_interface", u"\\\\?\\hid#vid_2f1a&pid_3100&mi_00#7&1&0#{4d1e55b2}", 0x2F1A,
                  0x3100, 0},
        tPathCase{"no_fields", u"\\\\?\\root#qxkm#0000#{3054fefa}", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Class text given to a filter, and the GUID getInterfaceGuid should return for it.
struct tGuidCase
{
    const char* name;
    const char* text;
    GUID expected;
};

GUID hidGuid()
{
    // Zero-initialised, then filled by HidD_GetHidGuid with the HID interface class GUID.
    GUID guid{};
    HidD_GetHidGuid(&guid);
    return guid;
}

class InterfaceGuidTest : public ::testing::TestWithParam<tGuidCase>
{
};

TEST_P(InterfaceGuidTest, NamesTheClass)
{
    USBDeviceFilter filter(1, GetParam().text, nullptr, 0, 0);
    EXPECT_EQ(USBDeviceFactory::OSImpl::getInterfaceGuid(filter), GetParam().expected);
}

// The markers name the USB device and HID classes, and a braced GUID text is parsed. The
// upper-case marker gives GUID{} just as plain text does, so markers are matched with their case.
INSTANTIATE_TEST_SUITE_P(
    Filters, InterfaceGuidTest,
    ::testing::Values(tGuidCase{"usb_marker", "usb-guid-magic", GUID_DEVINTERFACE_USB_DEVICE},
                      tGuidCase{"hid_marker", "hid-guid-magic", hidGuid()},
                      tGuidCase{"this_product", "{3054FEFA-4748-4cf0-8C3C-8DB887DE379F}",
                                kAudioClass},
                      tGuidCase{"marker_in_other_case", "USB-GUID-MAGIC", GUID{}},
                      tGuidCase{"no_identifier", "audio", GUID{}}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
} // namespace qhl2test
