/*
 * Implements the Win32 side of window geometry, state, title, menu, icon, cursor and mouse capture
 * on the HWND held in m_hWnd. Most methods do nothing or give an empty result while no handle is
 * set. Geometry works in outer window coordinates, and client-relative requests are converted with
 * frameDifference, the thickness of the non-client area on each side. In the normal state changes
 * go to the window itself; maximised or minimised, only the restored rectangle kept in the window
 * placement changes and the owner is sent EVENT_RESIZED.
 */
#include "qx/uia/detail/WindowImplWin32.h"

#include "qx/uia/AppModule.h"
#include "qx/uia/CursorTable.h"
#include "qx/uia/Events.h"
#include "qx/uia/Menu.h"
#include "qx/uia/Monitors.h"
#include "qx/uia/Picture.h"

#include "win/Icons.h"
#include "win/Monitors.h"
#include "win/Mouse.h"
#include "win/WindowLongs.h"
#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

#include <vector>

namespace QX::UIA::DETAIL
{
namespace
{
// How far setPosition lets a window's top-left go towards the right and bottom edges of its
// monitor's work area.
constexpr s32 kVisibleEdge = 4;
// A coordinate at or below this value marks a field of tPlacement as not given, so setPlacement
// leaves that part of the placement as it is.
constexpr s32 kNotGiven = -10000;

bool readPlacement(HWND window, WINDOWPLACEMENT& placement)
{
    placement = WINDOWPLACEMENT{};
    // GetWindowPlacement requires length to hold the structure size before the call; the rest
    // starts zeroed.
    placement.length = sizeof placement;
    return GetWindowPlacement(window, &placement) != FALSE;
}

u32 bandOf(HWND window)
{
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    // The checks run in order and the first match wins: an MDI child gets 3 whatever else is set,
    // and a tool popup gets 10 or 5 even when it is also topmost.
    if (exStyle & WS_EX_MDICHILD)
        return 3;
    if ((style & WS_POPUP) && (exStyle & WS_EX_TOOLWINDOW))
        return (exStyle & WS_EX_NOACTIVATE) ? 10 : 5;
    if (exStyle & WS_EX_TOPMOST)
        return 4;
    return 0;
}
} // namespace

WindowImplBaseWin32::WindowImplBaseWin32(WindowBase* owner) : WindowImpl(owner) {}

WindowImplBaseWin32::~WindowImplBaseWin32() = default;

void WindowImplBaseWin32::setHandle(HWND window)
{
    m_hWnd = window;
}

QX::GP::Rect WindowImplBaseWin32::frameDifference() const
{
    RECT window{};
    RECT client{};
    // Without a handle, or when either rectangle cannot be read, the result is an empty rectangle.
    if (!m_hWnd || !GetWindowRect(m_hWnd, &window) || !GetClientRect(m_hWnd, &client))
        return {};
    POINT origin{0, 0};
    ClientToScreen(m_hWnd, &origin);
    // Each side is the gap between the outer edge and the client area. Example: window left 100
    // and client origin 108 give left 8; window right 500 and client right edge 108 + 384 = 492
    // give right 8.
    return QX::GP::Rect(origin.x - window.left, origin.y - window.top,
                        window.right - (origin.x + client.right),
                        window.bottom - (origin.y + client.bottom));
}

bool WindowImplBaseWin32::updateLayeredImage(const Picture& picture)
{
    // A picture without pixels leaves the window untouched and counts as success.
    if (!picture.getPixels())
        return true;
    const s32 width = picture.getWidth();
    const s32 height = picture.getHeight();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down: the picture stays upright
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // A memory context or DIB section that cannot be made answers false and writes nothing,
    // rather than copying into a null section.
    HDC memory = CreateCompatibleDC(nullptr);
    if (!memory)
        return false;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits)
    {
        if (bitmap)
            DeleteObject(bitmap);
        DeleteDC(memory);
        return false;
    }
    HGDIOBJ previous = SelectObject(memory, bitmap);
    auto* target = static_cast<u32*>(bits);
    const u32* source = picture.getPixels();
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // UpdateLayeredWindow with AC_SRC_ALPHA needs premultiplied colour, so each channel is scaled
    // by alpha. Example: 0x80FF4020 has alpha 128, red 255*128/255 = 128, green 64*128/255 = 32,
    // blue 32*128/255 = 16, giving 0x80802010.
    for (std::size_t i = 0; i < count; ++i)
    {
        const u32 pixel = source[i];
        const u32 alpha = pixel >> 24;
        const u32 red = ((pixel >> 16) & 0xFF) * alpha / 255;
        const u32 green = ((pixel >> 8) & 0xFF) * alpha / 255;
        const u32 blue = (pixel & 0xFF) * alpha / 255;
        target[i] = (alpha << 24) | (red << 16) | (green << 8) | blue;
    }
    SIZE size{width, height};
    POINT origin{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(m_hWnd, nullptr, nullptr, &size, memory, &origin, 0, &blend, ULW_ALPHA);
    // The previous object goes back in before the context and bitmap are deleted, so the bitmap is
    // no longer selected into a context when it is destroyed.
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return true;
}

bool WindowImplBaseWin32::isVisible()
{
    return m_hWnd && IsWindowVisible(m_hWnd);
}

void WindowImplBaseWin32::setTitle(const char16_t* title)
{
    // The bare title is kept even without a handle; the modified mark is only added to the shown
    // text.
    m_strTitle = title ? title : u"";
    if (!m_hWnd)
        return;
    const std::u16string text = m_bModifiedMark ? m_strTitle + u"*" : m_strTitle;
    SetWindowTextW(m_hWnd, text.c_str());
}

void WindowImplBaseWin32::setMenuBar(const HMenuBar& bar)
{
    // Child windows cannot carry a menu bar, so nothing changes for them.
    if (!m_hWnd || (GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_CHILD))
        return;
    Point client;
    // The client size is taken before the bar is attached, so when a first bar takes room from the
    // client area, setSize below restores that client size.
    getSize(client, true);
    const HMENU previous = GetMenu(m_hWnd);
    SetMenu(m_hWnd, bar.getHandle());
    DrawMenuBar(m_hWnd);
    m_hMenu = bar.getHandle();
    // Attaching the bar that is attached already destroys nothing: it would destroy the bar
    // itself.
    if (previous && previous != bar.getHandle())
        DestroyMenu(previous);
    else if (!previous)
        setSize(client, true);
}

bool WindowImplBaseWin32::setIcon(const AppModule* module, int resourceId)
{
    AppModule* singleton = AppModule::getInstance();
    const HINSTANCE instance = singleton ? singleton->getInstanceHandle() : nullptr;
    // Both icons come from the instance of the AppModule singleton; the small one is loaded at the
    // system small-icon size, and the big one stands in when that fails.
    const HICON big = LoadIconW(instance, MAKEINTRESOURCEW(resourceId));
    if (!big)
        return false;
    const auto small = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(resourceId),
                                                     IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                     GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small ? small : big));
    return true;
}

void WindowImplBaseWin32::setCursor(HCURSOR cursor)
{
    m_hCursor = cursor;
    SetCursor(cursor);
}

void WindowImplBaseWin32::resetCursor()
{
    // Only a cursor set through setCursor is undone, back to the system arrow.
    if (!m_hCursor)
        return;
    m_hCursor = nullptr;
    SetCursor(getSystemCursor(eSystemCursor_Arrow));
}

void WindowImplBaseWin32::show(bool visible)
{
    // Showing does not activate the window.
    if (m_hWnd)
        ShowWindow(m_hWnd, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void WindowImplBaseWin32::bringToFront()
{
    // Raises the window to the top of the z-order without moving, sizing or activating it and
    // without reordering its owner.
    if (m_hWnd)
        SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void WindowImplBaseWin32::destroyWindow()
{
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}

void WindowImplBaseWin32::maximize()
{
    if (m_hWnd)
        ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
}

void WindowImplBaseWin32::minimize()
{
    if (m_hWnd)
        ShowWindow(m_hWnd, SW_MINIMIZE);
}

void WindowImplBaseWin32::restore()
{
    if (m_hWnd)
        ShowWindow(m_hWnd, SW_RESTORE);
}

bool WindowImplBaseWin32::isMaximized()
{
    return m_hWnd && IsZoomed(m_hWnd);
}

bool WindowImplBaseWin32::isMinimized()
{
    return m_hWnd && IsIconic(m_hWnd);
}

void WindowImplBaseWin32::invalidate()
{
    if (m_hWnd)
        InvalidateRect(m_hWnd, nullptr, FALSE);
}

void WindowImplBaseWin32::invalidateRect(const QX::GP::Rect& rect)
{
    if (!m_hWnd)
        return;
    const RECT area{rect.left, rect.top, rect.right, rect.bottom};
    InvalidateRect(m_hWnd, &area, FALSE);
}

void WindowImplBaseWin32::update()
{
    if (m_hWnd)
        UpdateWindow(m_hWnd);
}

void WindowImplBaseWin32::getRect(QX::GP::Rect& rect, bool client)
{
    WINDOWPLACEMENT placement;
    RECT window{};
    if (!m_hWnd || !readPlacement(m_hWnd, placement) || !GetWindowRect(m_hWnd, &window))
    {
        rect = QX::GP::Rect();
        return;
    }
    // The position comes from the placement for the current state (maximised position clamped at
    // zero, minimised position, otherwise the normal position), while the size is that of the
    // current window rectangle.
    POINT position{placement.rcNormalPosition.left, placement.rcNormalPosition.top};
    if (IsZoomed(m_hWnd))
        position = POINT{std::max<LONG>(placement.ptMaxPosition.x, 0),
                         std::max<LONG>(placement.ptMaxPosition.y, 0)};
    else if (IsIconic(m_hWnd))
        position = placement.ptMinPosition;
    if (!client)
    {
        rect = QX::GP::Rect(position.x, position.y, position.x + (window.right - window.left),
                            position.y + (window.bottom - window.top));
        return;
    }
    RECT clientRect{};
    GetClientRect(m_hWnd, &clientRect);
    const QX::GP::Rect frame = frameDifference();
    // The client rectangle starts at that position moved by the left and top frame sizes and has
    // the size of the client area.
    rect = QX::GP::Rect(position.x + frame.left, position.y + frame.top,
                        position.x + frame.left + clientRect.right,
                        position.y + frame.top + clientRect.bottom);
}

void WindowImplBaseWin32::setRect(const QX::GP::Rect& rect, bool client)
{
    if (!m_hWnd)
        return;
    QX::GP::Rect target = rect;
    // A client rectangle grows by the frame on each side into the outer rectangle the window
    // needs.
    if (client)
    {
        const QX::GP::Rect frame = frameDifference();
        target = QX::GP::Rect(rect.left - frame.left, rect.top - frame.top,
                              rect.right + frame.right, rect.bottom + frame.bottom);
    }
    if (isNormal())
    {
        WINDOWPLACEMENT placement;
        // In the normal state the normal position is the window's current rectangle, so writing it
        // moves and sizes the window; SetWindowPos is used when the placement cannot be read.
        if (readPlacement(m_hWnd, placement))
        {
            placement.rcNormalPosition = RECT{target.left, target.top, target.right, target.bottom};
            SetWindowPlacement(m_hWnd, &placement);
        }
        else
            SetWindowPos(m_hWnd, nullptr, target.left, target.top, target.getWidth(),
                         target.getHeight(), SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOZORDER);
        return;
    }
    // Maximised or minimised, only the restored rectangle changes and the owner is told of a
    // resize with state 0.
    setRestoredRect(target, false);
    u32 state = 0;
    notifyOwner(EVENT_RESIZED, &state, false);
}

void WindowImplBaseWin32::setPosition(const Point& point, bool client)
{
    if (!m_hWnd)
        return;
    Point target = point;
    if (client)
    {
        const QX::GP::Rect frame = frameDifference();
        target.x -= frame.left;
        target.y -= frame.top;
    }
    // The top-left may go no further than kVisibleEdge inside the right and bottom of the nearest
    // monitor's work area; left and top are not clamped. Example: a work area ending at x 1920
    // turns x 2000 into 1916.
    const tMonitorInfo monitor = findNearestMonitor(target);
    target.x = std::min(target.x, monitor.workArea.right - kVisibleEdge);
    target.y = std::min(target.y, monitor.workArea.bottom - kVisibleEdge);
    WINDOWPLACEMENT placement;
    if (isNormal())
    {
        if (readPlacement(m_hWnd, placement))
        {
            RECT& normal = placement.rcNormalPosition;
            normal = RECT{target.x, target.y, target.x + (normal.right - normal.left),
                          target.y + (normal.bottom - normal.top)};
            SetWindowPlacement(m_hWnd, &placement);
        }
        else
            SetWindowPos(m_hWnd, nullptr, target.x, target.y, 0, 0,
                         SWP_NOSIZE | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOZORDER);
        return;
    }
    QX::GP::Rect restored;
    // Outside the normal state the restored rectangle moves instead, keeping its size, and no
    // resize is reported.
    getRestoredRect(restored, false);
    setRestoredRect(QX::GP::Rect(target.x, target.y, target.x + restored.getWidth(),
                                 target.y + restored.getHeight()),
                    false);
}

void WindowImplBaseWin32::setSize(const Point& size, bool client)
{
    if (!m_hWnd)
        return;
    Point target = size;
    if (client)
    {
        const QX::GP::Rect frame = frameDifference();
        // A client size grows by the frame on both sides. Example: client 400 by 300 with frame
        // sides 8, 31, 8, 8 becomes 416 by 339.
        target.x += frame.left + frame.right;
        target.y += frame.top + frame.bottom;
    }
    if (isNormal())
    {
        SetWindowPos(m_hWnd, nullptr, 0, 0, target.x, target.y,
                     SWP_NOMOVE | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOZORDER);
        return;
    }
    QX::GP::Rect restored;
    getRestoredRect(restored, false);
    // Maximised or minimised, the window keeps its size and only the restored rectangle takes
    // the new one. When that has the size already nothing changed and nothing is reported: an
    // owner that sizes the window to its content on every resize would otherwise be told of a
    // resize by its own answer to one, for ever.
    if (restored.getWidth() == target.x && restored.getHeight() == target.y)
        return;
    setRestoredRect(QX::GP::Rect(restored.left, restored.top, restored.left + target.x,
                                 restored.top + target.y),
                    false);
    u32 state = 0;
    notifyOwner(EVENT_RESIZED, &state, false);
}

void WindowImplBaseWin32::getRestoredRect(QX::GP::Rect& rect, bool client)
{
    // The rectangle the window takes in the normal state, as the placement keeps it.
    WINDOWPLACEMENT placement;
    if (!m_hWnd || !readPlacement(m_hWnd, placement))
    {
        rect = QX::GP::Rect();
        return;
    }
    const RECT& normal = placement.rcNormalPosition;
    rect = QX::GP::Rect(normal.left, normal.top, normal.right, normal.bottom);
    if (client)
    {
        const QX::GP::Rect frame = frameDifference();
        // The client version shrinks the rectangle by the frame on every side, the reverse of the
        // conversion in setRestoredRect.
        rect = QX::GP::Rect(rect.left + frame.left, rect.top + frame.top, rect.right - frame.right,
                            rect.bottom - frame.bottom);
    }
}

void WindowImplBaseWin32::setRestoredRect(const QX::GP::Rect& rect, bool client)
{
    WINDOWPLACEMENT placement;
    if (!m_hWnd || !readPlacement(m_hWnd, placement))
        return;
    QX::GP::Rect target = rect;
    if (client)
    {
        const QX::GP::Rect frame = frameDifference();
        target = QX::GP::Rect(rect.left - frame.left, rect.top - frame.top,
                              rect.right + frame.right, rect.bottom + frame.bottom);
    }
    placement.rcNormalPosition = RECT{target.left, target.top, target.right, target.bottom};
    // showCmd follows visibility, so writing the placement leaves a hidden window hidden and shows
    // a visible one without activating it.
    placement.showCmd = IsWindowVisible(m_hWnd) ? SW_SHOWNA : SW_HIDE;
    SetWindowPlacement(m_hWnd, &placement);
}

void WindowImplBaseWin32::getPlacement(tPlacement& out)
{
    WINDOWPLACEMENT placement;
    if (!m_hWnd || !readPlacement(m_hWnd, placement))
        return;
    // States are numbered 0 hidden, 1 normal, 2 minimised, 3 maximised; visibility is checked
    // first, so a hidden maximised window reports 0. setPlacement maps the same numbers back.
    if (!IsWindowVisible(m_hWnd))
        out.state = 0;
    else if (IsZoomed(m_hWnd))
        out.state = 3;
    else if (IsIconic(m_hWnd))
        out.state = 2;
    else
        out.state = 1;
    const RECT& normal = placement.rcNormalPosition;
    out.x = normal.left;
    out.y = normal.top;
    // The minimised position is copied only when at least one coordinate is non-negative;
    // otherwise out.minX and out.minY keep what the caller put there.
    if (placement.ptMinPosition.x >= 0 || placement.ptMinPosition.y >= 0)
    {
        out.minX = placement.ptMinPosition.x;
        out.minY = placement.ptMinPosition.y;
    }
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE)),
                       GetMenu(m_hWnd) != nullptr,
                       static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)));
    // AdjustWindowRectEx on an empty rectangle yields the frame size, with the menu bar counted
    // when one is attached, so width and height are the client size of the normal rectangle.
    out.width = (normal.right - normal.left) - (frame.right - frame.left);
    out.height = (normal.bottom - normal.top) - (frame.bottom - frame.top);
    out.band = bandOf(m_hWnd);
    out.bandIndex = 0;
    if (out.band != 0)
    {
        // bandIndex counts the windows directly above in z-order that share the band, stopping at
        // the first that does not; band 0 always reports index 0.
        for (HWND above = GetWindow(m_hWnd, GW_HWNDPREV); above && bandOf(above) == out.band;
             above = GetWindow(above, GW_HWNDPREV))
            ++out.bandIndex;
    }
}

void WindowImplBaseWin32::setPlacement(const tPlacement& in)
{
    WINDOWPLACEMENT placement;
    if (!m_hWnd || !readPlacement(m_hWnd, placement))
        return;
    RECT& normal = placement.rcNormalPosition;
    // The position is applied only when both coordinates are given, and the current width and
    // height are kept.
    if (in.x > kNotGiven && in.y > kNotGiven)
        normal = RECT{in.x, in.y, in.x + (normal.right - normal.left),
                      in.y + (normal.bottom - normal.top)};
    if (in.width > 0 || in.height > 0)
    {
        // A given client width or height becomes an outer size through the same frame computation
        // that getPlacement subtracts; each dimension is applied on its own from the normal
        // rectangle's left or top.
        RECT frame{0, 0, in.width, in.height};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE)),
                           GetMenu(m_hWnd) != nullptr,
                           static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)));
        if (in.width > 0)
            normal.right = normal.left + (frame.right - frame.left);
        if (in.height > 0)
            normal.bottom = normal.top + (frame.bottom - frame.top);
    }
    if (in.minX > kNotGiven && in.minY > kNotGiven)
    {
        placement.ptMinPosition = POINT{in.minX, in.minY};
        // WPF_SETMINPOSITION makes SetWindowPlacement use the given minimised position.
        placement.flags |= WPF_SETMINPOSITION;
    }
    static constexpr UINT kShowByState[] = {SW_HIDE, SW_RESTORE, SW_SHOWMINIMIZED,
                                            SW_SHOWMAXIMIZED};
    // States 0 to 3 pick the show command in getPlacement's numbering; a larger state restores the
    // window.
    placement.showCmd = in.state < 4 ? kShowByState[in.state] : SW_RESTORE;
    SetWindowPlacement(m_hWnd, &placement);
}

void WindowImplBaseWin32::clientToScreen(Point& point)
{
    POINT p{point.x, point.y};
    // Without a handle or on failure the point stays unchanged.
    if (m_hWnd && ClientToScreen(m_hWnd, &p))
        point = Point(p.x, p.y);
}

void WindowImplBaseWin32::screenToClient(Point& point)
{
    POINT p{point.x, point.y};
    if (m_hWnd && ScreenToClient(m_hWnd, &p))
        point = Point(p.x, p.y);
}

void WindowImplBaseWin32::setFocus()
{
    if (m_hWnd)
        SetFocus(m_hWnd);
}

void WindowImplBaseWin32::holdMouseCapture(bool hold)
{
    // Repeating the current request does nothing; the request is recorded even without a handle.
    if (hold == m_bCaptureHeld)
        return;
    m_bCaptureHeld = hold;
    if (!m_hWnd)
        return;
    if (hold)
    {
        if (GetCapture() != m_hWnd)
            SetCapture(m_hWnd);
    }
    // A button still down keeps the capture until it goes up.
    else if (!m_bMouseCaptured && GetCapture() == m_hWnd)
    {
        // m_bReleasingCapture is raised only for the duration of ReleaseCapture, which sends the
        // capture-change message synchronously, so code run during the call can see that the
        // release comes from this object.
        m_bReleasingCapture = true;
        ReleaseCapture();
        m_bReleasingCapture = false;
    }
}

void WindowImplBaseWin32::setModified(bool modified)
{
    if (modified == m_bModifiedMark)
        return;
    m_bModifiedMark = modified;
    if (!m_hWnd)
        return;
    // With no stored title, the current window text, up to 1023 characters, becomes the base that
    // the mark is added to and removed from.
    if (m_strTitle.empty())
    {
        std::vector<char16_t> text(1024);
        const int length = GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()));
        m_strTitle.assign(text.data(), static_cast<std::size_t>(length));
    }
    const std::u16string shown = modified ? m_strTitle + u"*" : m_strTitle;
    SetWindowTextW(m_hWnd, shown.c_str());
}
} // namespace QX::UIA::DETAIL
