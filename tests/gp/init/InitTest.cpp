// The foundation's start-up and shut-down: the steps in order, the version contract with its
// report lines, and a failing step that undoes the start-up.
#include "testsupport/TempFolder.h"

#include "qx/gp/ApplicationName.h"
#include "qx/gp/Assert.h"
#include "qx/gp/ComState.h"
#include "qx/gp/DeviceNotification.h"
#include "qx/gp/FileType.h"
#include "qx/gp/Init.h"
#include "qx/gp/RegistryLock.h"
#include "qx/gp/Thread.h"
#include "qx/gp/VolumeInfo.h"

#include "win/ComInit.h"
#include "win/DeviceNotification.h"

#include <gtest/gtest.h>
#include <string>

using namespace QX::GP;

namespace
{
// Tests the foundation's start-up and shut-down through init and exit. Each start-up must create
// the file types, volume list, device notifications, registry lock, COM state and main thread, and
// exit must remove all of them again. Where a test has to catch the file and line an assertion
// report points at, it switches reports to throwing. Otherwise a report ends the process, which
// the death test checks in child processes. TearDown always calls exit and restores the throw
// switch and the drive table, so each test starts from nothing.
constexpr u32 kControlPanel = 0x51584350; // "QXCP"
constexpr u32 kCompat = 0x000F0001;

class InitTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Also runs after tests whose start-up never succeeded, so it relies on exit doing nothing
        // when nothing is initialized.
        QX::GP::exit();
        // Back to the default, where a report ends the process instead of throwing.
        Assertion::setThrowSwitch(false);
        qxwin::resetDrives();
    }

    // Everything init makes, as the shut-down must leave it.
    void expectNothingStarted()
    {
        EXPECT_FALSE(isInitialized());
        EXPECT_EQ(FileTypeRegistry::getTypeCount(), 0);
        EXPECT_FALSE(VolumeInfo::isCreated());
        EXPECT_FALSE(DeviceNotificationHelper::isCreated());
        EXPECT_FALSE(DETAIL::isRegistryLockCreated());
        EXPECT_FALSE(DETAIL::isComStateSetUp());
        EXPECT_EQ(getMainThread(), nullptr);
        EXPECT_EQ(qxwin::comInitCount(), 0);
        EXPECT_EQ(qxwin::oleInitCount(), 0);
    }
};

TEST_F(InitTest, StartUpMakesEveryPartAndShutDownTakesThemAway)
{
    ASSERT_TRUE(init(kControlPanel, u"Mirolan Kelvane Audio 2 Control Panel", kVersion, kCompat));
    EXPECT_TRUE(isInitialized());
    EXPECT_EQ(applicationCode, kControlPanel);
    EXPECT_EQ(std::u16string(applicationName), u"Mirolan Kelvane Audio 2 Control Panel");
    EXPECT_EQ(FileTypeRegistry::getTypeCount(), 20);
    EXPECT_TRUE(VolumeInfo::hasDriveLetter(u'C'));
    EXPECT_TRUE(DeviceNotificationHelper::isCreated());
    EXPECT_TRUE(DETAIL::isRegistryLockCreated());
    EXPECT_TRUE(DETAIL::isComStateSetUp());
    EXPECT_NE(getMainThread(), nullptr);
    EXPECT_EQ(qxwin::oleInitCount(), 1);
    EXPECT_EQ(getOperatingSystem().platformClass, 2);
    EXPECT_EQ(getOperatingSystem().majorVersion, 10u);

    QX::GP::exit();
    expectNothingStarted();
    QX::GP::exit(); // twice is harmless

    // A null name falls back to a default name, and a start-up after exit succeeds.
    ASSERT_TRUE(init(kControlPanel, nullptr, kVersion, kCompat)); // again after exit
    EXPECT_EQ(std::u16string(applicationName), u"Mirolan");
}

TEST_F(InitTest, TheApplicationNameKeepsItsFirst255Characters)
{
    std::u16string name(300, u'n');
    // Marks the last character that is kept, so a cut one character too short or too long fails:
    // 300 characters go in and 255 come out.
    name[254] = u'x';
    ASSERT_TRUE(init(kControlPanel, name.c_str(), kVersion, kCompat));
    EXPECT_EQ(std::u16string(applicationName), name.substr(0, 255));
}

TEST_F(InitTest, VolumeBroadcastsReachTheVolumeList)
{
    ASSERT_TRUE(init(kControlPanel, nullptr, kVersion, kCompat));
    QXTest::TempFolder folder{0};
    qxwin::setDrive(u'E', folder.native(), DRIVE_CDROM, true);
    EXPECT_FALSE(VolumeInfo::hasDriveLetter(u'E'));
    // Bit 4 of the unit mask is drive E (bit 0 is A). A false first argument brings an arrival
    // that adds E to the list, and the later true brings a removal that drops it.
    qxwin::broadcastVolumeChange(false, 1u << 4, DBTF_MEDIA);
    EXPECT_TRUE(VolumeInfo::hasDriveLetter(u'E'));
    qxwin::broadcastVolumeChange(true, 1u << 4, DBTF_MEDIA);
    EXPECT_FALSE(VolumeInfo::hasDriveLetter(u'E'));
}

TEST_F(InitTest, AFailingStepUndoesTheStartUp)
{
    // The main-thread step refuses while the library holds a main thread already.
    ASSERT_TRUE(createMainThread());
    // The failed init also releases the main thread the test created, because nothing may remain
    // afterwards; the retry then succeeds.
    EXPECT_FALSE(init(kControlPanel, nullptr, kVersion, kCompat));
    expectNothingStarted();
    EXPECT_TRUE(init(kControlPanel, nullptr, kVersion, kCompat));
}

TEST_F(InitTest, MismatchedWordsReportTheirOwnLine)
{
    Assertion::setThrowSwitch(true);
    // Compat words that differ from kCompat only in the low 16 bits report one line, and those
    // that differ in the high 16 bits report another; a wrong version reports its own line ahead
    // of either compat check.
    const struct
    {
        u32 version;
        u32 compat;
        int line;
    } cases[] = {
        {0x02030001, kCompat, 225},    {0x02020000, kCompat, 225},  {kVersion, 0x000F0002, 228},
        {kVersion, 0x000F0000, 228},   {kVersion, 0x00100001, 231}, {kVersion, 0x00000001, 231},
        {0x01000000, 0x00100002, 225}, // the first failing test reports
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.compat));
        try
        {
            // With the throw switch on, every case must throw, so a normal return counts as a
            // failure.
            init(kControlPanel, nullptr, c.version, c.compat);
            ADD_FAILURE() << "no report";
        }
        catch (const Assertion::exception& report)
        {
            EXPECT_EQ(report.line(), c.line);
            EXPECT_TRUE(std::string(report.file()).ends_with("gp/src/Common/Init_GP.cpp"))
                << report.file();
        }
        // A refused start-up leaves the library uninitialized, so the next case starts clean.
        EXPECT_FALSE(isInitialized());
    }
    // The matching pair passes checkVersion without any report.
    EXPECT_NO_THROW(checkVersion(kVersion, kCompat));
}

TEST_F(InitTest, ASecondStartUpWithoutShutDownReportsLine70)
{
    ASSERT_TRUE(init(kControlPanel, nullptr, kVersion, kCompat));
    Assertion::setThrowSwitch(true);
    try
    {
        init(kControlPanel, nullptr, kVersion, kCompat);
        ADD_FAILURE() << "no report";
    }
    catch (const Assertion::exception& report)
    {
        EXPECT_EQ(report.line(), 70);
    }
    // Only the second call reports; the first start-up stays in force.
    EXPECT_TRUE(isInitialized());
}

using InitDeathTest = InitTest;

TEST_F(InitDeathTest, AContractBreachEndsTheProcessWithTheReport)
{
    // The threadsafe style runs each statement in a newly started copy of the test binary, so the
    // child does not inherit this process's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(init(kControlPanel, nullptr, kVersion, 0x000F0002), ::testing::ExitedWithCode(1),
                "Error [^\n]*gp/src/Common/Init_GP\\.cpp:228");
    EXPECT_EXIT(init(kControlPanel, nullptr, 0x02000000, kCompat), ::testing::ExitedWithCode(1),
                "Error [^\n]*gp/src/Common/Init_GP\\.cpp:225");
    // A second start-up without exit ends the child with the same kind of report as a broken
    // contract.
    EXPECT_EXIT(
        {
            init(kControlPanel, nullptr, kVersion, kCompat);
            init(kControlPanel, nullptr, kVersion, kCompat);
        },
        ::testing::ExitedWithCode(1), "Error [^\n]*gp/src/Common/Init_GP\\.cpp:70");
}
} // namespace
