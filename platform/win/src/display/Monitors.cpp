/*
 * Answers monitor, screen and desktop queries from the display backend, reading its monitor list
 * afresh on each call. A monitor handle is the monitor's index in that list added to a fixed base,
 * so handles follow list order and the first entry is the primary. The file also supplies the
 * desktop window's fixed handle and finds top-level windows by class and title.
 */
#include "DesktopWindow.h"
#include "window/WindowObject.h"

#include "ui/DisplayBackend.h"

#include "win/Icons.h"
#include "win/Monitors.h"

namespace
{
// Monitor handles are positions in the display's list, from 0x100 on.
constexpr std::uintptr_t kFirstMonitor = 0x100;

RECT toRect(const qxui::tRect& r)
{
    return RECT{r.left, r.top, r.right, r.bottom};
}

bool overlaps(const RECT& a, const RECT& b)
{
    // Edges are half-open, so two rectangles that only touch do not overlap.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::u16string lowerAscii(std::u16string_view text)
{
    std::u16string result(text);
    for (char16_t& c : result)
    {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return result;
}
} // namespace

namespace qxwin::detail
{
HWND desktopWindowHandle()
{
    return reinterpret_cast<HWND>(std::uintptr_t{0x10});
}
} // namespace qxwin::detail

BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data)
{
    if (!proc)
        return FALSE;
    const std::vector<qxui::tMonitor> monitors = qxui::display().monitors();
    for (std::size_t i = 0; i < monitors.size(); ++i)
    {
        RECT rect = toRect(monitors[i].monitor);
        if (clip && !overlaps(rect, *clip))
            continue;
        // A callback that returns FALSE stops the enumeration, and the call then returns FALSE.
        if (!proc(reinterpret_cast<HMONITOR>(kFirstMonitor + i), dc, &rect, data))
            return FALSE;
    }
    return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info)
{
    if (!info || info->cbSize < sizeof(MONITORINFO))
        return FALSE;
    const std::vector<qxui::tMonitor> monitors = qxui::display().monitors();
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(monitor);
    // A handle below the base or past the current list, such as one from a monitor that has since
    // gone, returns FALSE.
    if (value < kFirstMonitor || value - kFirstMonitor >= monitors.size())
        return FALSE;
    const std::size_t index = value - kFirstMonitor;
    info->rcMonitor = toRect(monitors[index].monitor);
    info->rcWork = toRect(monitors[index].workArea);
    // Only the first monitor in the list is flagged as primary.
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    const std::vector<qxui::tMonitor> monitors = qxui::display().monitors();
    if (monitors.empty())
        return nullptr;
    std::size_t nearest = 0;
    long long best = -1;
    for (std::size_t i = 0; i < monitors.size(); ++i)
    {
        const qxui::tRect& r = monitors[i].monitor;
        // Uses half-open bounds; the first monitor that contains the point wins.
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return reinterpret_cast<HMONITOR>(kFirstMonitor + i);
        // Counts the distance to the nearest pixel inside the monitor. With right 1920, x 1925
        // gives dx 6, and the squared sums are compared.
        const long long dx = point.x < r.left     ? r.left - point.x
                             : point.x >= r.right ? point.x - r.right + 1
                                                  : 0;
        const long long dy = point.y < r.top       ? r.top - point.y
                             : point.y >= r.bottom ? point.y - r.bottom + 1
                                                   : 0;
        const long long distance = dx * dx + dy * dy;
        if (best < 0 || distance < best)
        {
            best = distance;
            nearest = i;
        }
    }
    // For a point on no monitor, the flag picks the primary or the nearest monitor; any other flag
    // gives null.
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return reinterpret_cast<HMONITOR>(kFirstMonitor);
    if (flags == MONITOR_DEFAULTTONEAREST)
        return reinterpret_cast<HMONITOR>(kFirstMonitor + nearest);
    return nullptr;
}

int GetSystemMetrics(int index)
{
    qxui::DisplayBackend& display = qxui::display();
    const qxui::tDesktop desktop = display.desktop();
    switch (index)
    {
    case SM_CXSCREEN:
        return desktop.screenWidth;
    case SM_CYSCREEN:
        return desktop.screenHeight;
    case SM_CXMAXIMIZED:
        return desktop.maximizedWidth;
    case SM_CYMAXIMIZED:
        return desktop.maximizedHeight;
    case SM_CMONITORS:
        return static_cast<int>(display.monitors().size());
    case SM_CXICON:
    case SM_CYICON:
        // Icon sizes are fixed at 32 and, for small icons, 16.
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        // Any index not listed here returns 0.
        return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* param, UINT winIni)
{
    // Only the work area is answered; a backend without a work area makes the call fail.
    if (action != SPI_GETWORKAREA || !param)
        return FALSE;
    const qxui::tDesktop desktop = qxui::display().desktop();
    if (!desktop.workArea)
        return FALSE;
    *static_cast<RECT*>(param) = toRect(*desktop.workArea);
    return TRUE;
}

UINT_PTR SHAppBarMessage(DWORD message, PAPPBARDATA data)
{
    if (message != ABM_GETTASKBARPOS || !data)
        return FALSE;
    const qxui::tDesktop desktop = qxui::display().desktop();
    if (!desktop.taskbar)
        return FALSE;
    data->rc = toRect(*desktop.taskbar);
    return TRUE;
}

HWND GetDesktopWindow()
{
    return qxwin::detail::desktopWindowHandle();
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    // The class name is compared ignoring ASCII case, while the title must match exactly.
    // Message-only windows are skipped, and the first match in topLevelWindows order is returned.
    const std::u16string wantedClass = className ? lowerAscii(className) : std::u16string();
    for (const auto& window : qxwin::detail::topLevelWindows())
    {
        if (window->isMessageOnly())
            continue;
        if (className && lowerAscii(window->className) != wantedClass)
            continue;
        if (windowName && window->name != windowName)
            continue;
        return window->hwnd;
    }
    return nullptr;
}
