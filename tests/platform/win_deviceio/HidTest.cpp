// The HID calls: a machine without HID devices answers none of them; a HID device that a
// transport describes answers from its description.
#include "DeviceIoFixture.h"
#include "FakeHidTransport.h"

#include "win/DeviceTransport.h"
#include "win/Hid.h"
#include "win/SetupApi.h"

namespace deviceio
{
namespace
{
// The one HID interface of the described device; its requests all fail.
constexpr const char16_t* kHidPath = u"\\\\?\\hid#vid_1234&pid_5678#1&2&0#{hid}";

TEST_F(DeviceIoTest, WithoutHidDevicesThereIsNothingToFindOrAsk)
{
    GUID hid;
    // The HID class GUID; only a HID transport could make any interface of this class exist.
    HidD_GetHidGuid(&hid);
    HDEVINFO set =
        SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    // Index 0 fails, so the set is empty.
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    SetupDiDestroyDeviceInfoList(set);

    // A device that is not a HID device answers no HID call.
    HANDLE file = open(true);
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    // The scripted device answers HID calls with ERROR_INVALID_FUNCTION, but once its handle is
    // closed the same call fails with ERROR_INVALID_HANDLE instead.
    EXPECT_FALSE(HidD_GetAttributes(file, &attributes));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    EXPECT_FALSE(HidD_GetPreparsedData(file, &preparsed));
    CloseHandle(file);
    EXPECT_FALSE(HidD_GetAttributes(file, &attributes));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceIoTest, ADescribedHidDeviceAnswersFromItsDescription)
{
    qxwin::tHidDeviceDescription description;
    description.vendorId = 0x1234;
    description.productId = 0x5678;
    description.versionNumber = 0x0102;
    description.manufacturer = u"Maker";
    description.serialNumber = u"SN-7"; // no product string
    description.outputReportByteLength = 65;
    auto transport = std::make_shared<qxtest::FakeHidTransport>();
    // The description is served only while the transport is added; it is removed again at the end
    // of the test.
    transport->add(kHidPath, description);
    qxwin::addDeviceTransport(transport);

    HANDLE file = CreateFileW(kHidPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HIDD_ATTRIBUTES attributes{};
    // Size is left at 0 here, yet the call still succeeds and fills it in.
    ASSERT_TRUE(HidD_GetAttributes(file, &attributes));
    EXPECT_EQ(attributes.Size, sizeof attributes);
    EXPECT_EQ(attributes.VendorID, 0x1234);
    EXPECT_EQ(attributes.ProductID, 0x5678);
    EXPECT_EQ(attributes.VersionNumber, 0x0102);

    char16_t text[64] = {};
    // The length is given in bytes: 64 characters make 128.
    EXPECT_TRUE(HidD_GetManufacturerString(file, text, sizeof text));
    EXPECT_EQ(std::u16string(text), u"Maker");
    // The description sets no product string, so this call fails.
    EXPECT_FALSE(HidD_GetProductString(file, text, sizeof text));
    EXPECT_FALSE(HidD_GetSerialNumberString(file, text, 8)); // 5 characters need 10 bytes
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    PHIDP_PREPARSED_DATA preparsed = nullptr;
    ASSERT_TRUE(HidD_GetPreparsedData(file, &preparsed));
    HIDP_CAPS caps{};
    EXPECT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(caps.OutputReportByteLength, 65);
    EXPECT_TRUE(HidD_FreePreparsedData(preparsed));
    // Once the preparsed data has been freed, it is no longer accepted.
    EXPECT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);

    CloseHandle(file);
    qxwin::removeDeviceTransport(transport);
}
} // namespace
} // namespace deviceio
