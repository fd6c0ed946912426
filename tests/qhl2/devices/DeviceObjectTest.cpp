// Device objects against the scripted driver: what an open reads (descriptor, strings, FX2
// features, HID attributes), the driver version, and the kinds the factory makes.
#include "../support/Qhl2TestKernel.h"

#include "FakeHidTransport.h"

#include "qx/qhl2/USBDevice.h"
#include "qx/qhl2/USBDeviceFactory.h"
#include "qx/qhl2/USBDeviceFactoryOSImpl.h"
#include "qx/qhl2/USBDeviceOSImpl.h"

#include "win/Files.h"
#include "win/Handles.h"
#include "win/OverlappedIo.h"

#include <algorithm>

namespace qhl2test
{
namespace
{
using QX::QHL2::FX2Device;
using QX::QHL2::HIDDevice;
using QX::QHL2::USBDevice;
using QX::QHL2::USBDeviceFactory;
using QX::QHL2::USBDeviceFilter;
using qxtest::FakeHidTransport;
using scripted::Bytes;
using scripted::tAnswer;

// Fixture adding a count of the requests with one control code that the scripted kernel has seen
// so far. Tests use it to show what an open or a query asked of the driver.
class DeviceObjectTest : public Qhl2Test
{
protected:
    std::size_t requestsOf(std::uint32_t code)
    {
        // Works on a copy of the seen list. count_if gives a signed count, which is cast to size_t
        // for comparison with unsigned literals.
        const std::vector<scripted::tSeen> seen = m_kernel.seen();
        return static_cast<std::size_t>(std::count_if(
            seen.begin(), seen.end(), [code](const auto& s) { return s.code == code; }));
    }
};

// Parameterised by the delay, in milliseconds, before the driver answers descriptor requests.
class OpenReadsTest : public DeviceObjectTest, public ::testing::WithParamInterface<std::uint32_t>
{
};

TEST_P(OpenReadsTest, TheDescriptorAndItsStrings)
{
    // Descriptor requests are blocking requests on an overlapped handle: whether the driver
    // answers at once or later, the open waits for the answer.
    tDeviceAnswers answers;
    answers.descriptorDelayMs = GetParam();
    answerAsDevice(answers);
    const int device = plugAudioDevice();
    USBDevice object;
    // open is handed the lower-cased interface path and reads the device descriptor and its
    // strings. The ids, revision and three strings checked below all come from those answers.
    ASSERT_TRUE(object.open(lowerCased(pathOf(device))));
    EXPECT_TRUE(object.isOpen());
    EXPECT_EQ(object.getPath(), lowerCased(pathOf(device)));
    const QX::QHL2::USBDeviceInfo& info = object.getDeviceInfo();
    EXPECT_EQ(info.vendorId, 0x2F1A);
    EXPECT_EQ(info.productId, 0x1100);
    EXPECT_EQ(info.revision, 0x0104);
    EXPECT_EQ(info.manufacturer, u"Mirolan");
    EXPECT_EQ(info.product, u"Kelvane Audio 2");
    EXPECT_EQ(info.serialNumber, u"KA2-000417");
    // close clears the path as well as the open state, and every handle the open took is closed.
    object.close();
    EXPECT_FALSE(object.isOpen());
    EXPECT_TRUE(object.getPath().empty());
    EXPECT_EQ(m_kernel.filesClosed(), m_kernel.filesOpened());
}

INSTANTIATE_TEST_SUITE_P(DescriptorDelays, OpenReadsTest, ::testing::Values(0u, 5u));

// One string descriptor reply: the raw bytes, the byte count the driver reports as returned,
// whether the read should succeed, and the text expected afterwards.
struct tStringCase
{
    const char* name;
    Bytes reply;
    std::uint64_t returned;
    bool read;
    std::u16string text;
};

class StringDescriptorTest : public DeviceObjectTest,
                             public ::testing::WithParamInterface<tStringCase>
{
};

TEST_P(StringDescriptorTest, IsReadWithinTheReturnedLength)
{
    answerAsDevice({});
    // The same reply answers every descriptor request. Its information field is overridden so the
    // returned count can be shorter than the bytes in the reply.
    tAnswer answer = tAnswer::replyWith(GetParam().reply);
    answer.information = GetParam().returned;
    m_kernel.answerWith(IOCTL_USB_GET_DESCRIPTOR,
                        [answer](const scripted::tSeen&) { return answer; });
    const int device = plugAudioDevice();
    // readStringDescriptor takes a raw handle, so the interface is opened directly here,
    // overlapped, rather than through a device object.
    HANDLE file = CreateFileW(pathOf(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Pre-filled so each case shows what the read writes. Even the failing too_short case ends
    // with empty text, not "stale".
    QX::GP::String text = u"stale";
    EXPECT_EQ(USBDeviceFactory::OSImpl::readStringDescriptor(file, 1, text), GetParam().read);
    EXPECT_EQ(text, GetParam().text);
    CloseHandle(file);
}

// Byte 0 is the length, byte 1 the type 3, then UTF-16 units. A length of 8 gives (8-2)/2 = 3
// units, "Abc". A length of 6 gives 2 units. An odd 7 still gives only 2 whole units. In cut_reply
// only 5 bytes came back, so one whole unit, 'A', lies within them. A zero unit ends the text. A
// bare header is an empty success. Three bytes returned is a failure.
INSTANTIATE_TEST_SUITE_P(
    Strings, StringDescriptorTest,
    ::testing::Values(
        tStringCase{"whole", {8, 3, 'A', 0, 'b', 0, 'c', 0}, 8, true, u"Abc"},
        tStringCase{"length_byte_ends_it", {6, 3, 'A', 0, 'b', 0, 'c', 0}, 8, true, u"Ab"},
        tStringCase{"odd_length_byte", {7, 3, 'A', 0, 'b', 0, 'c', 0}, 8, true, u"Ab"},
        // The length byte promises more than came back: only whole units that came back count.
        tStringCase{"cut_reply", {10, 3, 'A', 0, 'B', 0x20, 'c', 0, 'd', 0}, 5, true, u"A"},
        tStringCase{"zero_unit_ends_it", {8, 3, 'A', 0, 0, 0, 'c', 0}, 8, true, u"A"},
        tStringCase{"header_only", {2, 3, 'A', 0}, 4, true, u""},
        tStringCase{"too_short", {8, 3, 'A'}, 3, false, u""}),
    [](const auto& info) { return std::string(info.param.name); });

// Two queries but one request: the first successful answer is kept and served again.
TEST_F(DeviceObjectTest, TheDriverVersionIsReadOnce)
{
    answerAsDevice({});
    const int device = plugAudioDevice();
    USBDevice object;
    ASSERT_TRUE(object.open(lowerCased(pathOf(device))));
    QX::GP::String text;
    ASSERT_TRUE(object.getDriverVersionString(text));
    EXPECT_EQ(text, u"4.2.0");
    ASSERT_TRUE(object.getDriverVersionString(text));
    EXPECT_EQ(text, u"4.2.0");
    EXPECT_EQ(requestsOf(IOCTL_USB_GET_DRIVER_VERSION), 1u);
}

TEST_F(DeviceObjectTest, AShortDriverVersionIsNoVersion)
{
    answerAsDevice({});
    // A 7-byte reply counts as no version. The call fails and leaves the caller's text as it was.
    m_kernel.answer(IOCTL_USB_GET_DRIVER_VERSION, tAnswer::replyWith({2, 0, 4, 2, 0, 0, 0}));
    const int device = plugAudioDevice();
    USBDevice object;
    ASSERT_TRUE(object.open(lowerCased(pathOf(device))));
    QX::GP::String text = u"unchanged";
    EXPECT_FALSE(object.getDriverVersionString(text));
    EXPECT_EQ(text, u"unchanged");
    // Nothing was kept: a full answer later is read.
    m_kernel.answer(IOCTL_USB_GET_DRIVER_VERSION,
                    tAnswer::replyWith({2, 0, 5, 1, 3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(object.getDriverVersionString(text));
    EXPECT_EQ(text, u"5.1.3");
}

TEST_F(DeviceObjectTest, AGenericDeviceFallsBackToItsPathOtherKindsFail)
{
    answerAsDevice({});
    // The hardware id carries REV_0003. With the descriptor request failing, the generic object
    // takes its ids and revision from the interface path instead.
    const int device = plugAudioDevice(u"USB\\VID_2F1A&PID_1100&REV_0003");
    m_kernel.answer(device, IOCTL_USB_GET_DESCRIPTOR, tAnswer::fail(scripted::kStatusUnsuccessful));
    USBDevice generic;
    ASSERT_TRUE(generic.open(lowerCased(pathOf(device))));
    EXPECT_EQ(generic.getDeviceInfo().productId, 0x1100);
    EXPECT_EQ(generic.getDeviceInfo().revision, 0x0003);
    generic.close();

    // FX2Device has no such fallback. The failed descriptor fails its open, and every handle
    // opened so far has been closed.
    FX2Device fx2;
    EXPECT_FALSE(fx2.open(lowerCased(pathOf(device))));
    EXPECT_FALSE(fx2.isOpen());
    EXPECT_EQ(m_kernel.filesClosed(), m_kernel.filesOpened());
    // A path that does not open fails at once.
    EXPECT_FALSE(generic.open(u"\\\\?\\usb#vid_2f1a&pid_1100#gone"));
}

// The answer to the features message, and whether the features should be filled from it.
struct tFeaturesCase
{
    const char* name;
    tAnswer answer;
    bool filled;
};

class FeaturesTest : public DeviceObjectTest, public ::testing::WithParamInterface<tFeaturesCase>
{
};

TEST_P(FeaturesTest, AreTakenFromACompleteReplyOnly)
{
    answerAsDevice({});
    m_kernel.answer(IOCTL_USB_SEND_MESSAGE, GetParam().answer);
    const int device = plugAudioDevice();
    FX2Device fx2;
    ASSERT_TRUE(fx2.open(lowerCased(pathOf(device)))); // whatever the features read gives
    const std::vector<scripted::tSeen> seen = m_kernel.seen();
    const auto request = std::find_if(
        seen.begin(), seen.end(), [](const auto& s) { return s.code == IOCTL_USB_SEND_MESSAGE; });
    ASSERT_NE(request, seen.end());
    // The features request sends the two bytes {1, 0} and offers a 15-byte buffer, the length of
    // the complete reply.
    EXPECT_EQ(request->input, (Bytes{1, 0}));
    EXPECT_EQ(request->outputLength, 15u);

    const FX2Device::tDeviceFeatures& features = fx2.getDeviceFeatures();
    const Bytes& r = GetParam().answer.reply;
    if (GetParam().filled)
    {
        // For the complete reply, value is reply[3] = 0x21. The 13 bytes mix reply bytes 4 to 13
        // with the constants 5, 2 and 0, and each of the pairs 8/9, 10/11 and 12/13 comes out
        // swapped: 0x80, 0x81 reads as 0x81, 0x80.
        EXPECT_EQ(features.value, r[3]);
        const Bytes expected = {r[4], 5,    r[5],  2,     r[6],  r[7], 0,
                                r[9], r[8], r[11], r[10], r[13], r[12]};
        EXPECT_EQ(Bytes(std::begin(features.bytes), std::end(features.bytes)), expected);
    }
    else
    {
        // Both the 7-byte reply and the failed request leave value 0 and all 13 bytes zero, so no
        // partial reply is used.
        EXPECT_EQ(features.value, 0);
        EXPECT_EQ(Bytes(std::begin(features.bytes), std::end(features.bytes)), Bytes(13, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FeaturesTest,
    ::testing::Values(
        tFeaturesCase{"complete",
                      tAnswer::replyWith({1, 0xB0, 0xB1, 0x21, 0x07, 0x03, 0x10, 0x11, 0x80, 0x81,
                                          0x90, 0x91, 2, 1, 0x55}),
                      true},
        tFeaturesCase{"short", tAnswer::replyWith({1, 0xB0, 0xB1, 0x21, 0x07, 0x03, 0x10}), false},
        tFeaturesCase{"failed", tAnswer::fail(scripted::kStatusInvalidParameter), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceObjectTest, HidDevicesReadTheirAttributesAndHaveNoDriverVersion)
{
    // The fake transport serves one HID description at this path. Once added as a device
    // transport, opens of that path reach it. It is removed at the end.
    auto hid = std::make_shared<FakeHidTransport>();
    qxwin::tHidDeviceDescription description;
    description.vendorId = 0x2F1A;
    description.productId = 0x3100;
    description.versionNumber = 0x0210;
    description.product = u"Surface";
    description.outputReportByteLength = 33;
    hid->add(u"\\\\?\\hid#vid_2f1a&pid_3100#1&0#{hid}", description);
    qxwin::addDeviceTransport(hid);
    {
        HIDDevice device;
        ASSERT_TRUE(device.open(u"\\\\?\\hid#vid_2f1a&pid_3100#1&0#{hid}"));
        EXPECT_EQ(device.getDeviceInfo().revision, 0x0210);
        EXPECT_EQ(device.getDeviceInfo().product, u"Surface");
        // Taken from the description's output report length of 33.
        EXPECT_EQ(device.getOutputReportLength(), 33);
        QX::GP::String text;
        // A HID device gives no driver version string.
        EXPECT_FALSE(device.getDriverVersionString(text));
        device.close();

        // An interface that is no HID device does not open as one.
        answerAsDevice({});
        const int audio = plugAudioDevice();
        // The audio interface does not open as a HID device, and whatever handle the attempt took
        // is closed again.
        EXPECT_FALSE(device.open(lowerCased(pathOf(audio))));
        EXPECT_EQ(m_kernel.filesClosed(), m_kernel.filesOpened());
    }
    qxwin::removeDeviceTransport(hid);
}

// A filter type and whether createDevice should make an object for it.
struct tKindCase
{
    std::uint32_t type;
    bool made;
};

class CreateDeviceTest : public DeviceObjectTest, public ::testing::WithParamInterface<tKindCase>
{
};

TEST_P(CreateDeviceTest, MakesTheKindTheFilterNames)
{
    // The caller owns what createDevice returns, so it is held in a unique_ptr. Types 0 to 3 give
    // an unopened object of that kind, and type 4 gives null.
    std::unique_ptr<USBDevice> device(
        USBDeviceFactory::createDevice(USBDeviceFilter(GetParam().type, "", nullptr, 0, 0)));
    ASSERT_EQ(device != nullptr, GetParam().made);
    if (device)
    {
        EXPECT_EQ(device->getKind(), GetParam().type);
        EXPECT_FALSE(device->isOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CreateDeviceTest,
                         ::testing::Values(tKindCase{0, true}, tKindCase{1, true},
                                           tKindCase{2, true}, tKindCase{3, true},
                                           tKindCase{4, false}));
} // namespace
} // namespace qhl2test
