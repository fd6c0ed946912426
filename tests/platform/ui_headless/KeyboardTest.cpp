// The keyboard on the headless display: layouts behind MapVirtualKeyW and ToUnicode (dead keys
// included), injected keys changing the key state and reaching their window as WM_KEYDOWN, and
// TranslateMessage typing the characters.
#include "ui/HeadlessBackend.h"

#include "win/Keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// SetUp's reset gives each test the display's starting state, so a layout chosen by one test does
// not carry into the next.
class KeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override { qxui::headless().reset(); }
    void TearDown() override
    {
        // Releases every modifier before the reset, so one left down by an assertion that ended a
        // test early does not leak into the next test's key state.
        for (unsigned vk : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN})
            qxui::headless().injectKey(0, vk, false);
        qxui::headless().reset();
    }

    // What ToUnicode types for a key with no modifier down.
    static std::u16string type(UINT vk, int* result = nullptr)
    {
        // An all-zero state means no modifier down and no toggle on; ToUnicode returns the
        // characters written, -1 for a dead key or 0 for none, and only a positive count becomes
        // text.
        BYTE state[256] = {};
        char16_t buffer[8] = {};
        const int count = ToUnicode(vk, MapVirtualKeyW(vk, MAPVK_VK_TO_VSC), state, buffer, 8, 0);
        if (result)
            *result = count;
        return count > 0 ? std::u16string(buffer, count) : std::u16string();
    }
};

TEST_F(KeyboardTest, TheGermanLayoutSwapsYAndZ)
{
    // On the default layout Z sits at scan code 44.
    EXPECT_EQ(MapVirtualKeyW('Z', MAPVK_VK_TO_VSC), 44u);
    EXPECT_EQ(MapVirtualKeyW(44, MAPVK_VSC_TO_VK), UINT('Z'));
    qxui::headless().setKeyboardLayout(qxui::KeyboardLayout::german());
    // The German layout puts Z at 21, where the default has Y, and the mapping holds both ways.
    EXPECT_EQ(MapVirtualKeyW('Z', MAPVK_VK_TO_VSC), 21u);
    EXPECT_EQ(MapVirtualKeyW(21, MAPVK_VSC_TO_VK), UINT('Z'));
    EXPECT_EQ(type('Z'), u"z");
    EXPECT_EQ(type(VK_OEM_3), u"\u00F6");
}

TEST_F(KeyboardTest, ADeadKeyCombinesWithTheNextCharacterOrIsTypedBeforeIt)
{
    qxui::headless().setKeyboardLayout(qxui::KeyboardLayout::german());
    int result = 0;
    // VK_OEM_5 is a dead key on the German layout: nothing is typed, ToUnicode reports -1 and the
    // accent waits for the next key.
    EXPECT_EQ(type(VK_OEM_5, &result), u"");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(type('E'), u"\u00EA");
    // Each later check arms the dead key again, since the previous key used it up.
    type(VK_OEM_5);
    // With no combined form for x, the accent is typed before it as a second character.
    EXPECT_EQ(type('X'), u"^x");
    type(VK_OEM_5);
    EXPECT_EQ(type(VK_SPACE), u"^");
    // The accent was spent by the space, so A types a plain a.
    EXPECT_EQ(type('A'), u"a");
    // MAPVK_VK_TO_CHAR marks a dead key by setting the top bit beside its character.
    EXPECT_EQ(MapVirtualKeyW(VK_OEM_5, MAPVK_VK_TO_CHAR), 0x80000000u | u'^');
}

TEST_F(KeyboardTest, ShiftAndCapsLockChooseTheCharacter)
{
    // The state array sets modifiers by hand: 0x80 marks a key down, 0x01 a toggle on.
    BYTE state[256] = {};
    char16_t buffer[4] = {};
    state[VK_SHIFT] = 0x80;
    ASSERT_EQ(ToUnicode('2', 3, state, buffer, 4, 0), 1);
    EXPECT_EQ(buffer[0], u'@');
    state[VK_SHIFT] = 0;
    // Caps Lock raises letters only, so Q comes out upper case and 2 stays a digit.
    state[VK_CAPITAL] = 0x01;
    ASSERT_EQ(ToUnicode('Q', 16, state, buffer, 4, 0), 1);
    EXPECT_EQ(buffer[0], u'Q');
    ASSERT_EQ(ToUnicode('2', 3, state, buffer, 4, 0), 1);
    EXPECT_EQ(buffer[0], u'2');
    state[VK_CONTROL] = 0x80;
    ASSERT_EQ(ToUnicode('C', 46, state, buffer, 4, 0), 1);
    EXPECT_EQ(buffer[0], char16_t(3));
    // The 0x8000 bit in the scan code marks a key release, which types nothing.
    EXPECT_EQ(ToUnicode('C', 46 | 0x8000, state, buffer, 4, 0), 0);
}

TEST_F(KeyboardTest, InjectedKeysChangeTheKeyStateOfGenericAndLeftKeys)
{
    // Injecting the generic Control key also sets the left one down.
    qxui::headless().injectKey(0, VK_CONTROL, true);
    EXPECT_TRUE(GetKeyState(VK_CONTROL) & 0x8000);
    EXPECT_TRUE(GetKeyState(VK_LCONTROL) & 0x8000);
    qxui::headless().injectKey(0, VK_RCONTROL, true);
    // The generic key stays down while the right one is, until both are released.
    qxui::headless().injectKey(0, VK_CONTROL, false);
    EXPECT_TRUE(GetKeyState(VK_CONTROL) & 0x8000) << "the right key is still down";
    qxui::headless().injectKey(0, VK_RCONTROL, false);
    EXPECT_FALSE(GetKeyState(VK_CONTROL) & 0x8000);

    // Caps Lock's toggle is bit 0 and flips on each press and release; the second pair flips it
    // back so later tests find it as before.
    const SHORT before = GetKeyState(VK_CAPITAL) & 1;
    qxui::headless().injectKey(0, VK_CAPITAL, true);
    qxui::headless().injectKey(0, VK_CAPITAL, false);
    EXPECT_NE(GetKeyState(VK_CAPITAL) & 1, before);
    qxui::headless().injectKey(0, VK_CAPITAL, true);
    qxui::headless().injectKey(0, VK_CAPITAL, false);
}

// Leaves every message to DefWindowProcW; the test only reads the queue and never dispatches.
LRESULT keyWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(KeyboardTest, AnInjectedKeyReachesItsWindowAndTranslatesIntoCharacters)
{
    WNDCLASSW cls{};
    cls.lpfnWndProc = &keyWindowProcedure;
    cls.lpszClassName = u"KeyboardTestWindow";
    RegisterClassW(&cls);
    HWND window = CreateWindowExW(0, u"KeyboardTestWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const auto id = reinterpret_cast<qxui::WindowId>(window);
    std::vector<MSG> messages;
    auto drain = [&]
    {
        MSG message{};
        // TranslateMessage posts WM_CHAR to the same queue, so this loop picks it up right after
        // the key's own message.
        while (PeekMessageW(&message, window, 0, 0, PM_REMOVE))
        {
            messages.push_back(message);
            TranslateMessage(&message);
        }
    };
    qxui::headless().injectKey(id, VK_SHIFT, true);
    qxui::headless().injectKey(id, 'A', true);
    drain();
    qxui::headless().injectKey(id, 'A', false);
    qxui::headless().injectKey(id, VK_SHIFT, false);
    drain();
    // Shift down, A down, the WM_CHAR it became, A up and Shift up: releases translate into
    // nothing.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].message, WM_KEYDOWN);
    EXPECT_EQ(messages[0].wParam, VK_SHIFT);
    EXPECT_EQ(messages[1].message, WM_KEYDOWN);
    EXPECT_EQ(messages[1].wParam, WPARAM('A'));
    // Bits 16 to 23 of lParam carry the scan code, 30 for A on the default layout.
    EXPECT_EQ((messages[1].lParam >> 16) & 0xFF, 30);
    EXPECT_EQ(messages[2].message, WM_CHAR);
    EXPECT_EQ(messages[2].wParam, WPARAM(u'A')) << "Shift was down when the character was typed";
    EXPECT_EQ(messages[3].message, WM_KEYUP);
    // Bit 31 of a key's lParam is set when the key is released.
    EXPECT_TRUE(messages[3].lParam & (LPARAM(1) << 31));
    EXPECT_EQ(messages[4].message, WM_KEYUP);
    DestroyWindow(window);
    UnregisterClassW(u"KeyboardTestWindow", nullptr);
}
} // namespace
