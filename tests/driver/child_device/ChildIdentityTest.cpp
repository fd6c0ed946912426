// The child device as the PnP manager sees it: its identifiers, text, bus information and the
// query-interface record a driver bound to it obtains.
#include "ChildDeviceHarness.h"

#include <km/Scheduler.h>

namespace child_test
{
namespace
{

// Expected as the device id and as the only hardware id and compatible id.
const std::u16string ID = u"QXUSB_ENUM\\QORX4_AUDIO";

// {1530EA73-086B-11D1-A09F-00C04FC340B1}
constexpr GUID INTERNAL_BUS = {
    0x1530EA73, 0x086B, 0x11D1, {0xA0, 0x9F, 0x00, 0xC0, 0x4F, 0xC3, 0x40, 0xB1}};
// {9EE9FBA3-BBF4-4E45-89D6-8B6905FED259}
constexpr GUID CLIENT_INTERFACE = {
    0x9EE9FBA3, 0xBBF4, 0x4E45, {0x89, 0xD6, 0x8B, 0x69, 0x05, 0xFE, 0xD2, 0x59}};

// Runs the identity check once for each serial number in the instantiation below.
class ChildIdentityTest : public ChildDeviceTest,
                          public ::testing::WithParamInterface<std::u16string>
{
protected:
    void SetUp() override
    {
        // Must be set before the base SetUp, which passes serialNumber to start before any device
        // exists.
        serialNumber = GetParam();
        ChildDeviceTest::SetUp();
    }
};

TEST_P(ChildIdentityTest, TheChildCarriesTheDriversIdentifiersAndText)
{
    std::vector<km::ChildDeviceInfo> all = children();
    // Exactly one child exists right after plug-in.
    ASSERT_EQ(all.size(), 1u);
    const km::ChildDeviceInfo& child = all.front();
    EXPECT_NE(child.device, nullptr);
    EXPECT_EQ(child.deviceType, 0x2Au); // a bus extender
    EXPECT_EQ(child.deviceId, ID);
    EXPECT_EQ(child.hardwareIds, std::vector<std::u16string>{ID});
    EXPECT_EQ(child.compatibleIds, std::vector<std::u16string>{ID});
    // The instance id is the serial number exactly as the device reported it.
    EXPECT_EQ(child.instanceId, GetParam());
    ASSERT_EQ(child.texts.size(), 1u);
    EXPECT_EQ(child.texts[0].description, u"Kelvane Audio 2 WDM Audio");
    EXPECT_EQ(child.texts[0].location, u"Kelvane Audio 2");
    EXPECT_EQ(child.texts[0].locale, 1033u);
    EXPECT_EQ(child.defaultLocale, 1033u);
    ASSERT_TRUE(child.hasBusInformation);
    EXPECT_EQ(child.busInformation.BusTypeGuid, INTERNAL_BUS);
    EXPECT_EQ(child.busInformation.LegacyBusType, 15); // the PnP bus
    EXPECT_EQ(child.busInformation.BusNumber, 0u);
    EXPECT_FALSE(child.reportedRemoved);
}

// A device without a serial number gets a child with an empty instance id.
INSTANTIATE_TEST_SUITE_P(SerialNumbers, ChildIdentityTest,
                         ::testing::Values(u"QX0123456789", u"A", u""));

TEST_F(ChildDeviceTest, TheQueryInterfaceRecordHoldsTheClient)
{
    WDFDEVICE child = liveChild();
    ASSERT_NE(child, nullptr);
    Vemba::tAudioMidiDeviceClientInterface record{};
    // Filling with a non-zero byte pattern shows which fields the query really writes; Context is
    // expected to come back as nullptr.
    std::memset(&record, 0xCD, sizeof(record));
    // The record is passed as 40 bytes; the other test shows that 32 bytes are refused.
    ASSERT_EQ(km::queryDeviceInterface(child, CLIENT_INTERFACE, 40, 0x0202, &record.header),
              STATUS_SUCCESS);
    EXPECT_EQ(record.header.Size, 40);
    EXPECT_EQ(record.header.Version, 0x0202);
    EXPECT_EQ(record.header.Context, nullptr);
    ASSERT_NE(record.header.InterfaceReference, nullptr);
    ASSERT_NE(record.header.InterfaceDereference, nullptr);
    // Called once each, in a pair, to check that both routines can be called with the returned
    // Context and that the count stays balanced.
    record.header.InterfaceReference(record.header.Context);
    record.header.InterfaceDereference(record.header.Context);
    ASSERT_NE(record.client, nullptr);
    EXPECT_EQ(record.client->unsupportedQuery(), 0xFFFFFFFFu);
}

TEST_F(ChildDeviceTest, QueriesForOtherTypesOrWithShortRecordsFail)
{
    WDFDEVICE child = liveChild();
    ASSERT_NE(child, nullptr);
    Vemba::tAudioMidiDeviceClientInterface record{};
    GUID other = CLIENT_INTERFACE;
    // Flipping one bit of Data1 gives a type that differs from the client interface by one bit
    // only.
    other.Data1 ^= 1;
    EXPECT_EQ(km::queryDeviceInterface(child, other, 40, 0x0202, &record.header),
              STATUS_NOT_SUPPORTED);
    // A record of 32 bytes is shorter than the 40 the interface needs, so the query reports the
    // buffer as too small.
    EXPECT_EQ(km::queryDeviceInterface(child, CLIENT_INTERFACE, 32, 0x0202, &record.header),
              STATUS_BUFFER_TOO_SMALL);
    // The parent itself offers no such interface.
    EXPECT_NE(km::queryDeviceInterface(parent(), CLIENT_INTERFACE, 40, 0x0202, &record.header),
              STATUS_SUCCESS);
}

TEST_F(ChildDeviceTest, EveryHardwarePreparationMakesANewChildAndEveryReleaseRemovesIt)
{
    // Each stop removes the live child and each start makes a new one, while children() keeps the
    // removed ones. After cycle 1 there are 2 entries, the plug-in child (removed) and the new
    // one; after cycle 3 there are 4, with the first 3 removed.
    for (int cycle = 1; cycle <= 3; ++cycle)
    {
        ASSERT_EQ(node().stop(), STATUS_SUCCESS);
        EXPECT_EQ(liveChild(), nullptr) << cycle;
        ASSERT_EQ(node().start(), STATUS_SUCCESS);
        EXPECT_NE(liveChild(), nullptr) << cycle;
        std::vector<km::ChildDeviceInfo> all = children();
        ASSERT_EQ(all.size(), static_cast<size_t>(cycle + 1));
        for (int i = 0; i < cycle; ++i)
        {
            EXPECT_TRUE(all[i].reportedRemoved) << cycle << " " << i;
            EXPECT_EQ(all[i].device, nullptr);
        }
    }
}

} // namespace
} // namespace child_test
