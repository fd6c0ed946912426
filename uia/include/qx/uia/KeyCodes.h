// Key codes, the layer's keyboard vocabulary: the key in bits 0 to 16 (an upper-case character,
// a special key 1 Esc to 18 NumLock and 32 Space, F1 to F12 as 0x10001 to 0x1000C), the keypad
// bit and the modifier bits. Two process-wide tables translate Windows keys into them.
#pragma once

#include "qx/uia/Types.h"

#include <string>

namespace QX::UIA
{
inline constexpr u32 KEY_MASK = 0x1FFFF;
inline constexpr u32 KEY_KEYPAD = 0x00800000;
inline constexpr u32 KEY_WIN = 0x01000000;
inline constexpr u32 KEY_SHIFT = 0x10000000;
inline constexpr u32 KEY_CTRL = 0x20000000;
inline constexpr u32 KEY_ALT = 0x40000000;

enum eSpecialKey : u32
{
    KEY_ESC = 1,
    KEY_BKSP = 2,
    KEY_TAB = 3,
    KEY_CAPSLOCK = 4,
    KEY_ENTER = 5,
    KEY_SHIFT_KEY = 6,
    KEY_CTRL_KEY = 7,
    KEY_INS = 8,
    KEY_DEL = 9,
    KEY_HOME = 10,
    KEY_END = 11,
    KEY_PGUP = 12,
    KEY_PGDN = 13,
    KEY_UP = 14,
    KEY_DOWN = 15,
    KEY_LEFT = 16,
    KEY_RIGHT = 17,
    KEY_NUMLOCK = 18,
    KEY_SPACE = 32,
    KEY_F1 = 0x10001,
};

// Builds both tables once per process (later calls only answer); true.
bool buildKeyTables();
// Fills the layout-dependent entries of the virtual-key table again from the current keyboard
// layout (start-up and a change of the input language).
void refreshKeyTables();

// Appends the key's name: the modifiers in the order Ctrl, Alt, Shift, Win, keypad, then the key
// (its name from the string table "keys", or the key as one character). False, with nothing
// appended, for 0 or a code without a key.
bool keyCodeToString(std::u16string& out, u32 keyCode);

// The key code (with the current modifiers) of a Windows key message; tableCode receives the
// scan-code table's code of the physical key (-1 when it has none). cache stores a character
// found through the layout in the virtual-key table.
u32 translateKey(u32 virtualKey, u32 lParam, u32* tableCode, bool cache);

namespace DETAIL
{
// The entries of both tables (-1: no code); an index outside them gives -1.
s32 scanCodeTableEntry(int index);
s32 virtualKeyTableEntry(int index);
} // namespace DETAIL
} // namespace QX::UIA
