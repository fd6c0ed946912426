/*
 * Builds a keyboard layout from the server's XKB keymap. The constructor's refresh fetches the map
 * and the current group, then runs every keycode through keyOf and symbol at no modifiers,
 * NumLock, Shift and the level-three modifier, filling one entry per virtual key with its scan
 * code and characters. Each layout that differs from the last is appended to m_layouts and
 * published through the atomic m_current; older ones stay owned, so pointers already handed out
 * remain valid.
 */
#include "X11Keymap.h"
#include "X11Keys.h"

#include <X11/keysym.h>

#include <cstring>
#include <string>
#include <vector>

namespace qxui::x11
{
namespace
{
// The real modifier of AltGr in the keymaps the servers ship.
constexpr unsigned kLevelThreeMask = Mod5Mask;
constexpr unsigned kNumLockMask = Mod2Mask;

// The capital of a small letter of Latin-1 (others: none).
char16_t capitalOf(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return char16_t(c - 32);
    // Latin-1 small letters from 0xE0 to 0xFE, skipping 0xF7, sit 32 above their capitals: 0xE9
    // gives 0xC9.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return char16_t(c - 32);
    return 0;
}

// Compares every field refresh fills, so an unchanged keymap yields no new layout.
bool sameKey(const tKeyDefinition& a, const tKeyDefinition& b)
{
    return a.scanCode == b.scanCode && a.extended == b.extended && a.normal == b.normal &&
           a.shifted == b.shifted && a.deadNormal == b.deadNormal &&
           a.deadShifted == b.deadShifted && a.letter == b.letter && a.altGr == b.altGr &&
           a.deadAltGr == b.deadAltGr;
}

// The left- and right-hand virtual key of a modifier's symbol, or 0.
unsigned sidedKeyOf(KeySym symbol)
{
    switch (symbol)
    {
    case XK_Shift_L:
        return 0xA0; // VK_LSHIFT
    case XK_Shift_R:
        return 0xA1; // VK_RSHIFT
    case XK_Control_L:
        return 0xA2; // VK_LCONTROL
    case XK_Control_R:
        return 0xA3; // VK_RCONTROL
    case XK_Alt_L:
    case XK_Meta_L:
        return 0xA4; // VK_LMENU
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
        return 0xA5; // VK_RMENU
    default:
        return 0;
    }
}
} // namespace

X11Keymap::X11Keymap(Display* display) : m_display(display)
{
    // The first refresh always appends a layout, because m_layouts is empty, so layout() has a
    // pointer to read after construction.
    refresh();
}

X11Keymap::~X11Keymap()
{
    if (m_keymap)
        XkbFreeKeyboard(m_keymap, 0, True);
}

KeySym X11Keymap::symbol(unsigned keycode, int group, unsigned modifiers) const
{
    if (!m_keymap)
        return NoSymbol;
    unsigned int consumed = 0;
    KeySym symbol = NoSymbol;
    // XkbBuildCoreState packs the group into the state bits; a failed translation reads as
    // NoSymbol.
    if (!XkbTranslateKeyCode(m_keymap, KeyCode(keycode), XkbBuildCoreState(modifiers, group),
                             &consumed, &symbol))
        return NoSymbol;
    return symbol;
}

bool X11Keymap::refresh()
{
    // If XkbGetMap fails, m_keymap stays null: symbol then answers NoSymbol and the key table
    // stays empty.
    if (m_keymap)
        XkbFreeKeyboard(m_keymap, 0, True);
    m_keymap =
        XkbGetMap(m_display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    XkbStateRec state{};
    // The group falls back to 0 when the state cannot be read.
    m_group = XkbGetState(m_display, XkbUseCoreKbd, &state) == Success ? state.group : 0;

    std::array<tKeyDefinition, 256> keys{};
    std::array<bool, 256> taken{};
    if (m_keymap)
    {
        for (unsigned keycode = m_keymap->min_key_code; keycode <= m_keymap->max_key_code;
             ++keycode)
        {
            const KeySym plain = symbol(keycode, m_group, 0);
            const KeySym withNumLock = symbol(keycode, m_group, kNumLockMask);
            // The table holds the keypad's digits with NumLock; without it the keypad shares
            // the grey keys' virtual keys, which the grey keys hold.
            const tKeyCode code = keyOf(keycode, plain, withNumLock, true);
            // The first keycode whose plain symbol is a sided modifier claims that left or right
            // virtual key, with only its scan code and no characters.
            if (const unsigned sided = sidedKeyOf(plain); sided && !taken[sided])
            {
                keys[sided] = tKeyDefinition{std::uint8_t(code.scanCode), code.extended};
                taken[sided] = true;
            }
            // The first keycode to reach a virtual key keeps it; later keycodes with the same
            // virtual key are skipped.
            if (!code.virtualKey || taken[code.virtualKey])
                continue;
            tKeyDefinition key;
            key.scanCode = std::uint8_t(code.scanCode);
            key.extended = code.extended;
            const bool keypadDigit =
                code.virtualKey >= 0x60 && code.virtualKey <= 0x6E && withNumLock != plain;
            const KeySym normal = keypadDigit ? withNumLock : plain;
            // A keypad digit types the same digit with Shift.
            KeySym shifted = keypadDigit ? withNumLock : symbol(keycode, m_group, ShiftMask);
            if (shifted == NoSymbol)
                shifted = normal;
            const KeySym third = symbol(keycode, m_group, kLevelThreeMask);
            key.normal = characterOfKeysym(normal, &key.deadNormal);
            key.shifted = characterOfKeysym(shifted, &key.deadShifted);
            // A key that types the same with AltGr has no AltGr character of its own.
            if (third != normal)
                key.altGr = characterOfKeysym(third, &key.deadAltGr);
            // A key counts as a letter when its shifted character is the capital of its plain one,
            // such as 'a' with 'A'.
            key.letter = key.normal && capitalOf(key.normal) == key.shifted;
            keys[code.virtualKey] = key;
            taken[code.virtualKey] = true;
        }
    }
    std::string name = "X keymap";
    if (XkbDescPtr names = XkbAllocKeyboard())
    {
        // The group index is masked to 0–3, the four slots of the names' groups array.
        if (XkbGetNames(m_display, XkbGroupNamesMask, names) == Success && names->names &&
            names->names->groups[m_group & 3])
        {
            if (char* text = XGetAtomName(m_display, names->names->groups[m_group & 3]))
            {
                name = text;
                XFree(text);
            }
        }
        XkbFreeKeyboard(names, 0, True);
    }
    // Only the newest layout is compared; if the name and all 256 keys match, nothing is added and
    // refresh reports no change.
    if (!m_layouts.empty())
    {
        const KeyboardLayout& current = *m_layouts.back();
        bool same = current.name() == name;
        for (unsigned vk = 0; vk < 256 && same; ++vk)
            same = sameKey(current.key(vk), keys[vk]);
        if (same)
            return false;
    }
    m_layouts.push_back(KeyboardLayout::make(name, keys));
    m_current.store(m_layouts.back().get());
    return true;
}
} // namespace qxui::x11
