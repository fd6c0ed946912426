// Commands per window state: showing and hiding from the tray, the close box hiding the window,
// the tray menu following the window, About, and Quit ending the program.
#include "ProgramFixture.h"

#include "cplapp/ControlPanelCommands.h"

#include "qx/uia/SysTrayIcon.h"

#include "ui/HeadlessBackend.h"
#include "win/Menus.h"
#include "win/Messages.h"
#include "win/Paint.h"
#include "win/Window.h"
#include "win/WindowPosition.h"

namespace cpltest
{
namespace
{
using namespace ControlPanelCommands;

class CommandTest : public ProgramFixture
{
};

TEST_F(CommandTest, ShowAndHideActOnlyFromTheOtherState)
{
    const struct
    {
        const char* name;
        bool shownBefore;
        u32 command;
        bool handled;
        bool shownAfter;
        std::vector<std::string> trayMenu;
    } cases[] = {
        {"show while shown",
         true,
         CMD_SHOW_WINDOW,
         true,
         true,
         {"Hide Control Panel", "-", "Quit"}},
        {"show while hidden",
         false,
         CMD_SHOW_WINDOW,
         true,
         true,
         {"Hide Control Panel", "-", "Quit"}},
        {"hide while shown",
         true,
         CMD_HIDE_WINDOW,
         true,
         false,
         {"Show Control Panel", "-", "Quit"}},
        {"hide while hidden",
         false,
         CMD_HIDE_WINDOW,
         true,
         false,
         {"Show Control Panel", "-", "Quit"}},
        {"prepare while shown",
         true,
         CMD_PREPARE_TRAY_MENU,
         false,
         true,
         {"Hide Control Panel", "-", "Quit"}},
        {"prepare while hidden",
         false,
         CMD_PREPARE_TRAY_MENU,
         false,
         false,
         {"Show Control Panel", "-", "Quit"}},
        {"about", true, CMD_ABOUT, true, true, {"Hide Control Panel", "-", "Quit"}},
        {"unknown id", true, 40002, false, true, {"Hide Control Panel", "-", "Quit"}},
        {"a manual that is not there",
         true,
         CMD_DOCUMENT_FIRST,
         false,
         true,
         {"Hide Control Panel", "-", "Quit"}},
    };
    ASSERT_TRUE(startProgram());
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        window()->setVisible(entry.shownBefore);
        harness().tick();
        EXPECT_EQ(sendCommand(entry.command), entry.handled);
        harness().tick();
        EXPECT_EQ(window()->isVisible(), entry.shownAfter);
        EXPECT_EQ(shownOnScreen(), entry.shownAfter);
        EXPECT_EQ(openTrayMenu(), entry.trayMenu);
    }
    EXPECT_TRUE(window()->getRootPanel()->isAboutVisible());
    EXPECT_TRUE(qxui::headless().shellRequests().empty());
}

TEST_F(CommandTest, TheTrayShowsHidesAndDoubleClickOnlyShows)
{
    ASSERT_TRUE(startProgram());
    EXPECT_EQ(openTrayMenu(CMD_HIDE_WINDOW),
              (std::vector<std::string>{"Hide Control Panel", "-", "Quit"}));
    EXPECT_FALSE(shownOnScreen());
    EXPECT_EQ(openTrayMenu(CMD_SHOW_WINDOW),
              (std::vector<std::string>{"Show Control Panel", "-", "Quit"}));
    EXPECT_TRUE(shownOnScreen());
    // "Show Control Panel" is the default command: bold when it is there, and only then.
    const auto menus = qxui::headless().trackedMenus();
    ASSERT_GE(menus.size(), 2u);
    EXPECT_FALSE(menus[menus.size() - 2].menu.items.at(0).isDefault);
    EXPECT_TRUE(menus.back().menu.items.at(0).isDefault);
    // A double click while shown changes nothing.
    doubleClickTray();
    EXPECT_TRUE(shownOnScreen());
    EXPECT_TRUE(window()->isVisible());
}

TEST_F(CommandTest, TheCloseBoxHidesAndTheTrayThenOffersShow)
{
    ASSERT_TRUE(startProgram());
    PostMessageW(handle(), WM_CLOSE, 0, 0);
    harness().pump();
    harness().tick();
    ASSERT_NE(window(), nullptr);
    EXPECT_FALSE(shownOnScreen());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(app()->isQuitRequested());
    EXPECT_EQ(openTrayMenu(), (std::vector<std::string>{"Show Control Panel", "-", "Quit"}));
    doubleClickTray();
    EXPECT_TRUE(shownOnScreen());
    EXPECT_EQ(openTrayMenu(), (std::vector<std::string>{"Hide Control Panel", "-", "Quit"}));
}

// Hiding the window leaves the tray icon as the way back. With no notification area to show it
// (none runs, or none yet), the window is minimised instead: it never ends out of reach.
TEST_F(CommandTest, WithoutANotificationAreaTheWindowMinimisesWhereItWouldHide)
{
    enum class eHide
    {
        atStart,
        closeBox,
        trayCommand
    };
    const struct
    {
        const char* name;
        eHide hide;
    } ways[] = {
        {"Hide Window on Startup", eHide::atStart},
        {"close box", eHide::closeBox},
        {"tray's Hide Control Panel", eHide::trayCommand},
    };
    for (const auto& way : ways)
    {
        for (const bool tray : {true, false})
        {
            SCOPED_TRACE(std::string(way.name) + (tray ? ", with a tray" : ", without a tray"));
            putValue(kProgramKey, u"StartMinimized",
                     QX::Registry::Value::fromDword(way.hide == eHide::atStart ? 1 : 0));
            ASSERT_TRUE(startProgram(u"", tray));
            if (way.hide == eHide::closeBox)
                PostMessageW(handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
            else if (way.hide == eHide::trayCommand)
                sendCommand(CMD_HIDE_WINDOW);
            harness().pump();
            harness().tick();
            ASSERT_NE(window(), nullptr);
            EXPECT_FALSE(window()->isVisible());
            EXPECT_EQ(shownOnScreen(), !tray);
            EXPECT_EQ(IsIconic(handle()) != FALSE, !tray);
            // "Show Control Panel" brings it back either way, in its normal state.
            sendCommand(CMD_SHOW_WINDOW);
            harness().pump();
            EXPECT_TRUE(shownOnScreen());
            EXPECT_FALSE(IsIconic(handle()));
            endProgram();
        }
    }
}

// A window hidden in the tray stays within reach when the tray goes away: it is minimised then,
// as it would have been at the hide. A tray that comes back leaves every window where it is: a
// minimised one is not hidden again, and a shown one stays shown.
TEST_F(CommandTest, WhenTheTrayGoesAwayTheWindowHiddenInItIsMinimisedAndStaysSo)
{
    const struct
    {
        const char* name;
        bool hidden;
        bool shownAfter;
        bool iconicAfter;
    } cases[] = {
        {"hidden in the tray", true, true, true},
        {"on the screen", false, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startProgram());
        if (c.hidden)
            PostMessageW(handle(), WM_CLOSE, 0, 0);
        harness().pump();
        harness().tick();
        ASSERT_EQ(shownOnScreen(), !c.hidden);
        for (const bool trayPresent : {false, true})
        {
            SCOPED_TRACE(trayPresent ? "the tray came back" : "the tray went away");
            qxui::headless().setTrayPresent(trayPresent);
            harness().pump();
            harness().tick();
            EXPECT_EQ(shownOnScreen(), c.shownAfter);
            EXPECT_EQ(IsIconic(handle()) != FALSE, c.iconicAfter);
            EXPECT_EQ(window()->isVisible(), !c.hidden);
        }
        // The tray menu offers what brings the window back.
        EXPECT_EQ(openTrayMenu(),
                  (std::vector<std::string>{c.hidden ? "Show Control Panel" : "Hide Control Panel",
                                            "-", "Quit"}));
        endProgram();
    }
}

// A second start of the program brings the hidden (or, without a tray, minimised) window back
// by itself, not through the program's commands: the tray menu then offers to hide it, and a
// double click on the icon leaves it as it is.
TEST_F(CommandTest, AWindowASecondStartBroughtBackIsOfferedForHiding)
{
    for (const bool tray : {true, false})
    {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        ASSERT_TRUE(startProgram(u"", tray));
        // The user works in the window, then closes it.
        SetForegroundWindow(handle());
        PostMessageW(handle(), WM_CLOSE, 0, 0);
        harness().pump();
        harness().tick();
        ASSERT_FALSE(window()->isVisible());
        EXPECT_EQ(openTrayMenu(), (std::vector<std::string>{"Show Control Panel", "-", "Quit"}));
        // What the second start does to the running one's window, found by its title.
        ShowWindow(handle(), SW_RESTORE);
        SetForegroundWindow(handle());
        harness().pump();
        harness().tick();
        ASSERT_TRUE(shownOnScreen());
        EXPECT_TRUE(window()->isVisible());
        EXPECT_EQ(openTrayMenu(), (std::vector<std::string>{"Hide Control Panel", "-", "Quit"}));
        doubleClickTray();
        EXPECT_TRUE(shownOnScreen());
        EXPECT_FALSE(IsIconic(handle()));
        endProgram();
    }
}

TEST_F(CommandTest, QuitFromTheTrayEndsTheProgramAndRemovesTheIcon)
{
    ASSERT_TRUE(startProgram());
    const HWND main = handle();
    const std::size_t callsBefore = qxui::headless().trayCalls().size();
    openTrayMenu(CMD_EXIT);
    EXPECT_TRUE(app()->isQuitRequested());
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(IsWindow(main));
    const auto calls = qxui::headless().trayCalls();
    ASSERT_EQ(calls.size(), callsBefore + 1);
    EXPECT_EQ(calls.back().action, qxui::eTrayAction::remove);
    EXPECT_EQ(QX::UIA::SysTrayIcon::getInstance()->getWindow(), nullptr);
}

TEST_F(CommandTest, ExitFromTheFileMenuEndsTheProgram)
{
    ASSERT_TRUE(startProgram());
    chooseFromMenuBar(0, CMD_EXIT);
    EXPECT_TRUE(app()->isQuitRequested());
    EXPECT_EQ(window(), nullptr);
}
} // namespace
} // namespace cpltest
