// The keys that move the keyboard to the menu bar (WM_SYSCOMMAND with SC_KEYMENU): Alt or F10
// pressed and let go with nothing else between, judged as the keys came, however late the window
// reads them; a key or a press between, one another program took for itself included, or a
// release whose press never came, leaves the bar alone.
#include "StandInWindow.h"

#include "ui/DisplaySink.h"
#include "ui/HeadlessBackend.h"

#include "win/Keyboard.h"
#include "win/Menus.h"
#include "win/Window.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace wintest;

// One step of what the display reports; the window reads its messages only at a pump.
enum class eStep
{
    altDown,
    altUp,
    f10Down,
    f10Up,
    xDown,
    xUp,
    // A press another program took for itself (a window manager's key, its Alt+drag).
    elsewhere,
    // The window reads what came so far.
    pump
};

struct tCase
{
    const char* name;
    std::vector<eStep> steps;
    int menus;
};

void PrintTo(const tCase& c, std::ostream* out)
{
    *out << c.name;
}

class MenuKeyTest : public ::testing::TestWithParam<tCase>
{
protected:
    void SetUp() override
    {
        seen().clear();
        override() = nullptr;
        m_window = CreateWindowExW(0, recordingClass(), u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                   100, 200, 150, nullptr, nullptr, nullptr, nullptr);
        pump();
        seen().clear();
    }
    void TearDown() override
    {
        for (unsigned vk : {VK_MENU, VK_F10, unsigned('X')})
            qxui::headless().injectKey(0, vk, false);
        DestroyWindow(m_window);
        pump();
        qxui::headless().reset();
    }

    // The moves to the menu bar itself (Alt with a letter asks for the letter's menu instead).
    int barMoves() const
    {
        int count = 0;
        for (const tSeen& s : seen())
            count += s.window == m_window && s.message == WM_SYSCOMMAND &&
                     (s.wParam & 0xFFF0u) == SC_KEYMENU && s.lParam == 0;
        return count;
    }

    HWND m_window = nullptr;
};

TEST_P(MenuKeyTest, OnlyAMenuKeyPressedAndLetGoAloneMovesToTheMenuBar)
{
    const auto id = reinterpret_cast<qxui::WindowId>(m_window);
    for (const eStep step : GetParam().steps)
    {
        switch (step)
        {
        case eStep::altDown:
        case eStep::altUp:
            qxui::headless().injectKey(id, VK_MENU, step == eStep::altDown);
            break;
        case eStep::f10Down:
        case eStep::f10Up:
            qxui::headless().injectKey(id, VK_F10, step == eStep::f10Down);
            break;
        case eStep::xDown:
        case eStep::xUp:
            qxui::headless().injectKey(id, 'X', step == eStep::xDown);
            break;
        case eStep::elsewhere:
            qxui::displaySink()->pressedElsewhere();
            break;
        case eStep::pump:
            pump();
            break;
        }
    }
    pump();
    EXPECT_EQ(barMoves(), GetParam().menus);
}

using enum eStep;
const tCase kCases[] = {
    {"AltAlone", {altDown, pump, altUp}, 1},
    {"F10Alone", {f10Down, pump, f10Up}, 1},
    {"AltAloneReadLate", {altDown, altUp}, 1},
    {"AltWithALetter", {altDown, xDown, xUp, altUp}, 0},
    {"AltWithF10", {altDown, f10Down, f10Up, altUp}, 0},
    {"AltWithAKeyAnotherProgramTook", {altDown, pump, elsewhere, altUp}, 0},
    // The next Alt went down before the window read the release of the one the shortcut held:
    // the release still went with a shortcut between.
    {"AltWithAKeyAnotherProgramTookThenAltAgain", {altDown, pump, elsewhere, altUp, altDown}, 0},
    // Alt let go after its shortcut, pressed and let go alone again.
    {"AltAfterAShortcut", {altDown, elsewhere, altUp, pump, altDown, altUp}, 1},
    // F10 went down for another program (its shortcut Alt+F10), and only its release came.
    {"AReleaseWithoutItsPress", {altDown, pump, f10Up, altUp}, 0},
};

INSTANTIATE_TEST_SUITE_P(Keys, MenuKeyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<tCase>& info)
                         { return std::string(info.param.name); });
} // namespace
