// The stand-in's side of the display: input the display reports becomes the key state and the
// messages of the window it reached.
#include "KeyState.h"

#include "ui/DisplayBackend.h"

#include "win/Keyboard.h"
#include "win/Paint.h"

namespace
{
HWND handleOf(qxui::WindowId window)
{
    return reinterpret_cast<HWND>(window);
}

LPARAM pointParam(int x, int y)
{
    return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(y)) << 16) |
                               static_cast<WORD>(x));
}

WPARAM mouseKeys()
{
    WPARAM keys = 0;
    if (GetKeyState(VK_SHIFT) & 0x8000)
        keys |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        keys |= MK_CONTROL;
    return keys;
}

class InputSink : public qxui::DisplaySink
{
public:
    InputSink() { qxui::setDisplaySink(this); }
    ~InputSink() override { qxui::setDisplaySink(nullptr); }

    void keyEvent(qxui::WindowId window, unsigned virtualKey, bool down) override
    {
        const bool wasDown = qxwin::detail::recordKey(virtualKey, down);
        if (!window)
            return;
        const qxui::tKeyDefinition& key = qxui::display().keyboardLayout().key(virtualKey);
        const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
        const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        const bool system = (alt && !ctrl) || virtualKey == VK_MENU || virtualKey == VK_LMENU ||
                            virtualKey == VK_RMENU || virtualKey == VK_F10;
        const UINT message =
            down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        DWORD lParam = 1u | (DWORD(key.scanCode) << 16);
        if (key.extended)
            lParam |= 1u << 24;
        if (alt)
            lParam |= 1u << 29;
        if (wasDown)
            lParam |= 1u << 30;
        if (!down)
            lParam |= 1u << 31;
        PostMessageW(handleOf(window), message, virtualKey, static_cast<LPARAM>(lParam));
    }

    void mouseButton(qxui::WindowId window, int x, int y, unsigned button, bool down) override
    {
        UINT message = 0;
        WPARAM keys = mouseKeys();
        switch (button)
        {
        case 1:
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            m_buttons = down ? (m_buttons | MK_LBUTTON) : (m_buttons & ~WPARAM(MK_LBUTTON));
            break;
        case 2:
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            m_buttons = down ? (m_buttons | MK_RBUTTON) : (m_buttons & ~WPARAM(MK_RBUTTON));
            break;
        case 4:
            message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            m_buttons = down ? (m_buttons | MK_MBUTTON) : (m_buttons & ~WPARAM(MK_MBUTTON));
            break;
        default:
            return;
        }
        PostMessageW(handleOf(window), message, keys | m_buttons, pointParam(x, y));
    }

    void mouseMove(qxui::WindowId window, int x, int y) override
    {
        PostMessageW(handleOf(window), WM_MOUSEMOVE, mouseKeys() | m_buttons, pointParam(x, y));
    }

    void mouseWheel(qxui::WindowId window, int x, int y, int delta, bool vertical) override
    {
        // The wheel's position is in screen coordinates.
        RECT rect{};
        GetWindowRect(handleOf(window), &rect);
        const WPARAM wParam =
            (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16) | mouseKeys() | m_buttons;
        PostMessageW(handleOf(window), vertical ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL, wParam,
                     pointParam(x + rect.left, y + rect.top));
    }

    void focusChanged(qxui::WindowId window, bool gained) override
    {
        SendMessageW(handleOf(window), gained ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
    }

    void captureLost(qxui::WindowId window) override
    {
        SendMessageW(handleOf(window), WM_CAPTURECHANGED, 0, 0);
    }

private:
    WPARAM m_buttons = 0;
};

// Registered while the stand-in is loaded.
InputSink g_inputSink;
} // namespace
