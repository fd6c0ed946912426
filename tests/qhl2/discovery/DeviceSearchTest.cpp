// The device search against the kernel's interfaces: which arrivals pass which filter, what the
// callbacks receive, and how arrivals and removals are followed while the search watches.
#include "../support/Qhl2TestKernel.h"

#include "FakeHidTransport.h"

#include "qx/qhl2/USBDeviceFactory.h"
#include "qx/qhl2/USBDeviceFactoryOSImpl.h"

#include "win/Files.h"
#include "win/Handles.h"
#include "win/UsbDeviceInterface.h"

#include <vector>

namespace qhl2test
{
namespace
{
using QX::QHL2::USBDeviceFactory;
using QX::QHL2::USBDeviceFilter;
using QX::QHL2::USBDeviceInfo;
using QX::QHL2::USBDeviceOSHandle;
using qxtest::FakeHidTransport;

// One callback call: whether it was an arrival or a removal, and the path it carried.
struct tReport
{
    bool arrived;
    std::u16string path;
};

class DeviceSearchTest : public Qhl2Test
{
protected:
    void SetUp() override
    {
        // Callbacks are set before any search so that the reports from a search's first pass over
        // present devices are caught. The arrival callback also keeps the filter it was passed.
        m_factory.setCallbacks(
            [this](const USBDeviceOSHandle& path, const USBDeviceFilter& filter)
            {
                m_reports.push_back({true, path});
                m_filterSeen = filter;
            },
            [this](const USBDeviceOSHandle& path, const USBDeviceFilter&) {
                m_reports.push_back({false, path});
            });
    }

    // Stops any search after each test, so no search runs beyond the test.
    void TearDown() override { m_factory.stopSearch(); }

    // A device with a USB device interface whose descriptor gives these ids.
    int plugUsbDevice(std::uint16_t vendorId, std::uint16_t productId, const char16_t* instance)
    {
        // The hardware id carries zero ids. Whatever ids a filter matches therefore come from the
        // descriptor answered for this device, not from its path.
        const int device = m_kernel.plugIn(u"USB\\VID_0000&PID_0000",
                                           {classBytes(GUID_DEVINTERFACE_USB_DEVICE)}, instance);
        m_kernel.answer(device, IOCTL_USB_GET_DESCRIPTOR,
                        scripted::tAnswer::replyWith(deviceDescriptor(vendorId, productId, 1)));
        return device;
    }

    std::size_t descriptorRequests()
    {
        // Each seen request adds 1 if it was a descriptor request and 0 otherwise.
        std::size_t count = 0;
        for (const scripted::tSeen& seen : m_kernel.seen())
            count += seen.code == IOCTL_USB_GET_DESCRIPTOR;
        return count;
    }

    USBDeviceFactory m_factory;
    std::vector<tReport> m_reports;
    USBDeviceFilter m_filterSeen;
};

TEST_F(DeviceSearchTest, ThisProductsFilterTakesEveryInterfaceThatOpens)
{
    // No id check for this product's own class: a device with other ids is taken, and nothing
    // but an open is tried on it.
    const int device = plugAudioDevice(u"USB\\VID_1111&PID_2222");
    // The descriptor now gives other ids too. The zero descriptor request count below shows they
    // are never read for this class.
    m_kernel.answer(IOCTL_USB_GET_DESCRIPTOR,
                    scripted::tAnswer::replyWith(deviceDescriptor(0x1111, 0x2222, 1)));
    pumpNotifications();
    const USBDeviceFilter filter(1, QX::QHL2::kAudioInterfaceGuidText, nullptr, 0x2F1A, 0x1100);
    ASSERT_TRUE(m_factory.searchDevices(filter, false));
    EXPECT_TRUE(m_factory.isSearching());
    EXPECT_FALSE(m_factory.getOSImpl().isMatchingIds());
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_TRUE(m_reports[0].arrived);
    EXPECT_EQ(m_reports[0].path, lowerCased(pathOf(device)));
    EXPECT_EQ(m_filterSeen.productId, 0x1100);
    EXPECT_EQ(descriptorRequests(), 0u);
    // The probe opened the interface once and closed it once.
    EXPECT_EQ(m_kernel.filesOpened(), 1);
    EXPECT_EQ(m_kernel.filesClosed(), 1);
}

TEST_F(DeviceSearchTest, TheUsbMarkerWithoutIdsTakesEveryUsbInterface)
{
    plugUsbDevice(0x1234, 0x0001, u"1");
    plugUsbDevice(0x5678, 0x0002, u"2");
    plugAudioDevice(); // another class
    pumpNotifications();
    // The USB marker with zero ids reports both USB devices, skips the audio interface of another
    // class, and reads no descriptor.
    ASSERT_TRUE(
        m_factory.searchDevices(USBDeviceFilter(0, "usb-guid-magic", nullptr, 0, 0), false));
    EXPECT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(descriptorRequests(), 0u);
}

// The ids a filter asks for, the ids the device's descriptor gives, and whether the device should
// be taken.
struct tIdCase
{
    const char* name;
    std::uint16_t filterVendor;
    std::uint16_t filterProduct;
    std::uint16_t deviceVendor;
    std::uint16_t deviceProduct;
    bool accepted;
};

class IdMatchTest : public DeviceSearchTest, public ::testing::WithParamInterface<tIdCase>
{
};

TEST_P(IdMatchTest, ComparesTheDescriptorsIds)
{
    const tIdCase& c = GetParam();
    const int device = plugUsbDevice(c.deviceVendor, c.deviceProduct, u"1");
    pumpNotifications();
    ASSERT_TRUE(m_factory.searchDevices(
        USBDeviceFilter(1, "usb-guid-magic", nullptr, c.filterVendor, c.filterProduct), true));
    // A filter with ids turns on id matching, and exactly one descriptor is read to compare them.
    EXPECT_TRUE(m_factory.getOSImpl().isMatchingIds());
    EXPECT_EQ(m_reports.size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(descriptorRequests(), 1u);
    // Either way the path is known, present only when it was taken; a rejected device's
    // removal is not reported.
    const auto& known = m_factory.getOSImpl().getKnownPaths();
    ASSERT_EQ(known.size(), 1u);
    // Each known path maps to whether it was taken. Removal drops it either way, and only a taken
    // device's removal reaches the callback.
    EXPECT_EQ(known.begin()->second, c.accepted);
    m_kernel.unplug(device);
    pumpNotifications();
    EXPECT_EQ(m_reports.size(), c.accepted ? 2u : 0u);
    EXPECT_TRUE(m_factory.getOSImpl().getKnownPaths().empty());
}

// A zero in the filter matches any id. Device product 0x1101 passes a filter for 0x1100 but not
// the reverse, so the product check is not plain equality.
INSTANTIATE_TEST_SUITE_P(
    Ids, IdMatchTest,
    ::testing::Values(tIdCase{"same_ids", 0x2F1A, 0x1100, 0x2F1A, 0x1100, true},
                      tIdCase{"product_1101_for_1100", 0x2F1A, 0x1100, 0x2F1A, 0x1101, true},
                      tIdCase{"product_1100_for_1101", 0x2F1A, 0x1101, 0x2F1A, 0x1100, false},
                      tIdCase{"any_product", 0x2F1A, 0, 0x2F1A, 0x7777, true},
                      tIdCase{"any_vendor", 0, 0x1100, 0x1234, 0x1100, true},
                      tIdCase{"other_vendor", 0x2F1A, 0x1100, 0x1234, 0x1100, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceSearchTest, TheSharedClassIsMatchedByIds)
{
    // The shared class model has the XMOS type, and its search matches by ids.
    const USBDeviceFilter& shared = QX::QHL2::getSharedClassModel();
    EXPECT_EQ(shared.type, QX::QHL2::eDeviceType_XMOS);
    ASSERT_TRUE(m_factory.searchDevices(shared, false));
    EXPECT_TRUE(m_factory.getOSImpl().isMatchingIds());
}

TEST_F(DeviceSearchTest, ArrivalsAndRemovalsAreFollowedWhileWatching)
{
    const USBDeviceFilter filter(1, QX::QHL2::kAudioInterfaceGuidText, nullptr, 0, 0);
    // Once registered the search is watching. With nothing plugged yet, there are no reports.
    ASSERT_TRUE(m_factory.searchDevices(filter, true));
    EXPECT_TRUE(m_factory.getOSImpl().isRegistered());
    EXPECT_TRUE(m_reports.empty());

    const int device = plugAudioDevice();
    plugUsbDevice(0x2F1A, 0x1100, u"9"); // another class: not followed
    pumpNotifications();
    const std::u16string path = lowerCased(pathOf(device));
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_TRUE(m_reports[0].arrived);
    EXPECT_EQ(m_reports[0].path, path);

    // The same arrival again is reported again.
    m_factory.getOSImpl().onDeviceArrival(pathOf(device).c_str());
    ASSERT_EQ(m_reports.size(), 2u);

    m_kernel.unplug(device);
    pumpNotifications();
    // The removal is reported with the same lower-cased path the arrival carried.
    ASSERT_EQ(m_reports.size(), 3u);
    EXPECT_FALSE(m_reports[2].arrived);
    EXPECT_EQ(m_reports[2].path, path);
    // A removal of a path never seen is ignored.
    m_factory.getOSImpl().onDeviceRemoval(u"\\\\?\\usb#unknown");
    EXPECT_EQ(m_reports.size(), 3u);
}

TEST_F(DeviceSearchTest, AnArrivalHandledAfterTheDeviceWentKeepsItsRemoval)
{
    const int device = plugAudioDevice();
    pumpNotifications();
    const USBDeviceFilter filter(1, QX::QHL2::kAudioInterfaceGuidText, nullptr, 0, 0);
    ASSERT_TRUE(m_factory.searchDevices(filter, true));
    ASSERT_EQ(m_reports.size(), 1u);
    const std::u16string path = pathOf(device);

    // The device goes; a broadcast of its arrival is handled only now, and no longer opens.
    m_kernel.unplug(device);
    // The late arrival fails to open, so it adds no report. The path still stays known from the
    // first search, so the pumped removal is reported.
    m_factory.getOSImpl().onDeviceArrival(path.c_str());
    EXPECT_EQ(m_reports.size(), 1u);
    pumpNotifications();
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_FALSE(m_reports[1].arrived);
    EXPECT_EQ(m_reports[1].path, lowerCased(path));

    // A path never present stays unreported when its arrival is rejected.
    m_factory.getOSImpl().onDeviceArrival(path.c_str());
    m_factory.getOSImpl().onDeviceRemoval(path.c_str());
    EXPECT_EQ(m_reports.size(), 2u);
}

TEST_F(DeviceSearchTest, AStoppedSearchHearsNothingAndStartsAfreshWhenRepeated)
{
    plugAudioDevice(u"USB\\VID_2F1A&PID_1100", u"1");
    pumpNotifications();
    const USBDeviceFilter filter(1, QX::QHL2::kAudioInterfaceGuidText, nullptr, 0, 0);
    ASSERT_TRUE(m_factory.searchDevices(filter, true));
    ASSERT_EQ(m_reports.size(), 1u);

    // Stopping unregisters the search and forgets every known path, so a later plug is not heard.
    m_factory.stopSearch();
    EXPECT_FALSE(m_factory.isSearching());
    EXPECT_FALSE(m_factory.getOSImpl().isRegistered());
    EXPECT_TRUE(m_factory.getOSImpl().getKnownPaths().empty());
    plugAudioDevice(u"USB\\VID_2F1A&PID_1100", u"2");
    pumpNotifications();
    EXPECT_EQ(m_reports.size(), 1u);

    ASSERT_TRUE(m_factory.searchDevices(filter, true));
    // A repeated search starts afresh: 1 earlier report plus both present devices gives 3.
    EXPECT_EQ(m_reports.size(), 3u); // both present devices, reported again
}

TEST_F(DeviceSearchTest, AGenericProbeFallsBackToThePath)
{
    const int device = plugAudioDevice(u"USB\\VID_2F1A&PID_1100&REV_0007");
    m_kernel.answer(IOCTL_USB_GET_DESCRIPTOR,
                    scripted::tAnswer::fail(scripted::kStatusUnsuccessful));
    const QX::GP::String path = lowerCased(pathOf(device));
    USBDeviceInfo info;
    // Type 0 is the generic probe. With the descriptor failing, it reads vendor, product and
    // REV_0007 from the path.
    EXPECT_TRUE(USBDeviceFactory::OSImpl::probeDevice(path, USBDeviceFilter(0, "", nullptr, 0, 0),
                                                      info, false));
    EXPECT_EQ(info.vendorId, 0x2F1A);
    EXPECT_EQ(info.productId, 0x1100);
    EXPECT_EQ(info.revision, 0x0007);
    // Asked for strings, a fallback to the path is no success; other kinds have no fallback.
    EXPECT_FALSE(USBDeviceFactory::OSImpl::probeDevice(path, USBDeviceFilter(0, "", nullptr, 0, 0),
                                                       info, true));
    EXPECT_FALSE(USBDeviceFactory::OSImpl::probeDevice(path, USBDeviceFilter(1, "", nullptr, 0, 0),
                                                       info, false));
    EXPECT_FALSE(USBDeviceFactory::OSImpl::probeDevice(path, USBDeviceFilter(7, "", nullptr, 0, 0),
                                                       info, false));
    // A path that does not open fails every probe but the generic one.
    EXPECT_TRUE(USBDeviceFactory::OSImpl::probeDevice(
        u"\\\\?\\usb#vid_0001&pid_0002#gone", USBDeviceFilter(0, "", nullptr, 0, 0), info, false));
    EXPECT_EQ(info.vendorId, 1);
}

TEST_F(DeviceSearchTest, HidDevicesAreProbedByTheirAttributes)
{
    auto hid = std::make_shared<FakeHidTransport>();
    qxwin::tHidDeviceDescription surface;
    surface.vendorId = 0x2F1A;
    surface.productId = 0x3100;
    surface.manufacturer = u"Mirolan"; // no product string
    surface.serialNumber = u"S1";
    hid->add(u"\\\\?\\hid#vid_2f1a&pid_3100#1&0#{hid}", surface);
    qxwin::tHidDeviceDescription other = surface;
    other.productId = 0x3200;
    hid->add(u"\\\\?\\hid#vid_2f1a&pid_3200#1&0#{hid}", other);
    qxwin::addDeviceTransport(hid);

    // Type 2 with the HID marker and both ids reports only the 0x3100 interface. The 0x3200 one is
    // rejected.
    ASSERT_TRUE(m_factory.searchDevices(
        USBDeviceFilter(2, "hid-guid-magic", nullptr, 0x2F1A, 0x3100), false));
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].path, u"\\\\?\\hid#vid_2f1a&pid_3100#1&0#{hid}");

    // A string that cannot be read leaves its own field empty and the others as read.
    HANDLE file = CreateFileW(u"\\\\?\\hid#vid_2f1a&pid_3100#1&0#{hid}", GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    USBDeviceInfo info;
    info.product = u"stale";
    // Asked for strings, the read still succeeds. The missing product string replaces "stale" with
    // empty text, while the manufacturer and serial are read.
    EXPECT_TRUE(USBDeviceFactory::OSImpl::readHIDAttributes(file, info, true));
    EXPECT_EQ(info.vendorId, 0x2F1A);
    EXPECT_EQ(info.manufacturer, u"Mirolan");
    EXPECT_EQ(info.product, u"");
    EXPECT_EQ(info.serialNumber, u"S1");
    CloseHandle(file);
    qxwin::removeDeviceTransport(hid);
}
} // namespace
} // namespace qhl2test
