// Frames and client areas, moving and sizing with their messages and limits, size states and
// the saved placement, z-order, relations and window words.
#include "StandInWindow.h"

#include "ui/HeadlessBackend.h"

#include "win/Errors.h"
#include "win/Menus.h"
#include "win/Messages.h"
#include "win/Threads.h"
#include "win/WindowLongs.h"
#include "win/WindowPosition.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace wintest;

// Each test starts from a reset headless display, an empty log and no override. TearDown destroys
// every window made through make, clears the override, then pumps the messages the destruction
// leaves.
class WindowFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qxui::headless().reset();
        seen().clear();
        override() = nullptr;
    }
    void TearDown() override
    {
        for (HWND w : windows)
            DestroyWindow(w);
        override() = nullptr;
        pump();
    }
    // A null result only records a failed expectation without stopping the test. The handle is
    // still added to windows so that TearDown destroys it.
    HWND make(DWORD style, int x, int y, int width, int height, HWND parent = nullptr,
              DWORD exStyle = 0)
    {
        HWND w = CreateWindowExW(exStyle, recordingClass(), u"", style, x, y, width, height, parent,
                                 nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        windows.push_back(w);
        return w;
    }
    static RECT clientOf(HWND w)
    {
        RECT r{};
        GetClientRect(w, &r);
        return r;
    }
    std::vector<HWND> windows;
};

struct tFrameCase
{
    const char* name;
    DWORD style;
    BOOL menu;
    // The window rectangle AdjustWindowRectEx must return for this style, with the client
    // rectangle (0, 0, 100, 50) as input.
    RECT grown; // of a client rectangle (0, 0, 100, 50)
};

TEST_F(WindowFrameTest, TheFrameOfEachStyleSurroundsItsClientArea)
{
    // For example, overlapped grows by 8 on the left, right and bottom and by 31 on top; a menu
    // bar adds 20 more on top (-51). The fixed caption takes 3 on the sides and 26 on top, a plain
    // border 3 on every side.
    const tFrameCase cases[] = {
        {"no frame", WS_POPUP, FALSE, {0, 0, 100, 50}},
        {"overlapped", WS_OVERLAPPEDWINDOW, FALSE, {-8, -31, 108, 58}},
        {"overlapped with menu", WS_OVERLAPPEDWINDOW, TRUE, {-8, -51, 108, 58}},
        {"fixed caption", WS_CAPTION | WS_SYSMENU, FALSE, {-3, -26, 103, 53}},
        {"border", WS_POPUP | WS_BORDER, FALSE, {-3, -3, 103, 53}},
    };
    for (const tFrameCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RECT r{0, 0, 100, 50};
        ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, 0));
        EXPECT_EQ(r.left, c.grown.left);
        EXPECT_EQ(r.top, c.grown.top);
        EXPECT_EQ(r.right, c.grown.right);
        EXPECT_EQ(r.bottom, c.grown.bottom);
        // The window is made with the grown size and its menu is attached afterwards. Its client
        // area must then come out exactly 100x50, which shows the menu height is taken from the
        // frame.
        HWND w = make(c.style, 10, 10, r.right - r.left, r.bottom - r.top);
        if (c.menu)
        {
            HMENU bar = CreateMenu();
            AppendMenuW(bar, MF_STRING, 1, u"&File");
            ASSERT_TRUE(SetMenu(w, bar));
        }
        const RECT client = clientOf(w);
        EXPECT_EQ(client.right, 100);
        EXPECT_EQ(client.bottom, 50);
        POINT origin{0, 0};
        ClientToScreen(w, &origin);
        // The client origin lies inside the frame. For the overlapped window made at (10, 10), it
        // is 10+8=18 across and 10+31=41 down.
        EXPECT_EQ(origin.x, 10 - c.grown.left);
        EXPECT_EQ(origin.y, 10 - c.grown.top);
    }
}

TEST_F(WindowFrameTest, AWindowProcedureThatAnswersNcCalcSizeDecidesItsClientArea)
{
    // Answering WM_NCCALCSIZE with 0 and leaving its rectangle alone makes the whole 120x80 window
    // client area, despite WS_OVERLAPPEDWINDOW.
    override() = [](HWND, UINT message, WPARAM, LPARAM, LRESULT& result)
    {
        if (message != WM_NCCALCSIZE)
            return false;
        result = 0; // the rectangle untouched: all client
        return true;
    };
    HWND w = make(WS_OVERLAPPEDWINDOW, 0, 0, 120, 80);
    EXPECT_EQ(clientOf(w).right, 120);
    EXPECT_EQ(clientOf(w).bottom, 80);
}

TEST_F(WindowFrameTest, NegativeSizesCountAsZero)
{
    // Widths and heights of -20 and -30 are clamped to 0. SetWindowPos later clamps a width of -1
    // the same way while keeping the height of 40.
    HWND w = make(WS_POPUP, 5, 5, -20, -30);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.bottom - r.top, 0);
    ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, -1, 40, SWP_NOMOVE | SWP_NOZORDER));
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.bottom - r.top, 40);
}

TEST_F(WindowFrameTest, SizingAsksForLimitsAndReportsMoveAndSize)
{
    HWND w = make(WS_OVERLAPPEDWINDOW, 0, 0, 200, 150);
    // The override is installed after creation, so only the SetWindowPos below meets these limits.
    override() = [](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result)
    {
        if (message != WM_GETMINMAXINFO)
            return false;
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = POINT{100, 100};
        info->ptMaxTrackSize = POINT{300, 250};
        result = 0;
        return true;
    };
    seen().clear();
    // The requested 500x20 is bounded by WM_GETMINMAXINFO: the width is cut to the maximum of 300,
    // the height raised to the minimum of 100. The position (40, 30) is kept.
    ASSERT_TRUE(SetWindowPos(w, nullptr, 40, 30, 500, 20, SWP_NOZORDER));
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 100);
    const std::vector<UINT> messages = messagesOf(w);
    // The order matters: the limits are asked first, then the client area is computed, then
    // WM_WINDOWPOSCHANGED comes, followed by WM_MOVE and WM_SIZE.
    EXPECT_EQ(messages, (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED,
                                           WM_MOVE, WM_SIZE}));
    // WM_SIZE comes last and carries the client size: 300-16=284 by 100-39=61. The overlapped
    // frame takes 8+8 across and 31+8 down, as in the frame cases.
    const tSeen& size = seen().back();
    EXPECT_EQ(size.wParam, WPARAM(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(size.lParam), 300 - 16);
    EXPECT_EQ(HIWORD(size.lParam), 100 - 39);
}

TEST_F(WindowFrameTest, SizeStatesAndThePlacementKeepTheNormalRectangle)
{
    HWND w = make(WS_OVERLAPPEDWINDOW, 100, 100, 300, 200);
    ShowWindow(w, SW_SHOWNORMAL);
    seen().clear();
    // Maximised, the window covers the default work area, 1040 high, with its 8-pixel sizing
    // border outside it on every side. This gives a left edge of -8 and a bottom of 1048.
    ShowWindow(w, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(w));
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, -8) << "the sizing border lies beyond the work area";
    EXPECT_EQ(r.bottom, 1040 + 8);
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().back().message, WM_SIZE);
    EXPECT_EQ(seen().back().wParam, WPARAM(SIZE_MAXIMIZED));

    // While the window is maximised, the placement still reports the normal rectangle it was made
    // with: 100 to 100+300=400.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ASSERT_TRUE(GetWindowPlacement(w, &placement));
    EXPECT_EQ(placement.showCmd, UINT(SW_SHOWMAXIMIZED));
    EXPECT_EQ(placement.rcNormalPosition.left, 100);
    EXPECT_EQ(placement.rcNormalPosition.right, 400);

    // WPF_SETMINPOSITION puts the minimised window at ptMinPosition (5, 6). The new normal
    // rectangle, 50 to 250, is where SW_RESTORE brings the window back.
    placement.rcNormalPosition = RECT{50, 60, 250, 160};
    placement.ptMinPosition = POINT{5, 6};
    placement.flags = WPF_SETMINPOSITION;
    placement.showCmd = SW_SHOWMINIMIZED;
    ASSERT_TRUE(SetWindowPlacement(w, &placement));
    EXPECT_TRUE(IsIconic(w));
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 6);
    ShowWindow(w, SW_RESTORE);
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.right, 250);
    EXPECT_FALSE(IsIconic(w) || IsZoomed(w));

    // The placement of a hidden window reports SW_HIDE, so writing it back unchanged keeps the
    // window invisible.
    ShowWindow(w, SW_HIDE);
    ASSERT_TRUE(GetWindowPlacement(w, &placement));
    EXPECT_EQ(placement.showCmd, UINT(SW_HIDE)) << "written back, it keeps the window hidden";
    ASSERT_TRUE(SetWindowPlacement(w, &placement));
    EXPECT_FALSE(IsWindowVisible(w));
}

// A window minimised from the maximised state comes back maximised, as on the platform, however
// it is restored: ShowWindow's restore, shown again where it was (as a tray's Show does), or the
// system command of a task bar; its placement says so. One minimised from the normal state comes
// back normal.
TEST_F(WindowFrameTest, AWindowMinimisedWhileMaximisedIsRestoredMaximised)
{
    // A command of 0 marks the case sent as WM_SYSCOMMAND with SC_RESTORE instead of through
    // ShowWindow.
    const struct
    {
        const char* name;
        int command;
    } ways[] = {
        {"SW_RESTORE", SW_RESTORE}, {"SW_SHOWNOACTIVATE", SW_SHOWNOACTIVATE}, {"SC_RESTORE", 0}};
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.name);
        for (const bool maximized : {true, false})
        {
            HWND w = make(WS_OVERLAPPEDWINDOW, 100, 100, 300, 200);
            ShowWindow(w, maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
            ShowWindow(w, SW_MINIMIZE);
            WINDOWPLACEMENT placement{};
            placement.length = sizeof placement;
            ASSERT_TRUE(GetWindowPlacement(w, &placement));
            // WPF_RESTORETOMAXIMIZED is set only when the window was minimised from the maximised
            // state.
            EXPECT_EQ(placement.flags & WPF_RESTORETOMAXIMIZED,
                      maximized ? WPF_RESTORETOMAXIMIZED : 0u);
            if (way.command)
                ShowWindow(w, way.command);
            else
                SendMessageW(w, WM_SYSCOMMAND, SC_RESTORE, 0);
            EXPECT_FALSE(IsIconic(w));
            EXPECT_EQ(IsZoomed(w) != FALSE, maximized);
            RECT r{};
            GetWindowRect(w, &r);
            // A left edge of -8 is the maximised edge with its border beyond the work area; 100 is
            // the normal position the window was made at.
            EXPECT_EQ(r.left, maximized ? -8 : 100);
        }
    }
}

// Maximised on one of two monitors, the window covers that monitor's work area with its
// border beyond it; on a monitor narrower than the least the window may be, it keeps that least
// width (and height) from the same top-left instead of being cut.
TEST_F(WindowFrameTest, AMaximisedWindowCoversItsMonitorAndKeepsItsMinimumSize)
{
    // The first monitor is 1920x1080 with a work area 1040 high. The second is 800x600 at x 1920,
    // with a work area 560 high.
    qxui::headless().setMonitors(
        {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 2720, 600}, {1920, 0, 2720, 560}}});
    // Each case grows its monitor's work area by 8 on every side. The narrow monitor gives 1912,
    // -8, 2728, 568. With a minimum of 1000x700, the window keeps the top-left (1912, -8) and
    // reaches 2912 and 692. On the wide monitor, the 1000x300 minimum fits and changes nothing.
    const struct
    {
        const char* name;
        int x;
        POINT minimum;
        RECT maximized;
    } cases[] = {
        {"wide monitor", 100, POINT{1000, 300}, RECT{-8, -8, 1928, 1048}},
        {"narrow monitor", 2000, POINT{0, 0}, RECT{1912, -8, 2728, 568}},
        {"narrower than the minimum", 2000, POINT{1000, 700}, RECT{1912, -8, 2912, 692}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The override lambda captures nothing, so it reads this static. Setting the static before
        // make lets each case's minimum take effect.
        static POINT minimum;
        minimum = c.minimum;
        override() = [](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result)
        {
            if (message != WM_GETMINMAXINFO)
                return false;
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = minimum;
            result = 0;
            return true;
        };
        HWND w = make(WS_OVERLAPPEDWINDOW, c.x, 100, 300, 200);
        ShowWindow(w, SW_SHOWMAXIMIZED);
        RECT r{};
        GetWindowRect(w, &r);
        EXPECT_EQ(r.left, c.maximized.left);
        EXPECT_EQ(r.top, c.maximized.top);
        EXPECT_EQ(r.right, c.maximized.right);
        EXPECT_EQ(r.bottom, c.maximized.bottom);
        // Restoring ignores the minimum and brings back the 300-wide rectangle at c.x.
        ShowWindow(w, SW_RESTORE);
        GetWindowRect(w, &r);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.right - r.left, 300);
        override() = nullptr;
    }
}

TEST_F(WindowFrameTest, ZOrderAndRelations)
{
    // Each newer top-level window lies above older ones, so owned, made after b, sits directly
    // above it. The child is a child window of b and takes no place in that order.
    HWND a = make(WS_POPUP, 0, 0, 10, 10);
    HWND b = make(WS_POPUP, 0, 0, 10, 10);
    HWND owned = make(WS_POPUP, 0, 0, 10, 10, a);
    HWND child = make(WS_CHILD | WS_VISIBLE, 2, 3, 4, 4, b);
    // Setting GWLP_ID to 77 is what lets GetDlgItem(b, 77) find the child.
    SetWindowLongPtrW(child, GWLP_ID, 77);
    EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), b) << "the newest window is on top";
    EXPECT_EQ(GetWindow(b, GW_HWNDPREV), owned);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), a);
    EXPECT_EQ(GetParent(owned), a);
    EXPECT_EQ(GetParent(child), b);
    EXPECT_EQ(GetDlgItem(b, 77), child);
    EXPECT_EQ(GetWindow(b, GW_CHILD), child);

    seen().clear();
    // Moving a to the top sends WM_WINDOWPOSCHANGED first. A second call on a window already on
    // top sends a nothing.
    ASSERT_TRUE(BringWindowToTop(a));
    EXPECT_EQ(GetWindow(a, GW_HWNDPREV), nullptr);
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().front().message, WM_WINDOWPOSCHANGED);
    seen().clear();
    BringWindowToTop(a);
    EXPECT_TRUE(messagesOf(a).empty()) << "already on top: nothing changes, nothing is said";

    std::vector<HWND> listed;
    // The callback receives the vector through LPARAM and returns TRUE to keep going. It lists
    // only top-level windows, with a first after BringWindowToTop.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM data)
        {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&listed));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), child), 0) << "children are not listed";
    EXPECT_EQ(listed.front(), a);

    RECT r{};
    GetWindowRect(child, &r);
    // b is a frameless WS_POPUP at (0, 0), so its client origin is the screen's, and the child
    // made at (2, 3) starts at screen x 2.
    EXPECT_EQ(r.left, 2) << "the parent's client area starts at the screen's origin";
    // Destroying a also destroys owned, and destroying b also destroys its child.
    DestroyWindow(a);
    EXPECT_FALSE(IsWindow(owned)) << "owned windows go with their owner";
    DestroyWindow(b);
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowFrameTest, WindowWordsAndCallWindowProc)
{
    HWND w = make(WS_POPUP, 0, 0, 10, 10, nullptr, WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindowLongPtrW(w, GWL_STYLE), LONG_PTR(WS_POPUP));
    EXPECT_EQ(GetWindowLongPtrW(w, GWL_EXSTYLE), LONG_PTR(WS_EX_TOOLWINDOW));
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 1234);
    // A window of this class keeps a DWLP_USER value too; both first sets return the previous
    // value, 0.
    EXPECT_EQ(SetWindowLongPtrW(w, DWLP_USER, 99), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, DWLP_USER), 99);
    const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC));
    EXPECT_EQ(previous, &recordingProcedure);
    // A static, because the lambda captures nothing and so can convert to a WNDPROC while still
    // counting calls.
    static int subclassed = 0;
    WNDPROC subclass = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT
    {
        ++subclassed;
        return CallWindowProcW(&recordingProcedure, window, message, wParam, lParam);
    };
    // SetWindowLongPtrW returns the old procedure. From then on, messages pass through subclass,
    // which forwards them with CallWindowProcW. WM_USER + 5 therefore counts once and is logged
    // once.
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass)),
              reinterpret_cast<LONG_PTR>(previous));
    seen().clear();
    SendMessageW(w, WM_USER + 5, 0, 0);
    EXPECT_EQ(subclassed, 1);
    EXPECT_EQ(messagesOf(w), (std::vector<UINT>{WM_USER + 5}));
    // CallWindowProcW with a null procedure answers 0.
    EXPECT_EQ(CallWindowProcW(nullptr, w, WM_USER, 0, 0), 0);
    // The error is reset to 0 first, so the nonzero error read afterwards comes from the bad index
    // -1000.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(w, -1000), 0);
    EXPECT_NE(GetLastError(), 0u);
}

// The active window that is hidden or minimised stops being active: it is told so, and it is
// told again when it is shown and activated once more (as a second start of a program does to
// the running one's window).
TEST_F(WindowFrameTest, HidingOrMinimisingTheActiveWindowDeactivatesIt)
{
    const struct
    {
        const char* name;
        int command;
    } ways[] = {{"hidden", SW_HIDE},
                {"minimised", SW_MINIMIZE},
                {"shown minimised", SW_SHOWMINIMIZED},
                {"minimised, not activated", SW_SHOWMINNOACTIVE}};
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.name);
        HWND w = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100);
        ASSERT_TRUE(SetForegroundWindow(w));
        EXPECT_EQ(GetForegroundWindow(), w);
        // Only the low word of wParam is kept, the WA_ state, so each entry reads WA_INACTIVE or
        // WA_ACTIVE.
        auto activations = [w]
        {
            std::vector<WPARAM> states;
            for (const tSeen& s : seen())
                if (s.window == w && s.message == WM_ACTIVATE)
                    states.push_back(LOWORD(s.wParam));
            return states;
        };
        seen().clear();
        // Hiding or minimising in any of the four ways leaves no foreground window and exactly one
        // WA_INACTIVE. Restoring and activating the window adds a single WA_ACTIVE.
        ShowWindow(w, way.command);
        pump();
        EXPECT_EQ(GetForegroundWindow(), nullptr);
        EXPECT_EQ(activations(), std::vector<WPARAM>{WA_INACTIVE});
        ShowWindow(w, SW_RESTORE);
        SetForegroundWindow(w);
        pump();
        EXPECT_EQ(GetForegroundWindow(), w);
        EXPECT_EQ(activations(), (std::vector<WPARAM>{WA_INACTIVE, WA_ACTIVE}));
    }
}
} // namespace
