// Keys of the X server as Windows sees them: the set-1 scan code of an evdev key code (X key
// code - 8), with the extended bit of the grey keys, and the virtual key from the key's symbol.
#pragma once

namespace qxui::x11
{
struct tKeyCode
{
    unsigned virtualKey = 0;
    unsigned scanCode = 0;
    bool extended = false;
};

// The scan code and extended bit of an X key code.
tKeyCode scanOfKeycode(unsigned keycode);
// The whole key: keysym is the key's symbol without modifiers; keypad keys follow NumLock
// (numLockKeysym is the symbol with NumLock, numLock whether it is on).
tKeyCode keyOf(unsigned keycode, unsigned long keysym, unsigned long numLockKeysym, bool numLock);
// The character of a key symbol; 0 for none. dead is set for dead keys (their own character).
char16_t characterOfKeysym(unsigned long keysym, bool* dead);
} // namespace qxui::x11
