// The mouse as the display reports it: the window holding the capture gets it in its client
// coordinates, a second press in a double-click class is a double click (on a caption the display
// draws, one of the caption's own; none after the activation went elsewhere), leave tracking ends
// with WM_MOUSELEAVE, and a scripted menu choice opens the menu and then commands. A key right
// after an activation goes to the window activated.
#include "StandInWindow.h"

#include "ui/DisplaySink.h"
#include "ui/HeadlessBackend.h"

#include "win/Menus.h"
#include "win/Mouse.h"
#include "win/WindowPosition.h"

#include <gtest/gtest.h>

namespace
{
using namespace wintest;

class MouseRoutingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        seen().clear();
        override() = nullptr;
        a = CreateWindowExW(0, recordingClass(), u"", WS_POPUP | WS_VISIBLE, 100, 100, 50, 50,
                            nullptr, nullptr, nullptr, nullptr);
        b = CreateWindowExW(0, recordingClass(), u"", WS_POPUP | WS_VISIBLE, 300, 100, 50, 50,
                            nullptr, nullptr, nullptr, nullptr);
        pump();
        seen().clear();
    }
    void TearDown() override
    {
        ReleaseCapture();
        DestroyWindow(a);
        DestroyWindow(b);
        pump();
    }
    static qxui::WindowId id(HWND w) { return reinterpret_cast<qxui::WindowId>(w); }
    std::vector<tSeen> mouseOf(HWND w, UINT message)
    {
        std::vector<tSeen> result;
        for (const tSeen& s : seen())
        {
            if (s.window == w && s.message == message)
                result.push_back(s);
        }
        return result;
    }
    HWND a = nullptr;
    HWND b = nullptr;
};

TEST_F(MouseRoutingTest, TheCaptureTakesTheMouseInItsOwnCoordinates)
{
    EXPECT_EQ(SetCapture(a), nullptr);
    qxui::headless().injectMouseMove(id(b), 5, 6);
    pump();
    const auto moves = mouseOf(a, WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(static_cast<short>(LOWORD(moves[0].lParam)), 205);
    EXPECT_EQ(static_cast<short>(HIWORD(moves[0].lParam)), 6);
    EXPECT_TRUE(mouseOf(b, WM_MOUSEMOVE).empty());
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 305);

    seen().clear();
    SetCapture(b);
    ASSERT_EQ(mouseOf(a, WM_CAPTURECHANGED).size(), 1u);
    EXPECT_EQ(mouseOf(a, WM_CAPTURECHANGED)[0].lParam, reinterpret_cast<LPARAM>(b));
    ReleaseCapture();
    ASSERT_EQ(mouseOf(b, WM_CAPTURECHANGED).size(), 1u);
    EXPECT_EQ(mouseOf(b, WM_CAPTURECHANGED)[0].lParam, 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(MouseRoutingTest, ASecondPressSoonAndNearIsADoubleClick)
{
    auto& display = qxui::headless();
    display.injectMouseButton(id(a), 10, 10, 1, true);
    display.injectMouseButton(id(a), 10, 10, 1, false);
    display.injectMouseButton(id(a), 11, 12, 1, true);
    display.injectMouseButton(id(a), 11, 12, 1, false);
    display.advanceMilliseconds(600);
    display.injectMouseButton(id(a), 11, 12, 1, true);
    pump();
    EXPECT_EQ(mouseOf(a, WM_LBUTTONDOWN).size(), 2u);
    EXPECT_EQ(mouseOf(a, WM_LBUTTONDBLCLK).size(), 1u);
    display.injectMouseButton(id(a), 11, 12, 1, false);
    pump();
}

// A press that took the activation to another program's window, of which the display reports
// only the activation going, comes between two presses soon and near: no double click.
TEST_F(MouseRoutingTest, APressBackAfterTheActivationWentElsewhereIsNoDoubleClick)
{
    auto& display = qxui::headless();
    display.injectMouseButton(id(a), 10, 10, 1, true);
    display.injectMouseButton(id(a), 10, 10, 1, false);
    qxui::displaySink()->activated(id(a), false);
    display.injectMouseButton(id(a), 10, 10, 1, true);
    display.injectMouseButton(id(a), 10, 10, 1, false);
    pump();
    EXPECT_EQ(mouseOf(a, WM_LBUTTONDOWN).size(), 2u);
    EXPECT_TRUE(mouseOf(a, WM_LBUTTONDBLCLK).empty());
}

// A key the display gives no window of its own goes to the stand-in's focus; reported right after
// an activation that has not been carried out yet (its window's thread is busy), it goes to the
// window the activation gives the keyboard, not to the one that had it.
TEST_F(MouseRoutingTest, AKeyRightAfterAnActivationGoesToTheWindowActivated)
{
    SetFocus(b);
    pump();
    seen().clear();
    qxui::displaySink()->activated(id(a), true);
    qxui::displaySink()->scannedKeyEvent(0, 'K', 0x25, false, true);
    qxui::displaySink()->scannedKeyEvent(0, 'K', 0x25, false, false);
    pump();
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(mouseOf(a, WM_KEYDOWN).size(), 1u);
    EXPECT_EQ(mouseOf(a, WM_KEYUP).size(), 1u);
    EXPECT_TRUE(mouseOf(b, WM_KEYDOWN).empty());
}

// The caption of the frame a display draws counts its double clicks by the same rule, apart from
// the client area's: a press in the client area and one on the caption make no double click.
TEST_F(MouseRoutingTest, ACaptionsSecondPressSoonAndNearIsADoubleClickOfItsOwn)
{
    auto& display = qxui::headless();
    qxui::DisplaySink& sink = *qxui::displaySink();
    EXPECT_FALSE(sink.captionDoubleClick(id(a), 130, 90));
    EXPECT_TRUE(sink.captionDoubleClick(id(a), 132, 91));
    EXPECT_FALSE(sink.captionDoubleClick(id(a), 132, 91)) << "a third press starts again";
    display.advanceMilliseconds(600);
    EXPECT_FALSE(sink.captionDoubleClick(id(a), 132, 91)) << "too late";
    EXPECT_FALSE(sink.captionDoubleClick(id(a), 150, 91)) << "too far";
    EXPECT_FALSE(sink.captionDoubleClick(id(b), 150, 91)) << "another window";
    display.injectMouseButton(id(b), 0, 0, 1, true);
    display.injectMouseButton(id(b), 0, 0, 1, false);
    EXPECT_FALSE(sink.captionDoubleClick(id(b), 300, 100)) << "after a press in the client area";
    display.injectMouseButton(id(b), 0, 0, 1, true);
    display.injectMouseButton(id(b), 0, 0, 1, false);
    pump();
    EXPECT_TRUE(mouseOf(b, WM_LBUTTONDBLCLK).empty()) << "after a press on the caption";
}

TEST_F(MouseRoutingTest, LeaveTrackingEndsWhenTheMouseGoesElsewhere)
{
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, a, 0};
    ASSERT_TRUE(TrackMouseEvent(&track));
    qxui::headless().injectMouseMove(id(a), 1, 1);
    pump();
    EXPECT_TRUE(mouseOf(a, WM_MOUSELEAVE).empty());
    qxui::headless().injectMouseMove(id(b), 1, 1);
    pump();
    EXPECT_EQ(mouseOf(a, WM_MOUSELEAVE).size(), 1u);
    qxui::headless().injectMouseLeave(id(b));
    pump();
    EXPECT_EQ(mouseOf(a, WM_MOUSELEAVE).size(), 1u) << "once";
    EXPECT_TRUE(mouseOf(b, WM_MOUSELEAVE).empty()) << "b never asked";
}

// A modal box disables its owner: the owner takes no mouse from then on, so the mouse has left
// it even where it has not moved (the box opened beside the pointer), and so it has left the
// owner's child windows. A window the disabled one owns (the box itself) keeps the mouse.
TEST_F(MouseRoutingTest, DisablingAWindowEndsTheLeaveTrackingOfItAndItsChildren)
{
    HWND child = CreateWindowExW(0, recordingClass(), u"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, a,
                                 nullptr, nullptr, nullptr);
    HWND owned = CreateWindowExW(0, recordingClass(), u"", WS_POPUP | WS_VISIBLE, 500, 100, 50, 50,
                                 a, nullptr, nullptr, nullptr);
    struct tCase
    {
        const char* name;
        HWND tracked;
        bool leaves;
    };
    const tCase cases[] = {{"the disabled window", a, true},
                           {"its child window", child, true},
                           {"a window it owns", owned, false},
                           {"another window", b, false}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, c.tracked, 0};
        ASSERT_TRUE(TrackMouseEvent(&track));
        seen().clear();
        EnableWindow(a, FALSE);
        pump();
        EXPECT_EQ(mouseOf(c.tracked, WM_MOUSELEAVE).size(), c.leaves ? 1u : 0u);
        // The mouse over the disabled window reaches it no more.
        qxui::headless().injectMouseMove(id(a), 2, 2);
        pump();
        EXPECT_TRUE(mouseOf(a, WM_MOUSEMOVE).empty());
        EnableWindow(a, TRUE);
        track.dwFlags = TME_CANCEL;
        TrackMouseEvent(&track);
    }
    DestroyWindow(owned);
    DestroyWindow(child);
    pump();
}

// A window hidden (closed to the tray) or minimised lies under the mouse no more: the mouse has
// left it and its child windows, though it has not moved, and a control lit under it lets go.
TEST_F(MouseRoutingTest, HidingOrMinimisingAWindowEndsTheLeaveTrackingOfItAndItsChildren)
{
    HWND child = CreateWindowExW(0, recordingClass(), u"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, a,
                                 nullptr, nullptr, nullptr);
    struct tCase
    {
        const char* name;
        int command;
        HWND tracked;
        bool leaves;
    };
    const tCase cases[] = {{"hidden, itself", SW_HIDE, a, true},
                           {"hidden, its child window", SW_HIDE, child, true},
                           {"hidden, another window", SW_HIDE, b, false},
                           {"minimised, itself", SW_MINIMIZE, a, true},
                           {"minimised, its child window", SW_MINIMIZE, child, true}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShowWindow(a, SW_SHOWNORMAL);
        pump();
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, c.tracked, 0};
        ASSERT_TRUE(TrackMouseEvent(&track));
        seen().clear();
        ShowWindow(a, c.command);
        pump();
        EXPECT_EQ(mouseOf(c.tracked, WM_MOUSELEAVE).size(), c.leaves ? 1u : 0u);
        track.dwFlags = TME_CANCEL;
        TrackMouseEvent(&track);
    }
}

TEST_F(MouseRoutingTest, AScriptedMenuChoiceOpensTheMenuThenCommands)
{
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 40, u"Item");
    qxui::headless().injectMenuChoice(id(a), reinterpret_cast<std::uintptr_t>(popup), 40, false);
    HMENU system = GetSystemMenu(a, FALSE);
    qxui::headless().injectMenuChoice(id(a), reinterpret_cast<std::uintptr_t>(system), SC_MINIMIZE,
                                      true);
    pump();
    std::vector<UINT> order;
    for (const tSeen& s : seen())
    {
        if (s.window == a && (s.message == WM_INITMENUPOPUP || s.message == WM_COMMAND ||
                              s.message == WM_SYSCOMMAND))
            order.push_back(s.message);
    }
    EXPECT_EQ(order,
              (std::vector<UINT>{WM_INITMENUPOPUP, WM_INITMENUPOPUP, WM_COMMAND, WM_SYSCOMMAND}));
    const auto inits = mouseOf(a, WM_INITMENUPOPUP);
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[0].wParam, reinterpret_cast<WPARAM>(popup));
    EXPECT_EQ(HIWORD(inits[1].lParam), 1) << "the system menu";
    EXPECT_TRUE(IsIconic(a)) << "the default procedure carries out SC_MINIMIZE";
    DestroyMenu(popup);
}
} // namespace
