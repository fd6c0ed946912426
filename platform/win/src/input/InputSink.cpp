// The stand-in's side of the display: input the display reports becomes the key state and the
// messages of the window it reached.
#include "KeyState.h"
#include "PointerState.h"
#include "display/MenuModels.h"
#include "window/MessageQueue.h"
#include "window/WindowObject.h"

#include "ui/DisplayBackend.h"

#include "win/Keyboard.h"
#include "win/Menus.h"
#include "win/Messages.h"
#include "win/Mouse.h"
#include "win/Paint.h"
#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

#include <atomic>

using namespace qxwin::detail;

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

// A disabled window (one that runs a modal dialog, for one) takes no input.
bool takesInput(HWND window)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    return object && object->enabled;
}

class InputSink : public qxui::DisplaySink
{
public:
    InputSink() { qxui::setDisplaySink(this); }
    ~InputSink() override { qxui::setDisplaySink(nullptr); }

    void keyEvent(qxui::WindowId window, unsigned virtualKey, bool down) override
    {
        const qxui::tKeyDefinition& key = qxui::display().keyboardLayout().key(virtualKey);
        postKey(handleOf(window), virtualKey, key.scanCode, key.extended, down);
    }

    void keyboardLayoutChanged() override
    {
        // The window with the keyboard hears of it (its characters may differ from now on).
        constexpr WPARAM kDefaultCharacterSet = 1;
        if (HWND focus = GetFocus())
            PostMessageW(focus, WM_INPUTLANGCHANGE, kDefaultCharacterSet, 0);
    }

    void scannedKeyEvent(qxui::WindowId window, unsigned virtualKey, unsigned scanCode,
                         bool extended, bool down) override
    {
        // A display that knows no window of the stand-in's focus leaves it to the stand-in.
        if (const HWND target = handleOf(window))
        {
            postKey(target, virtualKey, scanCode, extended, down);
            return;
        }
        // An activation reported before the key is carried out on the window's thread, where it
        // moves the focus: the key finds its window there, after it (and after keys already
        // waiting so), or a key typed as a window takes the keyboard would go to the old focus.
        const tKeyMessage key = keyMessage(virtualKey, scanCode, extended, down);
        if (m_waitingOnWindowThread > 0 && m_lastActivated)
        {
            ++m_waitingOnWindowThread;
            if (runOnWindowThread(m_lastActivated,
                                  [this, key]
                                  {
                                      deliver(GetFocus(), key);
                                      --m_waitingOnWindowThread;
                                  }))
                return;
            --m_waitingOnWindowThread;
        }
        deliver(GetFocus(), key);
    }

    void mouseButton(qxui::WindowId window, int x, int y, unsigned button, bool down) override
    {
        UINT message = 0;
        WPARAM flag = 0;
        switch (button)
        {
        case 1:
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            flag = MK_LBUTTON;
            break;
        case 2:
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            flag = MK_RBUTTON;
            break;
        case 4:
            message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            flag = MK_MBUTTON;
            break;
        default:
            return;
        }
        m_buttons = down ? (m_buttons | flag) : (m_buttons & ~flag);
        // Alt held for an Alt+click is no Alt alone: let go, it leaves the menu bar be.
        if (down)
            cancelMenuKey();
        HWND target = handleOf(window);
        const POINT screen = toScreen(target, x, y);
        setCursorPosition(screen);
        POINT client = screen;
        target = routed(target, client);
        if (!target || !takesInput(target))
            return;
        if (down)
        {
            std::shared_ptr<WindowObject> object = findWindow(target);
            const bool doubleClicks = object && (object->classStyle & CS_DBLCLKS);
            if (isDoubleClick(target, button, screen, messageTime(), false) && doubleClicks)
                message += 2; // WM_xBUTTONDOWN + 2 is WM_xBUTTONDBLCLK
        }
        PostMessageW(target, message, mouseKeys() | m_buttons, pointParam(client.x, client.y));
    }

    void mouseMove(qxui::WindowId window, int x, int y) override
    {
        HWND target = handleOf(window);
        const POINT screen = toScreen(target, x, y);
        setCursorPosition(screen);
        if (HWND left = endLeaveTracking(target))
            PostMessageW(left, WM_MOUSELEAVE, 0, 0);
        POINT client = screen;
        target = routed(target, client);
        if (!target || !takesInput(target))
            return;
        PostMessageW(target, WM_MOUSEMOVE, mouseKeys() | m_buttons, pointParam(client.x, client.y));
    }

    void mouseWheel(qxui::WindowId window, int x, int y, int delta, bool vertical) override
    {
        // The wheel's position is in screen coordinates. A display that names no window gives
        // a screen point, and the wheel goes to the focus window.
        HWND target = handleOf(window);
        const POINT screen = target ? toScreen(target, x, y) : POINT{x, y};
        if (!target)
            target = GetFocus();
        if (!takesInput(target))
            return;
        const WPARAM wParam =
            (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16) | mouseKeys() | m_buttons;
        PostMessageW(target, vertical ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL, wParam,
                     pointParam(screen.x, screen.y));
    }

    void mouseLeave(qxui::WindowId window) override
    {
        if (HWND left = endLeaveTracking(nullptr))
            PostMessageW(left, WM_MOUSELEAVE, 0, 0);
    }

    void focusChanged(qxui::WindowId window, bool gained) override
    {
        SendMessageW(handleOf(window), gained ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
    }

    void captureLost(qxui::WindowId window) override
    {
        // GetCapture no longer names the window once it hears of the loss.
        if (loseCapture(handleOf(window)))
            SendMessageW(handleOf(window), WM_CAPTURECHANGED, 0, 0);
    }

    void menuChoice(qxui::WindowId window, std::uintptr_t menu, unsigned commandId,
                    bool systemMenu) override
    {
        // The menu opens (WM_INITMENUPOPUP, its position 0 and whether it is the system menu in
        // lParam), then the choice comes as a command.
        const HWND target = handleOf(window);
        if (!takesInput(target))
            return;
        SendMessageW(target, WM_INITMENUPOPUP, static_cast<WPARAM>(menu),
                     MAKELONG(0, systemMenu ? 1 : 0));
        if (systemMenu)
            PostMessageW(target, WM_SYSCOMMAND, commandId, 0);
        else
            PostMessageW(target, WM_COMMAND, commandId & 0xFFFFu, 0);
    }

    void closeRequest(qxui::WindowId window) override
    {
        if (takesInput(handleOf(window)))
            PostMessageW(handleOf(window), WM_CLOSE, 0, 0);
    }

    void systemCommand(qxui::WindowId window, unsigned command) override
    {
        if (takesInput(handleOf(window)))
            PostMessageW(handleOf(window), WM_SYSCOMMAND, command, 0);
    }

    void managerCommand(qxui::WindowId window, unsigned command) override
    {
        PostMessageW(handleOf(window), WM_SYSCOMMAND, command, 0);
    }

    void framePlaced(qxui::WindowId window, const qxui::tRect& rect) override
    {
        const HWND target = handleOf(window);
        runOnWindowThread(target,
                          [target, rect]
                          {
                              SetWindowPos(target, nullptr, rect.left, rect.top, rect.width(),
                                           rect.height(), SWP_NOZORDER | SWP_NOACTIVATE);
                          });
    }

    void pressedElsewhere() override { cancelMenuKey(); }

    bool captionDoubleClick(qxui::WindowId window, int x, int y) override
    {
        // Every window's caption takes double clicks, whatever its class says.
        return isDoubleClick(handleOf(window), 1, POINT{x, y}, messageTime(), true);
    }

    void activated(qxui::WindowId window, bool active) override
    {
        const HWND target = handleOf(window);
        // The activation went elsewhere, by a press on another program's window or on the
        // desktop (which the display does not report) or by the keyboard: a press back here
        // soon after is a first press again, as it is on the platform.
        if (!active)
            forgetLastPress();
        else
            m_lastActivated = target;
        ++m_waitingOnWindowThread;
        const bool queued = runOnWindowThread(target,
                                              [this, target, active]
                                              {
                                                  // A window manager activated a window a modal
                                                  // dialog holds (Alt+Tab to it, a click): the
                                                  // dialog comes to the front with the keyboard.
                                                  if (active && modalPopupOf(target))
                                                      SetForegroundWindow(target);
                                                  else
                                                      changeActivation(target, active);
                                                  --m_waitingOnWindowThread;
                                              });
        if (!queued)
            --m_waitingOnWindowThread;
    }

    void displayChanged() override
    {
        for (const std::shared_ptr<WindowObject>& window : topLevelWindows())
            PostMessageW(window->hwnd, WM_DISPLAYCHANGE, 32, 0);
    }

    bool openMenu(qxui::WindowId window, int index, qxui::tMenuModel& menu) override
    {
        const HWND target = handleOf(window);
        if (!takesInput(target))
            return false;
        const HMENU popup =
            index < 0 ? GetSystemMenu(target, FALSE) : GetSubMenu(GetMenu(target), index);
        if (!popup)
            return false;
        if (index < 0)
            updateSystemMenu(target, popup);
        SendMessageW(target, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup),
                     MAKELONG(index < 0 ? 0 : index, index < 0 ? 1 : 0));
        menu = menuModelOf(popup);
        return true;
    }

    bool openSubMenu(qxui::WindowId window, std::uintptr_t menu, int index,
                     qxui::tMenuModel& subMenu) override
    {
        const HWND target = handleOf(window);
        const HMENU popup = reinterpret_cast<HMENU>(menu);
        if (!IsWindow(target) || !IsMenu(popup))
            return false;
        SendMessageW(target, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELONG(index, 0));
        subMenu = menuModelOf(popup);
        return true;
    }

    void menuClosed(qxui::WindowId window, unsigned commandId, bool systemMenu) override
    {
        const HWND target = handleOf(window);
        if (!commandId || !takesInput(target))
            return;
        if (systemMenu)
            PostMessageW(target, WM_SYSCOMMAND, commandId, 0);
        else
            PostMessageW(target, WM_COMMAND, commandId & 0xFFFFu, 0);
    }

    void trayInput(qxui::WindowId window, unsigned callbackMessage, unsigned id,
                   unsigned mouseMessage, int x, int y) override
    {
        setCursorPosition(POINT{x, y});
        if (callbackMessage)
            PostMessageW(handleOf(window), callbackMessage, id, mouseMessage);
    }

    void notificationAreaChanged() override
    {
        const UINT message = RegisterWindowMessageW(u"TaskbarCreated");
        for (const std::shared_ptr<WindowObject>& window : topLevelWindows())
            PostMessageW(window->hwnd, message, 0, 0);
    }

private:
    // A key's message as it stands when the display reports it (the key state then).
    struct tKeyMessage
    {
        UINT message;
        WPARAM virtualKey;
        LPARAM lParam;
    };

    void postKey(HWND window, unsigned virtualKey, unsigned scanCode, bool extended, bool down)
    {
        deliver(window, keyMessage(virtualKey, scanCode, extended, down));
    }

    static void deliver(HWND window, const tKeyMessage& key)
    {
        if (window && takesInput(window))
            PostMessageW(window, key.message, key.virtualKey, key.lParam);
    }

    static tKeyMessage keyMessage(unsigned virtualKey, unsigned scanCode, bool extended, bool down)
    {
        const bool wasDown = recordKey(virtualKey, down);
        const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
        const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        const bool system = (alt && !ctrl) || virtualKey == VK_MENU || virtualKey == VK_LMENU ||
                            virtualKey == VK_RMENU || virtualKey == VK_F10;
        const UINT message =
            down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        DWORD lParam = 1u | (DWORD(scanCode & 0xFF) << 16);
        if (extended)
            lParam |= 1u << 24;
        if (alt)
            lParam |= 1u << 29;
        if (wasDown)
            lParam |= 1u << 30;
        if (!down)
            lParam |= 1u << 31;
        return tKeyMessage{message, virtualKey, static_cast<LPARAM>(lParam)};
    }

    static POINT toScreen(HWND window, int x, int y)
    {
        POINT point{x, y};
        ClientToScreen(window, &point);
        return point;
    }

    // While a window holds the capture the mouse goes to it; point becomes its client point.
    static HWND routed(HWND window, POINT& point)
    {
        HWND target = captureWindow();
        if (!target)
            target = window;
        ScreenToClient(target, &point);
        return target;
    }

    WPARAM m_buttons = 0;
    // The window last reported active, and how many tasks queued on a window's thread by the
    // display (activations, keys after them) have not run yet.
    HWND m_lastActivated = nullptr;
    std::atomic<int> m_waitingOnWindowThread{0};
};

// Registered while the stand-in is loaded.
InputSink g_inputSink;
} // namespace
