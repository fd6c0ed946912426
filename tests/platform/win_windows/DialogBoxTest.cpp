// Modal dialogs of the stand-in: the template read (title, size in dialog units, position),
// the DLGPROC called with WM_INITDIALOG, the owner disabled while the dialog runs, Esc as
// IDCANCEL, EndDialog's result, the activation of a window a dialog holds going to the dialog,
// and a creation made to fail.
#include "StandInWindow.h"

#include "ui/DisplaySink.h"
#include "ui/HeadlessBackend.h"

#include "win/Dialogs.h"
#include "win/Keyboard.h"
#include "win/Menus.h"
#include "win/WindowPosition.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace wintest;

std::vector<UINT> g_dialogMessages;

INT_PTR recordingDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_dialogMessages.push_back(message);
    if (message == WM_COMMAND && wParam == IDCANCEL)
    {
        EndDialog(dialog, 42);
        return TRUE;
    }
    return FALSE;
}

struct tTemplate
{
    DLGTEMPLATE header;
    WORD menu = 0;
    WORD windowClass = 0;
    char16_t title[6] = u"Hello";
};

class DialogBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_dialogMessages.clear();
        owner = CreateWindowExW(0, recordingClass(), u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                100, 400, 300, nullptr, nullptr, nullptr, nullptr);
        qxwin::setDialogBaseUnits(8, 16);
    }
    void TearDown() override
    {
        qxwin::setDialogScript(nullptr);
        DestroyWindow(owner);
        pump();
    }
    HWND owner = nullptr;
};

TEST_F(DialogBoxTest, TheDialogRunsModallyOverItsDisabledOwnerUntilEndDialog)
{
    tTemplate t{};
    t.header = DLGTEMPLATE{WS_CAPTION | DS_MODALFRAME, 0, 0, 10, 20, 100, 50};
    HWND seen = nullptr;
    RECT client{};
    POINT origin{};
    bool ownerEnabled = true;
    std::u16string title(16, u'\0');
    qxwin::setDialogScript(
        [&](HWND dialog)
        {
            seen = dialog;
            GetClientRect(dialog, &client);
            ClientToScreen(dialog, &origin);
            ownerEnabled = IsWindowEnabled(owner) != FALSE;
            title.resize(GetWindowTextW(dialog, title.data(), 16));
            qxui::headless().injectKey(reinterpret_cast<qxui::WindowId>(dialog), VK_ESCAPE, true);
        });
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t.header, owner, &recordingDialogProcedure, 7), 42);
    qxui::headless().injectKey(0, VK_ESCAPE, false);
    EXPECT_EQ(client.right, 200) << "100 dialog units at a base width of 8";
    EXPECT_EQ(client.bottom, 100) << "50 dialog units at a base height of 16";
    POINT ownerOrigin{0, 0};
    ClientToScreen(owner, &ownerOrigin);
    EXPECT_EQ(origin.x - ownerOrigin.x, 20 + 3) << "x counts from the owner's client area";
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(title, u"Hello");
    EXPECT_FALSE(IsWindow(seen)) << "destroyed before the call returns";
    ASSERT_FALSE(g_dialogMessages.empty());
    EXPECT_EQ(g_dialogMessages.front(), WM_INITDIALOG);
    EXPECT_EQ(GetWindow(seen, GW_OWNER), nullptr);
}

// A window a modal dialog holds is activated through the dialog, as on the platform: the dialog
// comes to the front above it and becomes the active window, whether the program activates the
// window or the display reports it active (a window manager's Alt+Tab). A dialog holds its owner;
// one without an owner holds the windows disabled for it, as a task-modal box does.
TEST_F(DialogBoxTest, ActivatingAWindowADialogHoldsActivatesTheDialog)
{
    const struct
    {
        const char* name;
        bool owned;
        bool byDisplay;
    } cases[] = {
        {"owned, SetForegroundWindow", true, false},
        {"owned, the display", true, true},
        {"task-modal, SetForegroundWindow", false, false},
        {"task-modal, the display", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HWND other = CreateWindowExW(0, recordingClass(), u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                     300, 300, 200, 100, nullptr, nullptr, nullptr, nullptr);
        tTemplate t{};
        t.header = DLGTEMPLATE{WS_POPUP | WS_CAPTION, 0, 0, 0, 0, 100, 50};
        HWND dialogSeen = nullptr, active = nullptr, first = nullptr;
        qxwin::setDialogScript(
            [&](HWND dialog)
            {
                dialogSeen = dialog;
                SetForegroundWindow(other);
                if (c.byDisplay)
                {
                    qxui::displaySink()->activated(reinterpret_cast<qxui::WindowId>(owner), true);
                    pump();
                }
                else
                    SetForegroundWindow(owner);
                active = GetForegroundWindow();
                first = GetWindow(owner, GW_HWNDFIRST);
                EndDialog(dialog, 1);
            });
        if (!c.owned)
            EnableWindow(owner, FALSE);
        EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t.header, c.owned ? owner : nullptr,
                                          &recordingDialogProcedure, 0),
                  1);
        EnableWindow(owner, TRUE);
        EXPECT_EQ(active, dialogSeen) << "the dialog is the active window";
        EXPECT_EQ(first, dialogSeen) << "the dialog lies at the top";
        qxwin::setDialogScript(nullptr);
        DestroyWindow(other);
        pump();
    }
}

TEST_F(DialogBoxTest, ACreationMadeToFailAnswersMinusOne)
{
    tTemplate t{};
    t.header = DLGTEMPLATE{WS_POPUP, 0, 0, 0, 0, 10, 10};
    qxwin::failNextDialog();
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t.header, owner, &recordingDialogProcedure, 0), -1);
    EXPECT_TRUE(g_dialogMessages.empty());
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
}
} // namespace
