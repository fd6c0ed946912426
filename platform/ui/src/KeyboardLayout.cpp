/*
 * Builds keyboard layouts as tables of 256 key definitions indexed by virtual-key code, each
 * holding a scan code, an extended flag, the characters typed without and with Shift, and letter
 * and dead-key flags. LayoutBuilder writes entries into a layout's m_keys; us() and german() first
 * apply the shared control, keypad and letter keys, then overwrite the keys that differ. Each
 * built-in layout is built on first use and kept for the life of the program, while make returns a
 * separately owned layout from a caller's table. virtualKeyOfScan maps a scan code back to a
 * virtual key, and combine joins a dead-key character with the following letter.
 */
#include "ui/KeyboardLayout.h"

namespace qxui
{
// Writes into the layout it refers to, so that layout must outlive the builder; later calls for
// the same virtual key overwrite earlier ones.
struct LayoutBuilder
{
    KeyboardLayout& layout;

    // Sets only the scan, extended and character fields, so a letter or dead-key flag set earlier
    // on the same entry stays. The scan code is cut to 8 bits.
    void key(unsigned vk, unsigned scan, char16_t normal = 0, char16_t shifted = 0,
             bool extended = false)
    {
        tKeyDefinition& k = layout.m_keys[vk];
        k.scanCode = std::uint8_t(scan);
        k.extended = extended;
        k.normal = normal;
        k.shifted = shifted;
    }
    // The virtual key is the uppercase ASCII code and the unshifted character is 32 above it, e.g.
    // 'Q' (0x51) types 'q' (0x71) and 'Q' with Shift.
    void letter(char16_t upper, unsigned scan)
    {
        key(upper, scan, char16_t(upper + 32), upper);
        layout.m_keys[upper].letter = true;
    }
    // Only marks the entry's characters as dead; the characters themselves must already be set by
    // key().
    void dead(unsigned vk, bool normal, bool shifted)
    {
        layout.m_keys[vk].deadNormal = normal;
        layout.m_keys[vk].deadShifted = shifted;
    }

    // The keys that are the same on both layouts: control, navigation, function and keypad keys.
    void common()
    {
        key(0x08, 14, 0x08, 0x08); // VK_BACK
        key(0x09, 15, 0x09, 0x09); // VK_TAB
        key(0x0D, 28, 0x0D, 0x0D); // VK_RETURN
        key(0x10, 42);             // VK_SHIFT
        key(0x11, 29);             // VK_CONTROL
        key(0x12, 56);             // VK_MENU
        key(0x13, 69);             // VK_PAUSE
        key(0x14, 58);             // VK_CAPITAL
        key(0x1B, 1, 0x1B, 0x1B);  // VK_ESCAPE
        key(0x20, 57, u' ', u' '); // VK_SPACE
        const unsigned navigation[][2] = {{0x21, 73}, {0x22, 81}, {0x23, 79}, {0x24, 71},
                                          {0x25, 75}, {0x26, 72}, {0x27, 77}, {0x28, 80},
                                          {0x2D, 82}, {0x2E, 83}};
        // All ten navigation keys are extended, which is what tells them apart from keypad keys
        // sharing the same scan codes.
        for (const auto& [vk, scan] : navigation)
            key(vk, scan, 0, 0, true);
        key(0x5B, 91, 0, 0, true); // VK_LWIN
        key(0x5C, 92, 0, 0, true); // VK_RWIN
        key(0x5D, 93, 0, 0, true); // VK_APPS
        // Indexed by keypad digit: 0x60 (keypad 0) gets scan 82, the same scan as Insert, but
        // without the extended flag.
        const unsigned numpad[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
        for (unsigned i = 0; i < 10; ++i)
            key(0x60 + i, numpad[i], char16_t(u'0' + i), char16_t(u'0' + i));
        key(0x6A, 55, u'*', u'*');       // VK_MULTIPLY
        key(0x6B, 78, u'+', u'+');       // VK_ADD
        key(0x6D, 74, u'-', u'-');       // VK_SUBTRACT
        key(0x6F, 53, u'/', u'/', true); // VK_DIVIDE
        // F1 to F10 take scans 59 to 68; F11 and F12 follow at 87 and 88.
        for (unsigned i = 0; i < 10; ++i)
            key(0x70 + i, 59 + i); // VK_F1 to VK_F10
        key(0x7A, 87);             // VK_F11
        key(0x7B, 88);             // VK_F12
        // Num Lock shares scan 69 with Pause and differs only by being extended.
        key(0x90, 69, 0, 0, true); // VK_NUMLOCK
        key(0x91, 70);             // VK_SCROLL
        key(0xA0, 42);             // VK_LSHIFT
        key(0xA1, 54);             // VK_RSHIFT
        key(0xA2, 29);             // VK_LCONTROL
        key(0xA3, 29, 0, 0, true); // VK_RCONTROL
        key(0xA4, 56);             // VK_LMENU
        key(0xA5, 56, 0, 0, true); // VK_RMENU
        // The letters in their US positions; a layout moves the ones that differ.
        const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
        // Scan codes of each row's first letter; the rest follow one by one, e.g. 'A' is 30 and
        // 'L' is 38, 'Z' is 44 and 'M' is 50.
        const unsigned firstScan[] = {16, 30, 44};
        for (int r = 0; r < 3; ++r)
        {
            for (unsigned i = 0; rows[r][i]; ++i)
                letter(char16_t(rows[r][i]), firstScan[r] + i);
        }
    }
};

const KeyboardLayout& KeyboardLayout::us()
{
    // The lambda runs once on first call, so later calls return the same fully built object.
    static const KeyboardLayout layout = []
    {
        KeyboardLayout l;
        l.m_name = "US";
        LayoutBuilder b{l};
        b.common();
        b.key(0x6E, 83, u'.', u'.'); // VK_DECIMAL
        const char16_t shiftedDigits[] = u")!@#$%^&*(";
        // Digit '0' takes scan 11 and digits 1 to 9 take scans 2 to 10; shiftedDigits is indexed
        // by the digit, so '1' with Shift gives its second character.
        for (unsigned i = 0; i < 10; ++i)
            b.key(u'0' + i, i == 0 ? 11 : 1 + i, char16_t(u'0' + i), shiftedDigits[i]);
        b.key(0xBA, 39, u';', u':');  // VK_OEM_1
        b.key(0xBB, 13, u'=', u'+');  // VK_OEM_PLUS
        b.key(0xBC, 51, u',', u'<');  // VK_OEM_COMMA
        b.key(0xBD, 12, u'-', u'_');  // VK_OEM_MINUS
        b.key(0xBE, 52, u'.', u'>');  // VK_OEM_PERIOD
        b.key(0xBF, 53, u'/', u'?');  // VK_OEM_2
        b.key(0xC0, 41, u'`', u'~');  // VK_OEM_3
        b.key(0xDB, 26, u'[', u'{');  // VK_OEM_4
        b.key(0xDC, 43, u'\\', u'|'); // VK_OEM_5
        b.key(0xDD, 27, u']', u'}');  // VK_OEM_6
        b.key(0xDE, 40, u'\'', u'"'); // VK_OEM_7
        return l;
    }();
    return layout;
}

const KeyboardLayout& KeyboardLayout::german()
{
    static const KeyboardLayout layout = []
    {
        KeyboardLayout l;
        l.m_name = "German";
        LayoutBuilder b{l};
        b.common();
        // Overrides the US positions from common(): Z moves to scan 21 and Y to 44, swapping the
        // two.
        b.letter(u'Z', 21); // QWERTZ: Z and Y change places
        b.letter(u'Y', 44);
        b.key(0x6E, 83, u',', u','); // VK_DECIMAL
        const char16_t shiftedDigits[] = u"=!\"\u00A7$%&/()";
        for (unsigned i = 0; i < 10; ++i)
            b.key(u'0' + i, i == 0 ? 11 : 1 + i, char16_t(u'0' + i), shiftedDigits[i]);
        b.key(0xBA, 26, u'\u00FC', u'\u00DC'); // VK_OEM_1: u umlaut
        b.key(0xBB, 27, u'+', u'*');           // VK_OEM_PLUS
        b.key(0xBC, 51, u',', u';');           // VK_OEM_COMMA
        b.key(0xBD, 53, u'-', u'_');           // VK_OEM_MINUS
        b.key(0xBE, 52, u'.', u':');           // VK_OEM_PERIOD
        b.key(0xBF, 43, u'#', u'\'');          // VK_OEM_2
        b.key(0xC0, 39, u'\u00F6', u'\u00D6'); // VK_OEM_3: o umlaut
        b.key(0xDB, 12, u'\u00DF', u'?');      // VK_OEM_4: sharp s
        b.key(0xDC, 41, u'^', u'\u00B0');      // VK_OEM_5: circumflex (dead), degree
        // The circumflex key is dead only unshifted; with Shift it types the degree sign directly.
        b.dead(0xDC, true, false);
        b.key(0xDD, 13, u'\u00B4', u'`'); // VK_OEM_6: acute and grave, both dead
        b.dead(0xDD, true, true);
        b.key(0xDE, 40, u'\u00E4', u'\u00C4'); // VK_OEM_7: a umlaut
        b.key(0xE2, 86, u'<', u'>');           // VK_OEM_102
        return l;
    }();
    return layout;
}

std::unique_ptr<KeyboardLayout> KeyboardLayout::make(std::string name,
                                                     const std::array<tKeyDefinition, 256>& keys)
{
    // Copies the whole table, so the returned layout does not depend on the caller's array
    // afterwards.
    std::unique_ptr<KeyboardLayout> layout(new KeyboardLayout);
    layout->m_name = std::move(name);
    layout->m_keys = keys;
    return layout;
}

// Scans virtual keys upward and returns the first match, so when several share a scan and extended
// flag the lowest code wins, e.g. scan 42 unextended gives 0x10 rather than 0xA0. Returns 0 when
// nothing matches.
unsigned KeyboardLayout::virtualKeyOfScan(unsigned scanCode, bool extended) const
{
    // Left-hand and generic modifier keys come before their right-hand variants.
    for (unsigned vk = 1; vk < 256; ++vk)
    {
        if (vk >= 0xA0 && vk <= 0xA5)
            continue;
        const tKeyDefinition& k = m_keys[vk];
        // Unset entries have scan code 0, so a query for scan 0 never matches.
        if (k.scanCode == scanCode && k.scanCode != 0 && k.extended == extended)
            return vk;
    }
    return 0;
}

// Returns 0 when the dead character is not in the table or the base letter has no combined form
// with it.
char16_t KeyboardLayout::combine(char16_t dead, char16_t base) const
{
    struct tCombination
    {
        char16_t dead;
        const char16_t* bases;
        const char16_t* results;
    };
    static const tCombination combinations[] = {
        {u'^', u"aeiouAEIOU", u"\u00E2\u00EA\u00EE\u00F4\u00FB\u00C2\u00CA\u00CE\u00D4\u00DB"},
        {u'\u00B4', u"aeiouyAEIOUY",
         u"\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD"},
        {u'`', u"aeiouAEIOU", u"\u00E0\u00E8\u00EC\u00F2\u00F9\u00C0\u00C8\u00CC\u00D2\u00D9"},
        {u'\u00A8', u"aeiouyAEIOU",
         u"\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF\u00C4\u00CB\u00CF\u00D6\u00DC"},
        {u'~', u"anoANO", u"\u00E3\u00F1\u00F5\u00C3\u00D1\u00D5"},
    };
    for (const tCombination& c : combinations)
    {
        if (c.dead != dead)
            continue;
        // Bases and results are parallel NUL-terminated strings: the base's index selects the
        // result, e.g. '^' with 'e' finds index 1 and returns the second result.
        for (std::size_t i = 0; c.bases[i]; ++i)
        {
            if (c.bases[i] == base)
                return c.results[i];
        }
    }
    return 0;
}
} // namespace qxui
