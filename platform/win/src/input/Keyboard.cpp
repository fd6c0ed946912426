#include "KeyState.h"
#include "window/MessageQueue.h"

#include "ui/DisplayBackend.h"

#include "win/Keyboard.h"

#include <array>
#include <mutex>
#include <utility>

namespace
{
struct tKeyState
{
    std::mutex lock;
    std::array<BYTE, 256> keys{};
    // Alt or F10 was the last key to go down, and nothing went down since.
    bool menuKeyAlone = false;
    // The last release of Alt or F10 went alone: what its WM_SYSKEYUP acts on, whatever came
    // after it by the time the window reads it.
    bool menuKeyReleasedAlone = false;
};

bool isMenuKey(unsigned vk)
{
    return vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU || vk == VK_F10;
}

tKeyState& keyState()
{
    static tKeyState* instance = new tKeyState;
    return *instance;
}

// The dead key waiting for the next key of this thread.
thread_local char16_t t_pendingDead = 0;

bool isDown(const BYTE* state, unsigned vk)
{
    return (state[vk & 0xFF] & 0x80) != 0;
}

// The generic key of a left- or right-hand modifier, or 0.
unsigned genericOf(unsigned vk)
{
    switch (vk)
    {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return 0;
    }
}

unsigned leftOf(unsigned vk)
{
    switch (vk)
    {
    case VK_SHIFT:
        return VK_LSHIFT;
    case VK_CONTROL:
        return VK_LCONTROL;
    case VK_MENU:
        return VK_LMENU;
    default:
        return 0;
    }
}
// Types a character of a key, or holds it back when it is a dead key, combining it with a dead
// key held back before.
int typeCharacter(const qxui::KeyboardLayout& layout, char16_t ch, bool dead, LPWSTR buffer,
                  int bufferSize)
{
    char16_t out[2] = {};
    int count = 0;
    if (dead)
    {
        if (!t_pendingDead)
        {
            t_pendingDead = ch;
            buffer[0] = ch;
            return -1;
        }
        out[0] = t_pendingDead;
        out[1] = ch;
        count = 2;
    }
    else if (t_pendingDead)
    {
        if (const char16_t combined = layout.combine(t_pendingDead, ch))
        {
            out[0] = combined;
            count = 1;
        }
        else if (ch == u' ')
        {
            out[0] = t_pendingDead;
            count = 1;
        }
        else
        {
            out[0] = t_pendingDead;
            out[1] = ch;
            count = 2;
        }
    }
    else
    {
        out[0] = ch;
        count = 1;
    }
    t_pendingDead = 0;
    const int written = count < bufferSize ? count : bufferSize;
    for (int i = 0; i < written; ++i)
        buffer[i] = out[i];
    if (written < bufferSize)
        buffer[written] = 0;
    return written;
}
} // namespace

namespace qxwin::detail
{
bool recordKey(unsigned virtualKey, bool down)
{
    const unsigned vk = virtualKey & 0xFF;
    tKeyState& s = keyState();
    std::lock_guard guard(s.lock);
    const bool wasDown = (s.keys[vk] & 0x80) != 0;
    auto set = [&](unsigned key, bool keyDown)
    { s.keys[key] = static_cast<BYTE>((s.keys[key] & 0x01) | (keyDown ? 0x80 : 0)); };
    if (down && !wasDown && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL))
        s.keys[vk] ^= 0x01;
    // F10 goes alone only without Alt: Alt+F10 is no key of the menu bar.
    if (down && !wasDown)
        s.menuKeyAlone = vk == VK_F10 ? !(s.keys[VK_MENU] & 0x80) : isMenuKey(vk);
    // A release whose press never came (the key went down for another program) is no key
    // pressed alone.
    if (!down && isMenuKey(vk))
    {
        s.menuKeyReleasedAlone = s.menuKeyAlone && wasDown;
        s.menuKeyAlone = false;
    }
    set(vk, down);
    if (const unsigned left = leftOf(vk))
        set(left, down);
    // A generic modifier is down while its left or its right key is.
    const unsigned generic = leftOf(vk) ? vk : genericOf(vk);
    if (generic)
    {
        const unsigned left = leftOf(generic);
        set(generic, (s.keys[left] & 0x80) || (s.keys[left + 1] & 0x80));
    }
    return wasDown;
}
} // namespace qxwin::detail

bool qxwin::detail::takeMenuKeyReleasedAlone()
{
    tKeyState& s = keyState();
    std::lock_guard guard(s.lock);
    return std::exchange(s.menuKeyReleasedAlone, false);
}

void qxwin::detail::cancelMenuKey()
{
    tKeyState& s = keyState();
    std::lock_guard guard(s.lock);
    s.menuKeyAlone = false;
}

SHORT GetKeyState(int virtualKey)
{
    tKeyState& s = keyState();
    std::lock_guard guard(s.lock);
    const BYTE b = s.keys[static_cast<unsigned>(virtualKey) & 0xFF];
    return static_cast<SHORT>(((b & 0x80) ? 0x8000 : 0) | (b & 0x01));
}

SHORT GetAsyncKeyState(int virtualKey)
{
    return static_cast<SHORT>(GetKeyState(virtualKey) & 0x8000);
}

BOOL GetKeyboardState(BYTE* state)
{
    if (!state)
        return FALSE;
    tKeyState& s = keyState();
    std::lock_guard guard(s.lock);
    std::copy(s.keys.begin(), s.keys.end(), state);
    return TRUE;
}

UINT MapVirtualKeyW(UINT code, UINT mapType)
{
    const qxui::KeyboardLayout& layout = qxui::display().keyboardLayout();
    switch (mapType)
    {
    case MAPVK_VK_TO_VSC:
        return code < 256 ? layout.key(code).scanCode : 0;
    case MAPVK_VSC_TO_VK:
        return layout.virtualKeyOfScan(code & 0xFF, false);
    case MAPVK_VSC_TO_VK_EX:
        switch (code & 0xFF)
        {
        case 42:
            return VK_LSHIFT;
        case 54:
            return VK_RSHIFT;
        case 29:
            return VK_LCONTROL;
        case 56:
            return VK_LMENU;
        default:
            return layout.virtualKeyOfScan(code & 0xFF, false);
        }
    case MAPVK_VK_TO_CHAR:
    {
        if (code >= 256)
            return 0;
        const qxui::tKeyDefinition& key = layout.key(code);
        const UINT ch = key.letter ? key.shifted : key.normal;
        return key.deadNormal ? (ch | 0x80000000u) : ch;
    }
    default:
        return 0;
    }
}

int ToUnicode(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int bufferSize,
              UINT flags)
{
    if (!keyState || !buffer || bufferSize <= 0 || virtualKey >= 256 || (scanCode & 0x8000))
        return 0;
    const qxui::KeyboardLayout& layout = qxui::display().keyboardLayout();
    const qxui::tKeyDefinition& key = layout.key(virtualKey);
    const bool shift =
        isDown(keyState, VK_SHIFT) || isDown(keyState, VK_LSHIFT) || isDown(keyState, VK_RSHIFT);
    const bool ctrl = isDown(keyState, VK_CONTROL) || isDown(keyState, VK_LCONTROL) ||
                      isDown(keyState, VK_RCONTROL);
    const bool alt =
        isDown(keyState, VK_MENU) || isDown(keyState, VK_LMENU) || isDown(keyState, VK_RMENU);
    const bool capsLock = (keyState[VK_CAPITAL] & 0x01) != 0;
    // Ctrl and Alt together are AltGr: the key's third character, if it has one. Ctrl alone
    // types the control codes of the letters.
    if (ctrl && alt)
    {
        if (!key.altGr)
            return 0;
        return typeCharacter(layout, key.altGr, key.deadAltGr, buffer, bufferSize);
    }
    if (ctrl)
    {
        if (!key.letter)
            return 0;
        buffer[0] = static_cast<char16_t>(key.shifted - u'A' + 1);
        return 1;
    }
    const bool upper = shift != (capsLock && key.letter);
    const char16_t ch = upper ? key.shifted : key.normal;
    const bool dead = upper ? key.deadShifted : key.deadNormal;
    if (!ch)
        return 0;
    return typeCharacter(layout, ch, dead, buffer, bufferSize);
}

BOOL TranslateMessage(const MSG* message)
{
    if (!message || !message->hwnd ||
        (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
        return FALSE;
    BYTE state[256];
    GetKeyboardState(state);
    const UINT scan = (static_cast<UINT>(message->lParam) >> 16) & 0xFF;
    char16_t characters[4] = {};
    const int count = ToUnicode(static_cast<UINT>(message->wParam), scan, state, characters, 4, 0);
    if (count == 0)
        return FALSE;
    const bool system = message->message == WM_SYSKEYDOWN;
    const UINT kind =
        count < 0 ? (system ? WM_SYSDEADCHAR : WM_DEADCHAR) : (system ? WM_SYSCHAR : WM_CHAR);
    const int posted = count < 0 ? 1 : count;
    // Each goes to the front, so the last is put there first.
    for (int i = posted - 1; i >= 0; --i)
    {
        MSG character = *message;
        character.message = kind;
        character.wParam = characters[i];
        qxwin::detail::postMessageFirst(character);
    }
    return TRUE;
}
