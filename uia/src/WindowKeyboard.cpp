// Key and character messages of a window: key events with the application's accelerators, run
// on the key itself for the function keys and on the character for the others.
#include "qx/uia/detail/WindowImplWin32.h"

#include "qx/uia/Application.h"
#include "qx/uia/Events.h"
#include "qx/uia/KeyCodes.h"

#include "qx/gp/String.h"

#include "win/Keyboard.h"

namespace QX::UIA::DETAIL
{
namespace
{
// kImeChar, kImeKeyDown and kImeKeyUp join the character, key-down and key-up groups in
// handleKeyMessage. They are treated like WM_CHAR, WM_KEYDOWN and WM_KEYUP, except where a test
// names one of those messages directly.
constexpr UINT kImeChar = 0x0286;
constexpr UINT kImeKeyDown = 0x0290;
constexpr UINT kImeKeyUp = 0x0291;
// kAltContext is the lParam bit read by isSystemKeyTaken. kRepeat is set for a key that is already
// down, so a key-down event's flag (lParam & kRepeat) == 0 means a first press, and only a first
// press can record a pending accelerator key.
constexpr LPARAM kAltContext = LPARAM(1) << 29;
constexpr LPARAM kRepeat = LPARAM(1) << 30;
// A translated code with this bit sends its key-down straight to the accelerators instead of
// waiting for a character; kCommandZoomWindow is the one accelerator command answered by resizing
// rather than by EVENT_COMMAND.
constexpr u32 kFunctionKeyBit = 0x10000;
constexpr u32 kCommandZoomWindow = 30301;

// A system key counts only with Alt held for a key other than Alt itself, or for F10.
bool isSystemKeyTaken(WPARAM key, LPARAM lParam)
{
    // For example, F10 is taken even without Alt, while Alt pressed alone (VK_MENU, with the bit
    // set) is not, so that key-down reaches only the default procedure.
    return ((lParam & kAltContext) && key != VK_MENU) || key == VK_F10;
}
} // namespace

// Sends EVENT_MODIFIERS_CHANGED only when the application's modifier state differs from the last
// one stored, so the calls from every key down and up produce one event per actual change.
void WindowImplWin32::checkModifiers()
{
    const u32 modifiers = Application::getModifierState();
    if (modifiers == m_nLastModifiers)
        return;
    m_nLastModifiers = modifiers;
    tModifiersEventData data{modifiers, 0};
    notifyOwner(EVENT_MODIFIERS_CHANGED, &data, true);
}

// Always returns true with result set. The result is 0 when the zoom command resized the window or
// the owner took EVENT_COMMAND; otherwise it is the default procedure's answer. With no
// application instance the command is 0.
bool WindowImplWin32::runAccelerator(u32 keyCode, LRESULT& result, UINT message, WPARAM wParam,
                                     LPARAM lParam)
{
    Application* application = Application::getInstance();
    const u32 command = application ? application->findAccelerator(keyCode) : 0;
    if (command == kCommandZoomWindow)
    {
        resizeToPreferredSize();
        result = 0;
        return true;
    }
    // Command 0 means no accelerator; a command the owner does not take falls through to default
    // processing, the same as no command.
    if (command >= 1)
    {
        u32 id = command;
        if (notifyOwner(EVENT_COMMAND, &id, true))
        {
            result = 0;
            return true;
        }
    }
    result = defaultWindowProc(message, wParam, lParam);
    return true;
}

// Returns false only for messages outside the key, character and dead-character groups, so
// handleMessage passes them on; every other path sets result and returns true.
bool WindowImplWin32::handleKeyMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    const bool keyDown =
        message == WM_KEYDOWN || message == kImeKeyDown || message == WM_SYSKEYDOWN;
    const bool keyUp = message == WM_KEYUP || message == kImeKeyUp || message == WM_SYSKEYUP;
    const bool character = message == WM_CHAR || message == kImeChar || message == WM_SYSCHAR;
    const bool deadCharacter = message == WM_DEADCHAR || message == WM_SYSDEADCHAR;
    if (!keyDown && !keyUp && !character && !deadCharacter)
        return false;
    // With the owner's keyboard disabled, no event goes out and the modifier state is not checked
    // either.
    if (m_pOwner && m_pOwner->isKeyboardDisabled())
    {
        result = defaultWindowProc(message, wParam, lParam);
        return true;
    }
    if (keyDown)
    {
        checkModifiers();
        if (message == WM_SYSKEYDOWN && !isSystemKeyTaken(wParam, lParam))
        {
            result = defaultWindowProc(message, wParam, lParam);
            return true;
        }
        u32 tableCode = 0;
        const u32 code =
            translateKey(static_cast<u32>(wParam), static_cast<u32>(lParam), &tableCode, true);
        // A zero code paired with an all-ones table code from translateKey sends no key event; the
        // message goes straight to the default procedure.
        if (code == 0 && tableCode == 0xFFFFFFFFu)
        {
            result = defaultWindowProc(message, wParam, lParam);
            return true;
        }
        tKeyDownEventData data{code, tableCode, (lParam & kRepeat) == 0};
        if (notifyOwner(EVENT_KEY_DOWN, &data, true))
        {
            result = 0;
            return true;
        }
        // Cleared on every key-down the owner did not take, so a key from an earlier press never
        // runs later. It is set only on a first press of WM_KEYDOWN or WM_SYSKEYDOWN, to run from
        // the character message that follows.
        m_nPendingAcceleratorKey = 0;
        if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && !(lParam & kRepeat))
            m_nPendingAcceleratorKey = code;
        // A first-press WM_KEYDOWN whose code has kFunctionKeyBit runs its accelerator now. The
        // same code from WM_SYSKEYDOWN stays pending instead, and the WM_SYSCHAR that follows only
        // clears it.
        if ((message == WM_KEYDOWN || message == kImeKeyDown) &&
            (m_nPendingAcceleratorKey & kFunctionKeyBit))
            return runAccelerator(m_nPendingAcceleratorKey, result, message, wParam, lParam);
        result = defaultWindowProc(message, wParam, lParam);
        return true;
    }
    if (keyUp)
    {
        // A system key-up rejected by isSystemKeyTaken skips the key-up event, but the modifiers
        // are still rechecked.
        if (message != WM_SYSKEYUP || isSystemKeyTaken(wParam, lParam))
        {
            u32 tableCode = 0;
            const u32 code =
                translateKey(static_cast<u32>(wParam), static_cast<u32>(lParam), &tableCode, true);
            if (code != 0 || tableCode != 0xFFFFFFFFu)
            {
                tKeyUpEventData data{code, tableCode};
                if (notifyOwner(EVENT_KEY_UP, &data, true))
                {
                    // Modifiers are rechecked after the key-up event on both paths, so the owner
                    // always hears of the key-up before the modifier change.
                    checkModifiers();
                    result = 0;
                    return true;
                }
            }
        }
        checkModifiers();
        result = defaultWindowProc(message, wParam, lParam);
        return true;
    }
    if (character)
    {
        // The pending key is taken and cleared first, so each first press runs its accelerator at
        // most once, from the first character message after it.
        const u32 pending = m_nPendingAcceleratorKey;
        m_nPendingAcceleratorKey = 0;
        // Alt characters only clear the pending key: Alt accelerators never run from here.
        if (message == WM_SYSCHAR)
        {
            result = defaultWindowProc(message, wParam, lParam);
            return true;
        }
        // Characters below 32 send no EVENT_CHAR and go straight to the pending-accelerator check.
        // A printable character also reaches that check when the owner does not take it.
        if (wParam >= 32)
        {
            QX::GP::String text(1, static_cast<char16_t>(wParam));
            if (notifyOwner(EVENT_CHAR, &text, true))
            {
                result = 0;
                return true;
            }
        }
        if (pending)
            return runAccelerator(pending, result, message, wParam, lParam);
        result = defaultWindowProc(message, wParam, lParam);
        return true;
    }
    // Only a plain WM_DEADCHAR with a non-zero character sends EVENT_DEAD_CHAR; its answer is
    // ignored, because the default procedure always runs for dead characters.
    if (message == WM_DEADCHAR && wParam != 0)
    {
        tDeadCharEventData data{std::u16string(1, static_cast<char16_t>(wParam)), {}};
        notifyOwner(EVENT_DEAD_CHAR, &data, true);
    }
    result = defaultWindowProc(message, wParam, lParam);
    return true;
}
} // namespace QX::UIA::DETAIL
