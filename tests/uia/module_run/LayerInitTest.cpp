// The layer's start-up: the version contract's fatal assertions (under the foundation's throw
// switch), a start-up that fails, and a second start-up while the layer runs, which must leave the
// running layer working.
#include "qx/uia/AsyncEvents.h"
#include "qx/uia/CursorTable.h"
#include "qx/uia/FontManager.h"
#include "qx/uia/Init.h"
#include "qx/uia/KeyCodes.h"

#include "qx/gp/Assert.h"
#include "qx/gp/CriticalSection.h"

#include "win/Messages.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
constexpr QX::GP::u32 kClient = 0x000F0001; // this program's build code is the default, 1

// Each test starts with the critical-section pool ready and fatal assertions turned into
// exceptions. It ends with the layer shut down, so a test that stops while the layer runs does not
// leave it running for the next.
class LayerInitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QX::GP::initCriticalSectionPool());
        // With the switch on, a failed assertion throws Assertion::exception, which the version
        // test catches to read the file and line it names.
        QX::GP::Assertion::setThrowSwitch(true);
    }
    void TearDown() override
    {
        QX::UIA::exit();
        QX::GP::Assertion::setThrowSwitch(false);
    }
};

struct tVersionCase
{
    QX::GP::u32 interfaceVersion;
    QX::GP::u32 clientVersion;
    int line; // 0: accepted
};

TEST_F(LayerInitTest, VersionMismatchesAreFatalAssertionsAtTheirLines)
{
    // Rows that differ from kClient only in its low half are expected at 159. Rows that differ in
    // its high half, above or below, are expected at 162. The rejected interface versions,
    // 0x04020000 and zero, are expected at 156.
    const tVersionCase table[] = {
        {0x04010000, kClient, 0},      {0x04020000, kClient, 156},    {0x04010000, 0x000F0002, 159},
        {0x04010000, 0x00100001, 162}, {0x04010000, 0x000E0001, 162}, {0x00000000, 0x00000000, 156},
    };
    for (const tVersionCase& row : table)
    {
        try
        {
            QX::UIA::checkVersion(row.interfaceVersion, row.clientVersion);
            // Reached only when the check returned, so only rows marked 0 may get here; the hex
            // values name the offending row.
            EXPECT_EQ(row.line, 0) << std::hex << row.interfaceVersion << " " << row.clientVersion;
        }
        catch (const QX::GP::Assertion::exception& e)
        {
            EXPECT_STREQ(e.file(), "src\\Init_UIA");
            EXPECT_EQ(e.line(), row.line)
                << std::hex << row.interfaceVersion << " " << row.clientVersion;
        }
    }
}

TEST_F(LayerInitTest, AFailedStartUpLeavesNothingStarted)
{
    // Init is expected to return false for the interface version the table rejects, and the four
    // queries below show that nothing was left started.
    EXPECT_FALSE(QX::UIA::init(0x04020000, kClient));
    EXPECT_FALSE(QX::UIA::isInitialized());
    EXPECT_FALSE(QX::UIA::asyncEventsStarted());
    EXPECT_FALSE(QX::UIA::isFontSystemStarted());
    EXPECT_FALSE(QX::UIA::isCursorTableLoaded());
}

class Counter : public QX::UIA::AsyncEventTarget<>
{
public:
    // Counts each delivery and claims it, whatever the event id.
    bool handleEvent(int eventId, void*) override
    {
        ++count;
        return true;
    }
    int count = 0;
};

TEST_F(LayerInitTest, ASecondStartUpFailsAndLeavesTheRunningLayerWorking)
{
    ASSERT_TRUE(QX::UIA::init(QX::UIA::kVersion, kClient));
    EXPECT_TRUE(QX::UIA::isInitialized());
    EXPECT_NE(QX::UIA::DETAIL::scanCodeTableEntry(30), -1) << "the key tables were built";

    EXPECT_TRUE(QX::UIA::isFontSystemStarted());
    EXPECT_TRUE(QX::UIA::isCursorTableLoaded());
    EXPECT_NE(QX::UIA::getSystemCursor(QX::UIA::eSystemCursor_Arrow), nullptr);

    // Fails at the font system, which the running layer holds.
    EXPECT_FALSE(QX::UIA::init(QX::UIA::kVersion, kClient));
    EXPECT_TRUE(QX::UIA::isInitialized());
    ASSERT_TRUE(QX::UIA::asyncEventsStarted());
    EXPECT_TRUE(QX::UIA::isFontSystemStarted());
    EXPECT_TRUE(QX::UIA::isCursorTableLoaded());
    Counter target;
    // The posted event is delivered by draining and dispatching this thread's message queue. A
    // count of 1 shows that the first start-up's async events still work after the second start-up
    // failed.
    target.postEvent(5);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    EXPECT_EQ(target.count, 1);

    QX::UIA::exit();
    EXPECT_FALSE(QX::UIA::isInitialized());
    EXPECT_FALSE(QX::UIA::asyncEventsStarted());
    EXPECT_FALSE(QX::UIA::isFontSystemStarted());
    EXPECT_FALSE(QX::UIA::isCursorTableLoaded());
}
} // namespace
