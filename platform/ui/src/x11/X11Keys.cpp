#include "X11Keys.h"

#include <X11/keysym.h>

namespace qxui::x11
{
namespace
{
// Evdev codes of keys whose set-1 code differs from the evdev code: the grey keys take their
// keypad twins' codes with the extended bit.
struct tGreyKey
{
    unsigned evdev;
    unsigned scan;
};
constexpr tGreyKey kGreyKeys[] = {
    {96, 0x1C},  // keypad Enter
    {97, 0x1D},  // right Ctrl
    {98, 0x35},  // keypad /
    {99, 0x37},  // Print Screen
    {100, 0x38}, // right Alt
    {102, 0x47}, // Home
    {103, 0x48}, // Up
    {104, 0x49}, // Page Up
    {105, 0x4B}, // Left
    {106, 0x4D}, // Right
    {107, 0x4F}, // End
    {108, 0x50}, // Down
    {109, 0x51}, // Page Down
    {110, 0x52}, // Insert
    {111, 0x53}, // Delete
    {125, 0x5B}, // left Windows key
    {126, 0x5C}, // right Windows key
    {127, 0x5D}, // Applications key
};
constexpr unsigned kPauseEvdev = 119;
// NumLock shares its code with Pause and is the extended one of the two.
constexpr unsigned kNumLockEvdev = 69;
constexpr unsigned kPauseScan = 0x45;

// Virtual keys of the navigation block by scan code (grey keys and keypad without NumLock).
unsigned navigationKey(unsigned scan)
{
    switch (scan)
    {
    case 0x47:
        return 0x24; // VK_HOME
    case 0x48:
        return 0x26; // VK_UP
    case 0x49:
        return 0x21; // VK_PRIOR
    case 0x4B:
        return 0x25; // VK_LEFT
    case 0x4C:
        return 0x0C; // VK_CLEAR
    case 0x4D:
        return 0x27; // VK_RIGHT
    case 0x4F:
        return 0x23; // VK_END
    case 0x50:
        return 0x28; // VK_DOWN
    case 0x51:
        return 0x22; // VK_NEXT
    case 0x52:
        return 0x2D; // VK_INSERT
    case 0x53:
        return 0x2E; // VK_DELETE
    default:
        return 0;
    }
}

// Keypad digits by scan code with NumLock on.
unsigned numpadKey(unsigned scan)
{
    switch (scan)
    {
    case 0x47:
        return 0x67; // VK_NUMPAD7
    case 0x48:
        return 0x68;
    case 0x49:
        return 0x69;
    case 0x4B:
        return 0x64;
    case 0x4C:
        return 0x65;
    case 0x4D:
        return 0x66;
    case 0x4F:
        return 0x61;
    case 0x50:
        return 0x62;
    case 0x51:
        return 0x63;
    case 0x52:
        return 0x60; // VK_NUMPAD0
    case 0x53:
        return 0x6E; // VK_DECIMAL
    default:
        return 0;
    }
}

// The virtual key a symbol names; 0 when the symbol says nothing about it.
unsigned keyOfSymbol(unsigned long keysym)
{
    if (keysym >= XK_a && keysym <= XK_z)
        return unsigned('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z)
        return unsigned('A' + (keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9)
        return unsigned('0' + (keysym - XK_0));
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return unsigned(0x70 + (keysym - XK_F1));
    switch (keysym)
    {
    case XK_BackSpace:
        return 0x08;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return 0x09;
    case XK_Return:
        return 0x0D;
    case XK_Shift_L:
    case XK_Shift_R:
        return 0x10;
    case XK_Control_L:
    case XK_Control_R:
        return 0x11;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
    case XK_Meta_L:
    case XK_Meta_R:
        return 0x12;
    case XK_Pause:
        return 0x13;
    case XK_Caps_Lock:
        return 0x14;
    case XK_Escape:
        return 0x1B;
    case XK_space:
        return 0x20;
    case XK_Print:
        return 0x2C;
    case XK_Super_L:
        return 0x5B;
    case XK_Super_R:
        return 0x5C;
    case XK_Menu:
        return 0x5D;
    case XK_KP_Multiply:
        return 0x6A;
    case XK_KP_Add:
        return 0x6B;
    case XK_KP_Subtract:
        return 0x6D;
    case XK_KP_Divide:
        return 0x6F;
    case XK_KP_Enter:
        return 0x0D;
    case XK_Num_Lock:
        return 0x90;
    case XK_Scroll_Lock:
        return 0x91;
    case XK_semicolon:
        return 0xBA;
    case XK_equal:
    case XK_plus:
        return 0xBB;
    case XK_comma:
        return 0xBC;
    case XK_minus:
        return 0xBD;
    case XK_period:
        return 0xBE;
    case XK_slash:
        return 0xBF;
    case XK_grave:
    case XK_dead_grave:
        return 0xC0;
    case XK_bracketleft:
        return 0xDB;
    case XK_backslash:
    case XK_numbersign:
        return 0xDC;
    case XK_bracketright:
        return 0xDD;
    case XK_apostrophe:
        return 0xDE;
    case XK_less:
        return 0xE2; // VK_OEM_102
    default:
        return 0;
    }
}

// The virtual keys of the US positions, for keys whose symbol names none (letters of other
// alphabets, the punctuation of other layouts).
unsigned keyOfUsPosition(unsigned scan)
{
    static constexpr unsigned char kByScan[0x59] = {
        0,    0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08,
        0x09, 'Q',  'W',  'E',  'R',  'T',  'Y',  'U',  'I',  'O',  'P',  0xDB, 0xDD, 0x0D, 0x11,
        'A',  'S',  'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0x10, 0xDC, 'Z',
        'X',  'C',  'V',  'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70,
        0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0,    0,    0,    0x6D,
        0,    0,    0,    0x6B, 0,    0,    0,    0,    0,    0,    0,    0xE2, 0x7A, 0x7B};
    return scan < sizeof kByScan ? kByScan[scan] : 0;
}

bool isKeypadScan(unsigned scan)
{
    return scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E;
}
} // namespace

tKeyCode scanOfKeycode(unsigned keycode)
{
    tKeyCode key;
    if (keycode < 8)
        return key;
    const unsigned evdev = keycode - 8;
    for (const tGreyKey& grey : kGreyKeys)
    {
        if (grey.evdev == evdev)
        {
            key.scanCode = grey.scan;
            key.extended = true;
            return key;
        }
    }
    if (evdev == kPauseEvdev)
        key.scanCode = kPauseScan;
    else if (evdev == kNumLockEvdev)
    {
        key.scanCode = evdev;
        key.extended = true;
    }
    else if (evdev <= 0x58)
        key.scanCode = evdev;
    return key;
}

tKeyCode keyOf(unsigned keycode, unsigned long keysym, unsigned long numLockKeysym, bool numLock)
{
    tKeyCode key = scanOfKeycode(keycode);
    if (key.extended && navigationKey(key.scanCode))
        key.virtualKey = navigationKey(key.scanCode);
    else if (!key.extended && isKeypadScan(key.scanCode))
    {
        // The keypad's digits with NumLock, its navigation keys without (KP_Home is VK_HOME,
        // not extended).
        const bool digit = numLock && numLockKeysym >= XK_KP_0 && numLockKeysym <= XK_KP_9;
        const bool decimal =
            numLock && (numLockKeysym == XK_KP_Decimal || numLockKeysym == XK_KP_Separator);
        key.virtualKey = digit || decimal ? numpadKey(key.scanCode) : navigationKey(key.scanCode);
    }
    else
    {
        key.virtualKey = keyOfSymbol(keysym);
        if (!key.virtualKey && !key.extended)
            key.virtualKey = keyOfUsPosition(key.scanCode);
    }
    return key;
}

char16_t characterOfKeysym(unsigned long keysym, bool* dead)
{
    if (dead)
        *dead = false;
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        return char16_t(keysym);
    if ((keysym & 0xFF000000u) == 0x01000000u && (keysym & 0xFFFFFF) <= 0xFFFF)
        return char16_t(keysym & 0xFFFF);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return char16_t(u'0' + (keysym - XK_KP_0));
    struct tDead
    {
        unsigned long keysym;
        char16_t character;
    };
    static constexpr tDead kDeadKeys[] = {{XK_dead_grave, u'`'},      {XK_dead_acute, 0xB4},
                                          {XK_dead_circumflex, u'^'}, {XK_dead_tilde, u'~'},
                                          {XK_dead_diaeresis, 0xA8},  {XK_dead_cedilla, 0xB8}};
    for (const tDead& d : kDeadKeys)
    {
        if (d.keysym == keysym)
        {
            if (dead)
                *dead = true;
            return d.character;
        }
    }
    switch (keysym)
    {
    case XK_BackSpace:
        return 0x08;
    case XK_Tab:
        return 0x09;
    case XK_Return:
    case XK_KP_Enter:
        return 0x0D;
    case XK_Escape:
        return 0x1B;
    case XK_KP_Multiply:
        return u'*';
    case XK_KP_Add:
        return u'+';
    case XK_KP_Subtract:
        return u'-';
    case XK_KP_Divide:
        return u'/';
    case XK_KP_Decimal:
        return u'.';
    case XK_KP_Separator:
        return u',';
    case XK_EuroSign:
        return 0x20AC;
    default:
        return 0;
    }
}
} // namespace qxui::x11
