#include "SettingsPanel.h"

#include "win/Libraries.h"
#include "win/Menus.h"
#include "win/Messages.h"
#include "win/Monitors.h"
#include "win/Paint.h"
#include "win/Threads.h"
#include "win/Timers.h"
#include "win/WindowLongs.h"
#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

namespace asiohost
{
namespace
{
const char16_t kClassName[] = u"asiohost";
const char16_t kWindowTitle[] = u"asiohost";
constexpr UINT_PTR kPollTimer = 1;
constexpr int kHostWidth = 640;
constexpr int kHostHeight = 480;
} // namespace

SettingsPanel::~SettingsPanel()
{
    if (m_hostWindow && IsWindow(m_hostWindow))
        DestroyWindow(m_hostWindow);
}

bool SettingsPanel::createHostWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &SettingsPanel::windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    // A second session in the process finds the class already there.
    RegisterClassW(&windowClass);
    // The hidden window stands in the middle of the work area (the screen where the display
    // names none), so the dialog centred on it comes up in the middle of the screen.
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
        work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (work.right > work.left && work.bottom > work.top)
    {
        x = work.left + (work.right - work.left - kHostWidth) / 2;
        y = work.top + (work.bottom - work.top - kHostHeight) / 2;
    }
    m_hostWindow =
        CreateWindowExW(0, kClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, x, y, kHostWidth,
                        kHostHeight, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!m_hostWindow)
        return false;
    SetWindowLongPtrW(m_hostWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
}

SettingsPanel::tResult SettingsPanel::run(IASIO* driver, unsigned intervalMs,
                                          std::function<bool()> poll)
{
    m_poll = std::move(poll);
    m_closing = false;
    m_closeSent = false;
    m_intervalMs = intervalMs;
    SetTimer(m_hostWindow, kPollTimer, intervalMs, nullptr);
    tResult result;
    result.error = driver->controlPanel();
    KillTimer(m_hostWindow, kPollTimer);
    result.closedByHost = m_closeSent;
    m_poll = nullptr;
    return result;
}

HWND SettingsPanel::findDialog() const
{
    struct tSearch
    {
        HWND owner;
        HWND found;
    } search{m_hostWindow, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data)
        {
            auto* s = reinterpret_cast<tSearch*>(data);
            if (GetWindow(window, GW_OWNER) != s->owner || !IsWindowVisible(window))
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void SettingsPanel::onTimer()
{
    if (!m_closing && m_poll && !m_poll())
        m_closing = true;
    // Counted again from now: a poll that took the whole interval would find the timer due at
    // once and, as the first timer of the thread, keep the dialog's own timers from running.
    SetTimer(m_hostWindow, kPollTimer, m_intervalMs, nullptr);
    if (!m_closing || m_closeSent)
        return;
    // The dialog may not show yet: the next tick tries again.
    if (const HWND dialog = findDialog())
    {
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        m_closeSent = true;
    }
}

LRESULT CALLBACK SettingsPanel::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    if (message == WM_TIMER && wParam == kPollTimer)
    {
        if (auto* panel =
                reinterpret_cast<SettingsPanel*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            panel->onTimer();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
} // namespace asiohost
