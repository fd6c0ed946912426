// The toolkit's start-up and shut-down: the version contract's fatal lines, a second init, and
// the container with its built-in sheet living from init to exit.
#include "qx/gp/Assert.h"
#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/StyleSheet.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// The line of the fatal report, or nothing when none came.
template <class F> std::optional<int> fatalLine(F call)
{
    // Turns fatal reports into exceptions while the call runs, so a failed check can be caught and
    // its line read; when nothing is thrown the result stays empty, and the switch is turned off
    // again afterwards.
    QX::GP::Assertion::setThrowSwitch(true);
    std::optional<int> line;
    try
    {
        call();
    }
    catch (const QX::GP::Assertion::exception& report)
    {
        line = report.line();
        EXPECT_STREQ(report.file(), "src\\Init_QWL")
            << "the reports name the unit, not the build path";
    }
    QX::GP::Assertion::setThrowSwitch(false);
    return line;
}

TEST(ToolkitInitTest, TheVersionContractFailsAtItsLines)
{
    // Each row gives the version and compatibility values passed to checkVersion and the line its
    // fatal report should carry, or none when the pair passes; rows that share a line fail the
    // same check.
    const struct
    {
        QX::GP::u32 version;
        QX::GP::u32 compat;
        std::optional<int> line;
    } rows[] = {
        {0x00010000, 0x000F0001, std::nullopt}, {0x00010001, 0x000F0001, 104},
        {0x00020000, 0x000F0001, 104},          {0x00010000, 0x000F0002, 107},
        {0x00010000, 0x000E0001, 110},          {0x00010000, 0x00100001, 110},
        {0x00010000, 0x00000001, 110},
    };
    // When an expectation fails, the pair is printed in hexadecimal to show which row it was.
    for (const auto& row : rows)
        EXPECT_EQ(fatalLine([&] { QX::QWL::checkVersion(row.version, row.compat); }), row.line)
            << std::hex << row.version << " " << row.compat;
}

TEST(ToolkitInitTest, InitMakesTheContainerWithTheBuiltInSheetAndExitRemovesIt)
{
    // Before init neither the container nor the style manager exists.
    EXPECT_EQ(QX::QWL::ManagerContainer::instance(), nullptr);
    EXPECT_EQ(QX::QWL::StyleManager::get(), nullptr);
    ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
    EXPECT_TRUE(QX::QWL::isStarted());
    ASSERT_NE(QX::QWL::ManagerContainer::instance(), nullptr);
    ASSERT_NE(QX::QWL::StyleManager::get(), nullptr);
    EXPECT_FALSE(QX::QWL::StyleManager::get()->getActiveStyleSheet()->getRules().empty());
    // Init leaves the resource mode undecided; the first resource request decides it.
    EXPECT_EQ(QX::QWL::ManagerContainer::instance()->getResourceMode(),
              QX::QWL::ManagerContainer::eResourceMode_Undecided);

    // A second init without exit is fatal.
    EXPECT_EQ(fatalLine([] { QX::QWL::init(QX::QWL::kVersion, 0x000F0001); }), 53);

    QX::QWL::exit();
    EXPECT_FALSE(QX::QWL::isStarted());
    EXPECT_EQ(QX::QWL::ManagerContainer::instance(), nullptr);
    QX::QWL::exit(); // a second exit does nothing

    // Init works again after exit and makes a new container.
    ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
    EXPECT_NE(QX::QWL::ManagerContainer::instance(), nullptr);
    QX::QWL::exit();
}

TEST(ToolkitInitTest, AWrongVersionStartsNothing)
{
    // The same report that checkVersion gives for this version, and nothing is left started, so
    // the check runs before anything is made.
    EXPECT_EQ(fatalLine([] { QX::QWL::init(0x00010001, 0x000F0001); }), 104);
    EXPECT_FALSE(QX::QWL::isStarted());
    EXPECT_EQ(QX::QWL::ManagerContainer::instance(), nullptr);
}
} // namespace
