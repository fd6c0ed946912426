/*
 * Keeps one process-wide list of monitor rectangles and work areas, filled on demand and queried
 * by point. enumerateMonitors asks Windows for every display through addMonitor, which also grows
 * a shared bounding box. It then sorts the list along the axis detectStackedVertically chooses.
 * When Windows reports no display, a single entry is built from screen metrics and a work area
 * derived from the taskbar. buildMonitorList and clearMonitorList guard the list with the built
 * flag, and the lookups re-enumerate by themselves when the list is empty.
 */
#include "qx/uia/Monitors.h"

#include "win/Monitors.h"

#include <algorithm>

namespace QX::UIA
{
namespace
{
// Shared by every function here; list order after enumeration follows the stacking axis.
struct tMonitorState
{
    std::vector<tMonitorInfo> list;
    QX::GP::Rect boundingBox;
    bool built = false;
    bool stackedVertically = false;
};

tMonitorState g_monitors;

QX::GP::Rect toRect(const RECT& r)
{
    return QX::GP::Rect(r.left, r.top, r.right, r.bottom);
}

// Enumeration callback: a monitor whose info cannot be read is skipped, and returning TRUE keeps
// the enumeration going.
BOOL CALLBACK addMonitor(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info))
        return TRUE;
    tMonitorInfo entry;
    entry.monitor = toRect(info.rcMonitor);
    entry.workArea = toRect(info.rcWork);
    entry.valid = true;
    g_monitors.list.push_back(entry);
    // The box only grows from the rectangle enumerateMonitors sets before enumerating, so it
    // always covers that starting rectangle too.
    QX::GP::Rect& box = g_monitors.boundingBox;
    box.left = std::min(box.left, entry.monitor.left);
    box.top = std::min(box.top, entry.monitor.top);
    box.right = std::max(box.right, entry.monitor.right);
    box.bottom = std::max(box.bottom, entry.monitor.bottom);
    return TRUE;
}

// Stacked as soon as one monitor's horizontal span holds the horizontal centre of the one
// enumerated before it.
bool detectStackedVertically(const std::vector<tMonitorInfo>& list)
{
    // Uses enumeration order, so it must run before the list is sorted. For example,
    // (0,0,1920,1080) then (0,1080,1920,2160) gives centre 960 inside 0..1920, which means
    // stacked; (0,0,1920,1080) then (1920,0,3840,1080) puts 960 outside 1920..3840, which means
    // side by side.
    for (std::size_t i = 1; i < list.size(); ++i)
    {
        const QX::GP::Rect& before = list[i - 1].monitor;
        const QX::GP::Rect& current = list[i].monitor;
        const s32 centre = before.left + (before.right - before.left) / 2;
        if (current.left <= centre && centre <= current.right)
            return true;
    }
    return false;
}

// The work area of the desktop when no monitor is listed: the desktop reduced by the taskbar.
QX::GP::Rect fallbackWorkArea(const QX::GP::Rect& desktop)
{
    QX::GP::Rect work = desktop;
    RECT taskbar{};
    bool haveTaskbar = false;
    if (HWND tray = FindWindowW(u"Shell_TrayWnd", nullptr))
        haveTaskbar = GetWindowRect(tray, &taskbar) != FALSE;
    if (!haveTaskbar)
    {
        APPBARDATA appBar{};
        appBar.cbSize = sizeof appBar;
        if (SHAppBarMessage(ABM_GETTASKBARPOS, &appBar))
        {
            taskbar = appBar.rc;
            haveTaskbar = true;
        }
    }
    if (!haveTaskbar)
    {
        RECT area{};
        if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
            return toRect(area);
        // Last resort when neither a taskbar rectangle nor the system work area can be had: the
        // maximized window size, reduced by 8 on each axis.
        return QX::GP::Rect(0, 0, GetSystemMetrics(SM_CXMAXIMIZED) - 8,
                            GetSystemMetrics(SM_CYMAXIMIZED) - 8);
    }
    const QX::GP::Rect t = toRect(taskbar);
    if (t.top < 0 && t.bottom > desktop.bottom)
    {
        // A taskbar taller than the desktop stands at its left or right edge.
        if (t.left < desktop.left)
            work.left = t.right;
        else if (t.right > desktop.right)
            work.right = t.left;
    }
    else if (t.left < 0 && t.right > desktop.right)
    {
        // A taskbar wider than the desktop stands at its top or bottom edge.
        if (t.top < desktop.top)
            work.top = t.bottom;
        else if (t.bottom > desktop.bottom)
            work.bottom = t.top;
    }
    else
    {
        // A taskbar that lies inside the desktop: the desktop keeps the larger part beside it,
        // so the work area always lies inside the desktop.
        const s32 above = std::clamp(t.top, desktop.top, desktop.bottom) - desktop.top;
        // Example: desktop (0,0,1920,1080) with taskbar (0,1040,1920,1080) gives above 1040 and
        // below 0, so the wide bar sets work.bottom to 1040; a bar at (0,0,1920,40) gives below
        // 1040 and so sets work.top to 40.
        const s32 below = desktop.bottom - std::clamp(t.bottom, desktop.top, desktop.bottom);
        const s32 left = std::clamp(t.left, desktop.left, desktop.right) - desktop.left;
        const s32 right = desktop.right - std::clamp(t.right, desktop.left, desktop.right);
        if (t.getWidth() >= t.getHeight())
        {
            if (below >= above)
                work.top = desktop.bottom - below;
            else
                work.bottom = desktop.top + above;
        }
        else if (right >= left)
            work.left = desktop.right - right;
        else
            work.right = desktop.left + left;
    }
    return work;
}
} // namespace

bool buildMonitorList()
{
    // The flag is set before enumerating, so a failed enumeration is not retried here until
    // clearMonitorList resets it.
    if (!g_monitors.built)
    {
        g_monitors.built = true;
        enumerateMonitors();
    }
    return !g_monitors.list.empty();
}

void clearMonitorList()
{
    if (!g_monitors.built)
        return;
    // Leaves the bounding box and the stacking flag holding the values from the last enumeration.
    g_monitors.built = false;
    g_monitors.list.clear();
}

void enumerateMonitors()
{
    g_monitors.list.clear();
    g_monitors.boundingBox = QX::GP::Rect(0, 0, 1, 1);
    HDC screen = GetDC(nullptr);
    EnumDisplayMonitors(screen, nullptr, &addMonitor, 0);
    ReleaseDC(nullptr, screen);
    // stable_sort keeps the enumeration order of monitors sharing the same top or left edge.
    if (!g_monitors.list.empty())
    {
        g_monitors.stackedVertically = detectStackedVertically(g_monitors.list);
        const bool stacked = g_monitors.stackedVertically;
        std::stable_sort(g_monitors.list.begin(), g_monitors.list.end(),
                         [stacked](const tMonitorInfo& a, const tMonitorInfo& b) {
                             return stacked ? a.monitor.top < b.monitor.top
                                            : a.monitor.left < b.monitor.left;
                         });
        return;
    }
    // Nothing was enumerated: one entry covering the primary screen size, with the desktop
    // window's rectangle used for the work area when it can be read.
    tMonitorInfo entry;
    entry.monitor =
        QX::GP::Rect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    RECT desktopRect{};
    const QX::GP::Rect desktop =
        GetWindowRect(GetDesktopWindow(), &desktopRect) ? toRect(desktopRect) : entry.monitor;
    entry.workArea = fallbackWorkArea(desktop);
    entry.valid = true;
    g_monitors.list.push_back(entry);
    g_monitors.boundingBox = entry.monitor;
}

tMonitorInfo findMonitorAt(const Point& point)
{
    // enumerateMonitors leaves at least one entry, so the loop below always has something to scan.
    if (g_monitors.list.empty())
        enumerateMonitors();
    for (const tMonitorInfo& info : g_monitors.list)
    {
        const QX::GP::Rect& r = info.monitor;
        // Right and bottom edges are exclusive here, so a point on the shared edge of two monitors
        // belongs to the later one. Empty rectangles never match.
        if (!r.isEmpty() && point.x >= r.left && point.x < r.right && point.y >= r.top &&
            point.y < r.bottom)
            return info;
    }
    // A value-initialised entry, which findNearestMonitor tells apart through its valid flag.
    return tMonitorInfo{};
}

tMonitorInfo findNearestMonitor(const Point& point)
{
    const tMonitorInfo containing = findMonitorAt(point);
    if (containing.valid)
        return containing;
    const std::vector<tMonitorInfo>& list = g_monitors.list;
    if (list.empty())
        return tMonitorInfo{};
    const bool stacked = g_monitors.stackedVertically;
    for (const tMonitorInfo& info : list)
    {
        // Unlike findMonitorAt, both edges count, and only the stacking axis is tested.
        const bool inSpan = stacked ? info.monitor.top <= point.y && point.y <= info.monitor.bottom
                                    : info.monitor.left <= point.x && point.x <= info.monitor.right;
        if (inSpan)
            return info;
    }
    const s32 coordinate = stacked ? point.y : point.x;
    const s32 lastEdge = stacked ? list.back().workArea.bottom : list.back().workArea.right;
    const s32 firstEdge = stacked ? list.front().workArea.top : list.front().workArea.left;
    // Example: side-by-side work areas spanning 0..1920 and 1920..3840. A point at x=5000 lies
    // beyond 3840, so the last monitor is chosen; x=-100 falls through to the first.
    if (coordinate > lastEdge && coordinate >= firstEdge)
        return list.back();
    return list.front();
}

QX::GP::Rect getWorkArea()
{
    RECT area{};
    // The result is not checked: if the call fails, the zeroed RECT gives an empty rectangle at
    // the origin.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return toRect(area);
}

const std::vector<tMonitorInfo>& getMonitorList()
{
    return g_monitors.list;
}

bool isMonitorListBuilt()
{
    return g_monitors.built;
}

bool areMonitorsStackedVertically()
{
    return g_monitors.stackedVertically;
}

const QX::GP::Rect& getMonitorBoundingBox()
{
    return g_monitors.boundingBox;
}
} // namespace QX::UIA
