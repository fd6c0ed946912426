/*
 * Keeps each window's paint state (visibility, one pending update rectangle and an erase flag)
 * under that window's paintLock, and hands out device contexts that the display code draws
 * through. InvalidateRect, showWindowSurface and resizeWindowSurface grow or replace the update
 * and wake the message queues. windowNeedingPaint then picks a window to paint, and BeginPaint
 * takes and clears its update before EndPaint releases the context. A process-wide atomic counts
 * windows that are visible with an update, so message lookup can skip the scan while none are.
 * SetDIBitsToDevice copies 32-bit rows into a window's surface, clipped to the context, and
 * presents only the pixels it wrote.
 */
#include "DesktopWindow.h"
#include "DeviceContextObject.h"
#include "window/MessageQueue.h"
#include "window/WindowObject.h"
#include "window/WindowRendezvous.h"

#include "ui/DisplayBackend.h"

#include "win/Errors.h"
#include "win/Paint.h"
#include "win/Threads.h"
#include "win/WindowPosition.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

using namespace qxwin::detail;

namespace qxwin::detail
{
namespace
{
// Windows of the process that are visible with a part to repaint. A thread looking for a
// message asks for such a window each time; while there is none, which is nearly always for an
// idle program, it need not go through its windows to find that out.
std::atomic<std::size_t> g_nWindowsAwaitingPaint{0};

// Every HDC handed out and not yet released; release and lookup go through this set, so a handle
// that was never made or was already released is refused instead of dereferenced.
struct tDeviceContexts
{
    std::mutex lock;
    std::set<HDC> live;
};

tDeviceContexts& contexts()
{
    // The instance is never deleted, so it stays usable from code that runs while other statics
    // are being destroyed.
    static tDeviceContexts* instance = new tDeviceContexts;
    return *instance;
}

// Under the window's paintLock, after its visibility or update changed.
void countAwaitingPaint(WindowObject& window)
{
    // The flag changes and the count moves only on a transition, so each window adds at most one
    // to g_nWindowsAwaitingPaint however often its update changes.
    const bool awaiting = window.visible && window.hasUpdate;
    if (awaiting == window.awaitingPaint)
        return;
    window.awaitingPaint = awaiting;
    if (awaiting)
        g_nWindowsAwaitingPaint.fetch_add(1);
    else
        g_nWindowsAwaitingPaint.fetch_sub(1);
}
} // namespace

WindowObject::~WindowObject()
{
    // A window destroyed while counted would otherwise leave the count raised, and every message
    // lookup would scan windows for nothing.
    if (awaitingPaint)
        g_nWindowsAwaitingPaint.fetch_sub(1);
}

HDC makeContext(HWND window, bool paint, const RECT& clip)
{
    auto* dc = new HDC__{window, paint, clip};
    tDeviceContexts& c = contexts();
    std::lock_guard guard(c.lock);
    c.live.insert(dc);
    return dc;
}

bool releaseContext(HDC dc)
{
    tDeviceContexts& c = contexts();
    {
        std::lock_guard guard(c.lock);
        // Erasing before the delete means a second release of the same handle finds nothing and
        // returns false rather than deleting it twice.
        if (!c.live.erase(dc))
            return false;
    }
    // Deleted outside the lock; once erased, no other caller can find this handle.
    delete dc;
    return true;
}

bool isLive(HDC dc)
{
    tDeviceContexts& c = contexts();
    std::lock_guard guard(c.lock);
    return c.live.count(dc) != 0;
}
} // namespace qxwin::detail

namespace
{
qxui::WindowId idOf(HWND window)
{
    return reinterpret_cast<qxui::WindowId>(window);
}

RECT clientRect(const WindowObject& window)
{
    return window.clientRect();
}

bool isEmpty(const RECT& r)
{
    // True for zero or negative width or height, e.g. {5,5,5,9}.
    return r.left >= r.right || r.top >= r.bottom;
}

RECT intersect(const RECT& a, const RECT& b)
{
    // For example {0,0,100,50} and {80,40,200,200} give {80,40,100,50}; rectangles that do not
    // overlap give the all-zero rectangle.
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return isEmpty(r) ? RECT{} : r;
}

RECT unite(const RECT& a, const RECT& b)
{
    // Bounding box, with an empty side ignored: {0,0,10,10} and {20,5,30,15} give {0,0,30,15}.
    if (isEmpty(a))
        return b;
    if (isEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

std::shared_ptr<WindowObject> windowOrFail(HWND window)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    // Callers return FALSE or null at once, so the error code is the only sign of which handle was
    // bad.
    if (!object)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return object;
}
} // namespace

namespace qxwin::detail
{
HWND windowNeedingPaint(DWORD thread, HWND filter)
{
    // Asked each time a thread looks for a message: the list's storage is kept from call to
    // call, the windows are let go at once. A window made to await paint after the count was
    // read wakes the message queues, and the thread asks again.
    if (g_nWindowsAwaitingPaint.load() == 0)
        return nullptr;
    thread_local std::vector<std::shared_ptr<WindowObject>> windows;
    windowsOfThread(thread, windows);
    HWND found = nullptr;
    for (const std::shared_ptr<WindowObject>& window : windows)
    {
        if (filter && window->hwnd != filter)
            continue;
        // visible and hasUpdate are changed by other threads under this lock, so they are read
        // under it too.
        std::lock_guard guard(window->paintLock);
        if (window->visible && window->hasUpdate)
        {
            found = window->hwnd;
            break;
        }
    }
    windows.clear();
    return found;
}

void showWindowSurface(const std::shared_ptr<WindowObject>& window, bool show)
{
    {
        std::lock_guard guard(window->paintLock);
        // Returns with nothing changed when the state already matches, so a repeated show does not
        // create a second surface or reset the update.
        if (window->visible == show)
            return;
        window->visible = show;
        const RECT client = clientRect(*window);
        // Showing makes the whole client area the update, to be erased; a window with an empty
        // client area is left with nothing to paint.
        window->hasUpdate = show && !isEmpty(client);
        window->eraseUpdate = window->hasUpdate;
        window->update = show ? client : RECT{};
        countAwaitingPaint(*window);
        if (show)
            qxui::display().createSurface(idOf(window->hwnd), client.right, client.bottom);
        else if (qxui::DisplayBackend* display = qxui::activeDisplay())
            display->destroySurface(idOf(window->hwnd));
    }
    // Done after the lock is released, so the display sync and the woken threads can take this
    // window's paintLock themselves.
    if (show)
    {
        syncDisplayWindow(window);
        wakeMessageQueues();
    }
}

void resizeWindowSurface(const std::shared_ptr<WindowObject>& window)
{
    {
        std::lock_guard guard(window->paintLock);
        if (!window->visible)
            return;
        const RECT client = clientRect(*window);
        qxui::display().resizeSurface(idOf(window->hwnd), client.right, client.bottom);
        // A resize replaces any earlier update with the whole new client area.
        window->hasUpdate = !isEmpty(client);
        window->eraseUpdate = window->hasUpdate;
        window->update = client;
        countAwaitingPaint(*window);
    }
    wakeMessageQueues();
}
} // namespace qxwin::detail

BOOL GetClientRect(HWND window, LPRECT rect)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object || !rect)
        return FALSE;
    *rect = clientRect(*object);
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect)
{
    if (!rect)
        return FALSE;
    // The desktop has no WindowObject; its rectangle is the screen size reported by the display.
    if (window == desktopWindowHandle())
    {
        const qxui::tDesktop desktop = qxui::display().desktop();
        *rect = RECT{0, 0, desktop.screenWidth, desktop.screenHeight};
        return TRUE;
    }
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object)
        return FALSE;
    *rect = object->rect;
    if (object->isChild())
    {
        // A child's rectangle is kept in its parent's client coordinates.
        if (std::shared_ptr<WindowObject> parent = findWindow(object->parent))
        {
            // For example a child stored as {10,10,50,30} under a parent whose client origin is
            // (100,200) gives {110,210,150,230}; when the parent is not found the stored rectangle
            // is returned unchanged.
            const POINT origin = clientOrigin(*parent);
            rect->left += origin.x;
            rect->right += origin.x;
            rect->top += origin.y;
            rect->bottom += origin.y;
        }
    }
    return TRUE;
}

BOOL IsWindowVisible(HWND window)
{
    if (isRemoteWindow(window))
        return remoteWindowVisible(window) ? TRUE : FALSE;
    // Uses findWindow rather than windowOrFail, so an unknown handle gives FALSE without setting
    // the last error.
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
        return FALSE;
    std::lock_guard guard(object->paintLock);
    return object->visible ? TRUE : FALSE;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object)
        return FALSE;
    {
        std::lock_guard guard(object->paintLock);
        const RECT client = clientRect(*object);
        // A null rect means the whole client area; a given rect is first clipped to it.
        const RECT part = rect ? intersect(*rect, client) : client;
        // A hidden window or an area outside the client succeeds with nothing recorded.
        if (!object->visible || isEmpty(part))
            return TRUE;
        // A stale update left from before is dropped when hasUpdate is false; otherwise the
        // bounding box grows, e.g. {0,0,10,10} plus {20,20,30,30} gives {0,0,30,30}.
        object->update = unite(object->hasUpdate ? object->update : RECT{}, part);
        object->hasUpdate = true;
        // Erase is only ever set here, so an earlier request to erase survives a later call with
        // erase FALSE.
        if (erase)
            object->eraseUpdate = true;
        countAwaitingPaint(*object);
    }
    wakeMessageQueues();
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object)
        return FALSE;
    std::lock_guard guard(object->paintLock);
    // The update is one rectangle: validating a part of it that covers it clears it.
    if (!rect || (rect->left <= object->update.left && rect->top <= object->update.top &&
                  rect->right >= object->update.right && rect->bottom >= object->update.bottom))
    {
        object->hasUpdate = false;
        object->update = RECT{};
        countAwaitingPaint(*object);
    }
    return TRUE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object || !paint)
        return nullptr;
    RECT update{};
    bool erase = false;
    {
        // The update is taken and cleared in one locked step, so windowNeedingPaint stops
        // returning this window and an invalidation arriving after this point starts a new update.
        std::lock_guard guard(object->paintLock);
        if (object->hasUpdate)
            update = object->update;
        erase = object->hasUpdate && object->eraseUpdate;
        object->hasUpdate = false;
        object->eraseUpdate = false;
        object->update = RECT{};
        countAwaitingPaint(*object);
    }
    *paint = PAINTSTRUCT{};
    paint->rcPaint = update;
    // With no update the context's clip is empty, so drawing through it changes nothing.
    paint->hdc = makeContext(window, true, update);
    // The background is erased first when the update asks for it; fErase tells the painter
    // that the window procedure did not erase it.
    if (erase)
        paint->fErase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0)
                            ? FALSE
                            : TRUE;
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    // Only a context whose window matches is released; a second EndPaint finds it gone and returns
    // FALSE.
    if (!paint || !paint->hdc || paint->hdc->window != window)
        return FALSE;
    return releaseContext(paint->hdc) ? TRUE : FALSE;
}

HDC GetDC(HWND window)
{
    // A null window gives a context with no window and an empty clip; SetDIBitsToDevice accepts
    // such a context and draws nothing.
    if (!window)
        return makeContext(nullptr, false, RECT{});
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object)
        return nullptr;
    return makeContext(window, false, clientRect(*object));
}

int ReleaseDC(HWND window, HDC dc)
{
    // isLive is checked before the fields are read, because a released context is deleted; paint
    // contexts are refused here and must go through EndPaint.
    if (!dc || !isLive(dc) || dc->paint || dc->window != window)
        return 0;
    return releaseContext(dc) ? 1 : 0;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT colorUse)
{
    if (!dc || !isLive(dc) || !bits || !info || colorUse != DIB_RGB_COLORS)
        return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    // Only uncompressed 32-bit pixels with direct colors are drawn; a negative biHeight means
    // top-down rows.
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biBitCount != 32 ||
        header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biPlanes != 1)
        return 0;
    if (!dc->window)
        return static_cast<int>(lines); // the screen takes nothing here
    std::shared_ptr<WindowObject> object = findWindow(dc->window);
    if (!object)
        return 0;
    const long long imageWidth = header.biWidth;
    const long long imageHeight =
        header.biHeight < 0 ? -static_cast<long long>(header.biHeight) : header.biHeight;
    const bool topDown = header.biHeight < 0;
    const long long firstLine = startScan;
    const long long lineCount = std::min<long long>(lines, std::max(0LL, imageHeight - firstLine));
    const auto* pixels = static_cast<const std::uint32_t*>(bits);

    qxui::DisplayBackend& display = qxui::display();
    // The surface is held under the display's lock for the whole copy and the present.
    std::lock_guard guard(display.surfaceLock());
    qxui::Framebuffer* surface = display.surface(reinterpret_cast<qxui::WindowId>(dc->window));
    if (!surface)
        return static_cast<int>(lines);
    // Writes are limited to both the context's clip and the surface's size.
    const RECT clip = intersect(dc->clip, RECT{0, 0, surface->width(), surface->height()});
    // Source rows are counted from the image's bottom edge: destination row yDest + i shows
    // the source row that lies height - 1 - i lines above ySrc.
    RECT drawn{};
    for (long long i = 0; i < static_cast<long long>(height); ++i)
    {
        const long long dy = static_cast<long long>(yDest) + i;
        const long long fromBottom = static_cast<long long>(ySrc) + height - 1 - i;
        if (dy < clip.top || dy >= clip.bottom)
            continue;
        // Rows outside the band of lines passed in, or above the image, are skipped.
        if (fromBottom < firstLine || fromBottom >= firstLine + lineCount ||
            fromBottom >= imageHeight)
            continue;
        // Row in memory: bottom-up bits start with line firstLine; top-down bits end with it.
        const long long memoryRow =
            topDown ? (lineCount - 1 - (fromBottom - firstLine)) : (fromBottom - firstLine);
        const std::uint32_t* source = pixels + memoryRow * imageWidth;
        std::uint32_t* target = surface->row(static_cast<int>(dy));
        for (long long j = 0; j < static_cast<long long>(width); ++j)
        {
            const long long dx = static_cast<long long>(xDest) + j;
            const long long sx = static_cast<long long>(xSrc) + j;
            if (dx < clip.left || dx >= clip.right || sx < 0 || sx >= imageWidth)
                continue;
            // The top byte is forced to 0xFF, so every copied pixel is fully opaque whatever the
            // source held there.
            target[dx] = source[sx] | 0xFF000000u;
            // drawn ends as the bounding box of pixels written, so only that part is presented.
            drawn = unite(drawn, RECT{LONG(dx), LONG(dy), LONG(dx + 1), LONG(dy + 1)});
        }
    }
    if (!isEmpty(drawn))
        display.present(reinterpret_cast<qxui::WindowId>(dc->window),
                        qxui::tRect{drawn.left, drawn.top, drawn.right, drawn.bottom});
    // Returns the lines asked for, even when clipping left nothing drawn.
    return static_cast<int>(lines);
}
