// Key codes: their names (modifiers in a fixed order, special keys by name, appended to what is
// there), and the translation of Windows keys through the scan-code and virtual-key tables,
// including a German layout and keypad scan codes beyond the table.
#include "qx/uia/Application.h"
#include "qx/uia/KeyCodes.h"

#include "ui/HeadlessBackend.h"

#include "win/Keyboard.h"

#include <gtest/gtest.h>

namespace
{
using namespace QX::UIA;

// A key code together with the exact name expected after it.
struct tNameCase
{
    u32 keyCode;
    const char16_t* name;
};

TEST(KeyCodeTest, KeyNamesFollowTheModifierOrderAndAreAppended)
{
    // Modifiers always come out as Ctrl, Alt, Shift, Win, whatever order their bits are OR-ed in.
    // The expected names for the plain hex codes are given here only as the table shows them.
    const tNameCase table[] = {
        {KEY_CTRL | 'S', u"Ctrl+S"},
        {0x0080002B, u"Num +"},
        {0x10005, u"F5"},
        {0x1000C, u"F12"},
        {KEY_ALT | KEY_SHIFT | KEY_CTRL | KEY_WIN | KEY_F1, u"Ctrl+Alt+Shift+Win+F1"},
        {KEY_SHIFT | KEY_DEL, u"Shift+Del"},
        {KEY_SPACE, u"Space"},
        {KEY_CTRL | KEY_KEYPAD | '1', u"Ctrl+Num 1"},
    };
    for (const tNameCase& row : table)
    {
        // The "Open\t" prefix has to survive, which shows that the name is appended instead of
        // replacing the string.
        std::u16string out = u"Open\t";
        EXPECT_TRUE(keyCodeToString(out, row.keyCode)) << std::hex << row.keyCode;
        EXPECT_EQ(out, std::u16string(u"Open\t") + row.name) << std::hex << row.keyCode;
    }
    // Each of these codes is refused: 0, modifiers alone, the keypad flag alone, and 0x00FE0000.
    // The result is false and the string stays as it was.
    for (u32 code : {0u, KEY_CTRL | KEY_SHIFT, KEY_KEYPAD, 0x00FE0000u})
    {
        std::u16string out = u"kept";
        EXPECT_FALSE(keyCodeToString(out, code)) << std::hex << code;
        EXPECT_EQ(out, u"kept");
    }
}

// code is translateKey's result. tableCode is the value written through its pointer, and -1 there
// means no table entry.
struct tTranslateCase
{
    const char* name;
    u32 virtualKey;
    u32 scanCode;
    bool extended;
    u32 code;
    u32 tableCode;
};

class TranslateKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tables are built once and then refreshed from the backend's current layout. A test
        // that changes the layout must refresh again.
        qxui::headless().reset();
        ASSERT_TRUE(buildKeyTables());
        refreshKeyTables();
    }
    void TearDown() override
    {
        // Releases the Ctrl that TheCurrentModifiersAreAdded holds down, then restores the default
        // layout and tables for the next test.
        qxui::headless().injectKey(0, VK_CONTROL, false);
        qxui::headless().reset();
        refreshKeyTables();
    }
    static u32 lParamOf(u32 scanCode, bool extended)
    {
        // Follows the keystroke lParam layout: repeat count 1 in bits 0 to 15, scan code in bits
        // 16 to 23, extended flag in bit 24. For scan code 28 with the extended flag the result is
        // 0x011C0001.
        return 1u | (scanCode << 16) | (extended ? 1u << 24 : 0u);
    }
    static void check(const tTranslateCase& row)
    {
        // The seed shows that translateKey writes the table code in every row, including the rows
        // expecting -1.
        u32 tableCode = 0x12345;
        EXPECT_EQ(
            translateKey(row.virtualKey, lParamOf(row.scanCode, row.extended), &tableCode, false),
            row.code)
            << row.name;
        EXPECT_EQ(tableCode, row.tableCode) << row.name;
    }
};

TEST_F(TranslateKeyTest, UsLayout)
{
    const u32 none = static_cast<u32>(-1);
    // VK_END with the non-extended scan code 79 is the keypad key: its code is keypad End, while
    // the scan table gives keypad '1'. The extended form is the plain End. Scan code 0xFF has no
    // table entry. For VK_OEM_3, the layout gives '`' while the scan table gives '~'.
    const tTranslateCase table[] = {
        {"letter", 'A', 30, false, 'A', 'A'},
        {"digit", '1', 2, false, '1', '1'},
        {"comma", VK_OEM_COMMA, 51, false, ',', ','},
        {"F5", VK_F5, 63, false, 0x10005, 0x10005},
        {"Esc", VK_ESCAPE, 1, false, KEY_ESC, KEY_ESC},
        {"keypad 1", VK_NUMPAD1, 79, false, KEY_KEYPAD | '1', KEY_KEYPAD | '1'},
        {"keypad End", VK_END, 79, false, KEY_KEYPAD | KEY_END, KEY_KEYPAD | '1'},
        {"End", VK_END, 79, true, KEY_END, KEY_END},
        {"keypad Enter", VK_RETURN, 28, true, KEY_KEYPAD | KEY_ENTER, none},
        {"Enter", VK_RETURN, 28, false, KEY_ENTER, KEY_ENTER},
        {"keypad divide", VK_DIVIDE, 53, true, KEY_KEYPAD | '/', KEY_KEYPAD | '/'},
        {"keypad beyond the table", VK_NUMPAD5, 0xFF, false, KEY_KEYPAD | '5', none},
        {"no scan code entry", VK_OEM_3, 41, false, '`', '~'},
    };
    for (const tTranslateCase& row : table)
        check(row);
}

TEST_F(TranslateKeyTest, GermanLayoutNamesKeysByTheirCharactersAndScanCodesByUsPositions)
{
    qxui::headless().setKeyboardLayout(qxui::KeyboardLayout::german());
    refreshKeyTables();
    // Codes follow the characters of the German layout, while table codes follow US key positions.
    // Scan code 21 carries 'Z' on this layout but 'Y' in the table.
    const tTranslateCase table[] = {
        {"Z", 'Z', 21, false, 'Z', 'Y'},
        {"Y", 'Y', 44, false, 'Y', 'Z'},
        {"o umlaut", VK_OEM_3, 39, false, 0xD6, ';'},
        {"sharp s", VK_OEM_4, 12, false, 0xDF, '-'},
        {"plus", VK_OEM_PLUS, 27, false, '+', ']'},
    };
    for (const tTranslateCase& row : table)
        check(row);
    EXPECT_EQ(DETAIL::virtualKeyTableEntry('Z'), 'Z');
    EXPECT_EQ(DETAIL::scanCodeTableEntry(21), 'Y');
}

TEST_F(TranslateKeyTest, TheCurrentModifiersAreAdded)
{
    // The held Ctrl is added to the result but not to the table code.
    qxui::headless().injectKey(0, VK_CONTROL, true);
    u32 tableCode = 0;
    EXPECT_EQ(translateKey('S', lParamOf(31, false), &tableCode, false), KEY_CTRL | 'S');
    EXPECT_EQ(tableCode, u32('S'));
}

TEST_F(TranslateKeyTest, TheFixedEntriesStayAndTheLayoutFillsTheRest)
{
    // F1, the keypad decimal (as keypad ','), Space and scan code 197 keep their fixed codes.
    // Shift has no entry. Scan indices 256 and 383 read as -1.
    EXPECT_EQ(DETAIL::virtualKeyTableEntry(VK_F1), s32(KEY_F1));
    EXPECT_EQ(DETAIL::virtualKeyTableEntry(VK_DECIMAL), s32(KEY_KEYPAD | ','));
    EXPECT_EQ(DETAIL::virtualKeyTableEntry(VK_SPACE), s32(KEY_SPACE));
    EXPECT_EQ(DETAIL::virtualKeyTableEntry(VK_SHIFT), -1);
    EXPECT_EQ(DETAIL::scanCodeTableEntry(197), s32(KEY_NUMLOCK));
    EXPECT_EQ(DETAIL::scanCodeTableEntry(256), -1);
    EXPECT_EQ(DETAIL::scanCodeTableEntry(383), -1);
}
} // namespace
