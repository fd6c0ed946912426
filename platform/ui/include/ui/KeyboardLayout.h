// Keyboard layouts of the display port: for each Windows virtual key, its set-1 scan code, whether
// it is an extended key, and the characters it types alone and with Shift; a dead key types
// nothing itself and combines with the next character. The Win32 stand-in's MapVirtualKeyW and
// ToUnicode read the current layout of the display.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace qxui
{
struct tKeyDefinition
{
    std::uint8_t scanCode = 0;
    bool extended = false;
    char16_t normal = 0;  // 0: the key types nothing
    char16_t shifted = 0; // 0: the key types nothing with Shift
    bool deadNormal = false;
    bool deadShifted = false;
    bool letter = false; // Caps Lock swaps its two characters
    char16_t altGr = 0;  // with AltGr (Ctrl and Alt together); 0: nothing
    bool deadAltGr = false;
};

class KeyboardLayout
{
public:
    // The two layouts the display offers.
    static const KeyboardLayout& us();
    static const KeyboardLayout& german();
    // A layout read from a keyboard of the display (an X server's keymap).
    static std::unique_ptr<KeyboardLayout> make(std::string name,
                                                const std::array<tKeyDefinition, 256>& keys);

    const std::string& name() const { return m_name; }
    const tKeyDefinition& key(unsigned virtualKey) const { return m_keys[virtualKey & 0xFF]; }
    // The virtual key at a scan code (extended keys with extended set), or 0.
    unsigned virtualKeyOfScan(unsigned scanCode, bool extended) const;
    // The character of a dead key combined with a base character; 0 when they do not combine.
    char16_t combine(char16_t dead, char16_t base) const;

private:
    KeyboardLayout() = default;
    std::string m_name;
    std::array<tKeyDefinition, 256> m_keys{};

    friend struct LayoutBuilder;
};
} // namespace qxui
