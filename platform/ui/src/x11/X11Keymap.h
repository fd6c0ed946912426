// The keyboard layout of the X server's keymap: for every key its virtual key and set-1 scan
// code, and the characters it types alone, with Shift and with AltGr, read from the keymap's
// current group.
#pragma once

#include "ui/KeyboardLayout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <vector>

namespace qxui::x11
{
class X11Keymap
{
public:
    explicit X11Keymap(Display* display);
    ~X11Keymap();
    X11Keymap(const X11Keymap&) = delete;
    X11Keymap& operator=(const X11Keymap&) = delete;

    // Reads the keymap and its current group again; true when the layout changed.
    bool refresh();
    // The layout now; one that was replaced stays valid (another thread may still read it).
    const KeyboardLayout& layout() const { return *m_current.load(); }
    // The symbol of a key at a group with the modifiers (Shift, NumLock as Mod2, ...).
    KeySym symbol(unsigned keycode, int group, unsigned modifiers) const;
    int group() const { return m_group; }

private:
    Display* m_display;
    XkbDescPtr m_keymap = nullptr;
    int m_group = 0;
    std::vector<std::unique_ptr<KeyboardLayout>> m_layouts;
    std::atomic<const KeyboardLayout*> m_current{nullptr};
};
} // namespace qxui::x11
