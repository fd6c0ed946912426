/*
 * Maps keyboard input to the layer's key codes, and key codes to names. Fixed tables cover scan
 * codes and the virtual keys of non-character keys. refreshKeyTables fills the other virtual keys
 * with the characters the current layout types for them, each time starting from the fixed base.
 * buildKeyTables must run before translation. translateKey then combines the table code, a keypad
 * bit and the application's modifier state, and keyCodeToString turns such a code back into text.
 */
#include "qx/uia/KeyCodes.h"

#include "qx/uia/Application.h"

#include "qx/gp/StringTable.h"

#include "win/CharCase.h"
#include "win/Keyboard.h"

#include <array>
#include <utility>

namespace QX::UIA
{
namespace
{
using tTable = std::array<s32, 256>;

// Entry value meaning no code; the DETAIL lookups also return it for indices outside 0..255.
constexpr s32 kNoCode = -1;

// Every entry without a code, as the tables are until they are built.
constexpr tTable emptyTable()
{
    tTable table{};
    for (s32& entry : table)
        entry = kNoCode;
    return table;
}

tTable g_scanTable = emptyTable();
tTable g_virtualKeyTable = emptyTable();
// Copy of the virtual-key table holding only the fixed entries. refreshKeyTables restores it
// before adding layout characters, so characters of a previous layout do not linger.
tTable g_virtualKeyBase = emptyTable();
bool g_tablesBuilt = false;
// Bit 24 of a key message's lParam flags an extended key.
constexpr u32 kExtendedKeyBit = 1u << 24;
// Added to the scan code of keypad keys to reach the keypad entries. Example: keypad Home has scan
// code 71, and entry 71 + 0x80 = 199 holds KEY_KEYPAD with '7'.
constexpr int kKeypadOffset = 0x80;

char16_t upperCase(char16_t c)
{
    // With the high word zero, CharUpperW converts the single character held in the pointer's low
    // word and returns it the same way.
    return static_cast<char16_t>(
        reinterpret_cast<std::uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(std::uintptr_t{c}))));
}

void fillScanTable()
{
    tTable& t = g_scanTable;
    t[1] = KEY_ESC;
    for (int i = 2; i <= 10; ++i)
        t[i] = '1' + (i - 2);
    t[11] = '0';
    t[12] = '-';
    t[13] = '=';
    t[14] = KEY_BKSP;
    t[15] = KEY_TAB;
    // The letter rows start at scan codes 16, 30 and 44, so 'A' lands at 30 and 'Z' at 44. The
    // punctuation set after the loop sits right after each row.
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const int firstScan[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r)
    {
        for (int i = 0; rows[r][i]; ++i)
            t[firstScan[r] + i] = rows[r][i];
    }
    t[26] = '[';
    t[27] = ']';
    t[28] = KEY_ENTER;
    t[39] = ';';
    t[40] = '"';
    t[41] = '~';
    t[43] = '\\';
    t[51] = ',';
    t[52] = '.';
    t[53] = '/';
    t[57] = KEY_SPACE;
    for (int i = 0; i < 10; ++i)
        t[59 + i] = KEY_F1 + i;
    // F11 and F12 do not follow F10's scan code, so they are set apart.
    t[87] = KEY_F1 + 10;
    t[88] = KEY_F1 + 11;
    t[71] = KEY_HOME;
    t[72] = KEY_UP;
    t[73] = KEY_PGUP;
    t[75] = KEY_LEFT;
    t[77] = KEY_RIGHT;
    t[79] = KEY_END;
    t[80] = KEY_DOWN;
    t[81] = KEY_PGDN;
    t[82] = KEY_INS;
    t[83] = KEY_DEL;
    t[181] = KEY_KEYPAD | '/';
    t[183] = KEY_KEYPAD | '*';
    t[197] = KEY_NUMLOCK;
    for (int i = 0; i < 3; ++i)
    {
        t[199 + i] = KEY_KEYPAD | ('7' + i);
        t[203 + i] = KEY_KEYPAD | ('4' + i);
        t[207 + i] = KEY_KEYPAD | ('1' + i);
    }
    t[202] = KEY_KEYPAD | '-';
    t[206] = KEY_KEYPAD | '+';
    t[210] = KEY_KEYPAD | '0';
    t[211] = KEY_KEYPAD | ',';
}

void fillVirtualKeyTable()
{
    tTable& t = g_virtualKeyTable;
    t[VK_ESCAPE] = KEY_ESC;
    t[VK_BACK] = KEY_BKSP;
    t[VK_TAB] = KEY_TAB;
    t[VK_RETURN] = KEY_ENTER;
    t[VK_INSERT] = KEY_INS;
    t[VK_DELETE] = KEY_DEL;
    t[VK_HOME] = KEY_HOME;
    t[VK_END] = KEY_END;
    t[VK_PRIOR] = KEY_PGUP;
    t[VK_NEXT] = KEY_PGDN;
    t[VK_UP] = KEY_UP;
    t[VK_DOWN] = KEY_DOWN;
    t[VK_LEFT] = KEY_LEFT;
    t[VK_RIGHT] = KEY_RIGHT;
    t[VK_NUMLOCK] = KEY_NUMLOCK;
    // Letters, digits and punctuation are left out here; refreshKeyTables takes them from the
    // layout.
    for (int i = 0; i < 10; ++i)
        t[VK_NUMPAD0 + i] = KEY_KEYPAD | ('0' + i);
    t[VK_MULTIPLY] = KEY_KEYPAD | '*';
    t[VK_ADD] = KEY_KEYPAD | '+';
    t[VK_SUBTRACT] = KEY_KEYPAD | '-';
    t[VK_DECIMAL] = KEY_KEYPAD | ',';
    t[VK_DIVIDE] = KEY_KEYPAD | '/';
    for (int i = 0; i < 12; ++i)
        t[VK_F1 + i] = KEY_F1 + i;
}

// The last character the current layout types for the key alone, upper-cased; 0 for none.
u32 characterOfKey(u32 virtualKey, u32 scanCode)
{
    // An all-zero key state asks for the character without Shift or other modifiers. A dead key
    // gives a negative count, and so 0.
    BYTE emptyState[256] = {};
    char16_t characters[8] = {};
    const int count = ToUnicode(virtualKey, scanCode, emptyState, characters, 8, 0);
    if (count <= 0)
        return 0;
    return upperCase(characters[count - 1]);
}

u32 keyFromTables(u32 virtualKey, u32 scanCode, bool cache)
{
    if (virtualKey < 256 && g_virtualKeyTable[virtualKey] != kNoCode)
        return static_cast<u32>(g_virtualKeyTable[virtualKey]);
    const u32 code = characterOfKey(virtualKey, scanCode);
    // Only nonzero codes for keys below 256 are stored, and only when the caller asks for caching.
    if (code && cache && virtualKey < 256)
        g_virtualKeyTable[virtualKey] = static_cast<s32>(code);
    return code;
}

bool isKeypadKey(u32 virtualKey, bool extended)
{
    switch (virtualKey)
    {
    // Enter counts as the keypad's only when extended.
    case VK_RETURN:
        return extended;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
        // Without the extended bit these are the keypad's navigation keys.
        return !extended;
    default:
        // The range from VK_NUMPAD0 to VK_DIVIDE takes in the keypad's digit and operator keys.
        return virtualKey >= VK_NUMPAD0 && virtualKey <= VK_DIVIDE;
    }
}

// Prefixes are appended in this order, so Ctrl comes before Alt and Shift.
const std::pair<u32, const char*> kModifierNames[] = {
    {KEY_CTRL, "Ctrl+"}, {KEY_ALT, "Alt+"},    {KEY_SHIFT, "Shift+"},
    {KEY_WIN, "Win+"},   {KEY_KEYPAD, "Num "},
};

const std::pair<u32, const char*> kKeyNames[] = {
    {KEY_ESC, "Esc"},       {KEY_BKSP, "BkSp"},
    {KEY_TAB, "Tab"},       {KEY_CAPSLOCK, "CapsLock"},
    {KEY_ENTER, "Enter"},   {KEY_SHIFT_KEY, "Shift"},
    {KEY_CTRL_KEY, "Ctrl"}, {KEY_INS, "Ins"},
    {KEY_DEL, "Del"},       {KEY_HOME, "Home"},
    {KEY_END, "End"},       {KEY_PGUP, "PgUp"},
    {KEY_PGDN, "PgDn"},     {KEY_UP, "Up"},
    {KEY_DOWN, "Down"},     {KEY_LEFT, "Left"},
    {KEY_RIGHT, "Right"},   {KEY_NUMLOCK, "NumLock"},
    {KEY_SPACE, "Space"},   {0x10001, "F1"},
    {0x10002, "F2"},        {0x10003, "F3"},
    {0x10004, "F4"},        {0x10005, "F5"},
    {0x10006, "F6"},        {0x10007, "F7"},
    {0x10008, "F8"},        {0x10009, "F9"},
    {0x1000A, "F10"},       {0x1000B, "F11"},
    {0x1000C, "F12"},
};

QX::GP::StringTable& keyNames()
{
    static QX::GP::StringTable table("keys");
    return table;
}
} // namespace

bool buildKeyTables()
{
    if (g_tablesBuilt)
        return true;
    // The base copy is taken before refreshKeyTables runs, so it holds no layout characters.
    g_scanTable.fill(kNoCode);
    g_virtualKeyTable.fill(kNoCode);
    fillScanTable();
    fillVirtualKeyTable();
    g_virtualKeyBase = g_virtualKeyTable;
    g_tablesBuilt = true;
    refreshKeyTables();
    return true;
}

void refreshKeyTables()
{
    g_virtualKeyTable = g_virtualKeyBase;
    for (u32 virtualKey = 0; virtualKey < 256; ++virtualKey)
    {
        // Fixed entries win over layout characters.
        if (g_virtualKeyTable[virtualKey] != kNoCode)
            continue;
        const u32 code = characterOfKey(virtualKey, MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
        if (code)
            g_virtualKeyTable[virtualKey] = static_cast<s32>(code);
    }
    // Clears a dead key the walk may have left pending in the layout.
    BYTE emptyState[256] = {};
    char16_t characters[8] = {};
    // Scan code of the space bar, as in the scan table.
    constexpr u32 kSpaceScanCode = 57;
    ToUnicode(VK_SPACE, kSpaceScanCode, emptyState, characters, 8, 0);
    ToUnicode(VK_SPACE, kSpaceScanCode, emptyState, characters, 8, 0);
}

bool keyCodeToString(std::u16string& out, u32 keyCode)
{
    // KEY_MASK strips the modifier bits. A code with modifiers alone gives false and appends
    // nothing.
    const u32 key = keyCode & KEY_MASK;
    if (keyCode == 0 || key == 0)
        return false;
    for (const auto& [bit, name] : kModifierNames)
    {
        // Names are looked up in the "keys" string table; out is appended to, not cleared.
        if (keyCode & bit)
            out += keyNames().get(name);
    }
    for (const auto& [code, name] : kKeyNames)
    {
        if (code == key)
        {
            out += keyNames().get(name);
            return true;
        }
    }
    // A key with no name, such as a letter, is appended as its own character: Ctrl with 'S' gives
    // the Ctrl+ prefix, then S.
    out.push_back(static_cast<char16_t>(key));
    return true;
}

u32 translateKey(u32 virtualKey, u32 lParam, u32* tableCode, bool cache)
{
    // Bits 16 to 23 of lParam hold the scan code.
    const u32 scanCode = (lParam >> 16) & 0xFF;
    u32 code = keyFromTables(virtualKey, scanCode, cache);
    const bool keypad = isKeypadKey(virtualKey, (lParam & kExtendedKeyBit) != 0);
    if (keypad)
        code |= KEY_KEYPAD;
    // tableCode receives the scan table's entry, or kNoCode when there is none.
    if (tableCode)
        *tableCode = static_cast<u32>(
            DETAIL::scanCodeTableEntry(static_cast<int>(scanCode) + (keypad ? kKeypadOffset : 0)));
    // Modifier bits come from the application's current state, not from lParam.
    return code | Application::getModifierState();
}

namespace DETAIL
{
s32 scanCodeTableEntry(int index)
{
    // A keypad scan code above 0x7F lies beyond the table: no code rather than a read past it.
    return index >= 0 && index < 256 ? g_scanTable[index] : kNoCode;
}

s32 virtualKeyTableEntry(int index)
{
    return index >= 0 && index < 256 ? g_virtualKeyTable[index] : kNoCode;
}
} // namespace DETAIL
} // namespace QX::UIA
