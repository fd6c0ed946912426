// Brushes and fills, memory device contexts with 32-bit DIB sections, and layered windows.
#include "DeviceContextObject.h"
#include "window/WindowObject.h"

#include "ui/DisplayBackend.h"

#include "win/Errors.h"
#include "win/Gdi.h"
#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// Keeps brushes and bitmaps as heap objects whose addresses serve as their handles. They are
// listed in one locked registry, which every function checks before trusting a handle. A memory
// context from CreateCompatibleDC takes a 32-bit bitmap from CreateDIBSection through
// SelectObject. FillRect then writes either into that bitmap's pixels or, for a window context,
// into the window's display surface, which it clips and presents. UpdateLayeredWindow copies a
// memory context's selected bitmap onto a layered window's surface after any move or resize. Two
// one-shot flags let a caller make the next CreateDIBSection or CreateCompatibleDC fail.
struct HBRUSH__
{
    // Stored as a COLORREF with the high byte cleared by CreateSolidBrush; pixelOf turns it into a
    // pixel when filling.
    COLORREF colour = 0;
    // True only for brushes made by GetSysColorBrush; DeleteObject reports success for these but
    // keeps them alive.
    bool system = false;
};

struct HBITMAP__
{
    int width = 0;
    int height = 0;
    // True when biHeight was positive, meaning pixel row 0 is the bottom line. Readers map a y to
    // height - 1 - y, so with height 4, y 0 lands in row 3.
    bool bottomUp = true;
    // Holds width * height pixels in 0xAARRGGBB form. CreateDIBSection hands out data(), and
    // nothing here resizes the vector after creation, so that pointer stays valid until
    // DeleteObject.
    std::vector<std::uint32_t> pixels;
};

using namespace qxwin::detail;

namespace
{
// Registry of live brush and bitmap handles. Lookups go through these sets under the lock, so an
// unknown pointer is rejected instead of dereferenced.
struct tObjects
{
    std::mutex lock;
    std::set<HBRUSH> brushes;
    std::set<HBITMAP> bitmaps;
    // One shared brush per system colour index, made on first request and reused after that.
    std::map<int, HBRUSH> systemBrushes;
};

tObjects& objects()
{
    // Allocated once and never deleted, so the registry stays usable for as long as the process
    // runs.
    static tObjects* instance = new tObjects;
    return *instance;
}

// One-shot failure flags. The guarded call clears its flag with exchange(false) as it reads it, so
// exactly one call fails for each time the flag is set.
std::atomic<bool> g_failNextDibSection{false};
std::atomic<bool> g_failNextMemoryContext{false};

bool isBrush(HBRUSH brush)
{
    tObjects& o = objects();
    std::lock_guard guard(o.lock);
    return o.brushes.count(brush) != 0;
}

bool isBitmap(HBITMAP bitmap)
{
    tObjects& o = objects();
    std::lock_guard guard(o.lock);
    return o.bitmaps.count(bitmap) != 0;
}

// COLORREF keeps red in the low byte; this moves red up to bits 16-23 and forces alpha opaque. For
// example, RGB(255, 128, 0) becomes 0xFFFF8000.
std::uint32_t pixelOf(COLORREF colour)
{
    return 0xFF000000u | (std::uint32_t(GetRValue(colour)) << 16) |
           (std::uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
}

qxui::WindowId idOf(HWND window)
{
    return reinterpret_cast<qxui::WindowId>(window);
}
} // namespace

DWORD GetSysColor(int index)
{
    switch (index)
    {
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
        return RGB(0, 0, 0);
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    default:
        return RGB(192, 192, 192);
    }
}

HBRUSH GetSysColorBrush(int index)
{
    tObjects& o = objects();
    std::lock_guard guard(o.lock);
    HBRUSH& brush = o.systemBrushes[index];
    if (!brush)
    {
        // Marked as a system brush so DeleteObject leaves it alive, and every later call with this
        // index returns the same handle.
        brush = new HBRUSH__{GetSysColor(index), true};
        o.brushes.insert(brush);
    }
    return brush;
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    // The high byte is masked off so that only red, green and blue reach pixelOf.
    auto* brush = new HBRUSH__{colour & 0x00FFFFFFu, false};
    tObjects& o = objects();
    std::lock_guard guard(o.lock);
    o.brushes.insert(brush);
    return brush;
}

BOOL DeleteObject(HGDIOBJ object)
{
    tObjects& o = objects();
    std::lock_guard guard(o.lock);
    // The handle's kind is unknown, so set membership decides it, brushes first. A handle found in
    // neither set returns FALSE and nothing is freed.
    auto* brush = static_cast<HBRUSH>(object);
    if (o.brushes.count(brush))
    {
        if (brush->system)
            return TRUE;
        o.brushes.erase(brush);
        delete brush;
        return TRUE;
    }
    auto* bitmap = static_cast<HBITMAP>(object);
    if (o.bitmaps.erase(bitmap))
    {
        delete bitmap;
        return TRUE;
    }
    return FALSE;
}

int GetClipBox(HDC dc, LPRECT rect)
{
    if (!dc || !rect || !isLive(dc))
        return 0;
    *rect = dc->clip;
    // A memory context with a live bitmap reports the bitmap's bounds instead of its clip, so a
    // 100x50 bitmap gives {0, 0, 100, 50}.
    if (dc->memory && dc->selected && isBitmap(dc->selected))
        *rect = RECT{0, 0, dc->selected->width, dc->selected->height};
    // An empty or inverted box counts as NULLREGION; any other box is one rectangle.
    return rect->left >= rect->right || rect->top >= rect->bottom ? NULLREGION : SIMPLEREGION;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    if (!dc || !rect || !isLive(dc) || !isBrush(brush))
        return 0;
    const std::uint32_t colour = pixelOf(brush->colour);
    if (dc->memory)
    {
        HBITMAP bitmap = dc->selected;
        if (!bitmap || !isBitmap(bitmap))
            return 0;
        // Rows and columns are clipped to the bitmap, so a rectangle from x -10 to 5 fills only
        // columns 0 to 4.
        for (LONG y = std::max<LONG>(rect->top, 0);
             y < std::min<LONG>(rect->bottom, bitmap->height); ++y)
        {
            const int row = bitmap->bottomUp ? bitmap->height - 1 - y : y;
            for (LONG x = std::max<LONG>(rect->left, 0);
                 x < std::min<LONG>(rect->right, bitmap->width); ++x)
                bitmap->pixels[std::size_t(row) * bitmap->width + x] = colour;
        }
        return 1;
    }
    // A window context with no window, or a window without a surface, reports success without
    // drawing anything.
    if (!dc->window)
        return 1;
    qxui::DisplayBackend& display = qxui::display();
    std::lock_guard guard(display.surfaceLock());
    qxui::Framebuffer* surface = display.surface(idOf(dc->window));
    if (!surface)
        return 1;
    // Intersects the rectangle, the context's clip and the surface bounds; if the result is empty,
    // nothing is drawn or presented.
    const LONG left = std::max({rect->left, dc->clip.left, LONG(0)});
    const LONG top = std::max({rect->top, dc->clip.top, LONG(0)});
    const LONG right = std::min({rect->right, dc->clip.right, LONG(surface->width())});
    const LONG bottom = std::min({rect->bottom, dc->clip.bottom, LONG(surface->height())});
    if (left >= right || top >= bottom)
        return 1;
    for (LONG y = top; y < bottom; ++y)
    {
        std::uint32_t* row = surface->row(y);
        std::fill(row + left, row + right, colour);
    }
    // Presents only the filled rectangle, not the whole surface.
    display.present(idOf(dc->window), qxui::tRect{left, top, right, bottom});
    return 1;
}

HDC CreateCompatibleDC(HDC dc)
{
    if (g_failNextMemoryContext.exchange(false))
        return nullptr;
    // Makes a windowless context with an empty clip; the given context is not consulted. The new
    // context draws nothing until SelectObject gives it a bitmap.
    HDC memory = makeContext(nullptr, false, RECT{});
    memory->memory = true;
    return memory;
}

BOOL DeleteDC(HDC dc)
{
    if (!dc || !isLive(dc) || !dc->memory)
        return FALSE;
    return releaseContext(dc) ? TRUE : FALSE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (!dc || !isLive(dc) || !dc->memory)
        return nullptr;
    auto* bitmap = static_cast<HBITMAP>(object);
    // Only registered bitmaps can be selected. Brushes and unknown handles return null and leave
    // the current selection unchanged.
    if (!isBitmap(bitmap))
        return nullptr;
    HBITMAP previous = dc->selected;
    dc->selected = bitmap;
    // The context's own empty bitmap stands for "none selected before".
    static HBITMAP__ stock;
    return previous ? static_cast<HGDIOBJ>(previous) : static_cast<HGDIOBJ>(&stock);
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset)
{
    // Cleared first, so every failure path below leaves the caller's pointer null.
    if (bits)
        *bits = nullptr;
    if (g_failNextDibSection.exchange(false))
        return nullptr;
    if (!info || usage != DIB_RGB_COLORS || section)
        return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    // A negative biHeight means top-down rows. The magnitude is taken in long long so that
    // negating the most negative LONG cannot overflow.
    const long long height =
        header.biHeight < 0 ? -static_cast<long long>(header.biHeight) : header.biHeight;
    // Also caps the pixel count at 1 << 26: 8192 x 8192 passes, while 8192 x 8193 returns null.
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biBitCount != 32 ||
        header.biCompression != BI_RGB || header.biPlanes != 1 || header.biWidth <= 0 ||
        height <= 0 || header.biWidth * height > (1LL << 26))
        return nullptr;
    auto* bitmap = new HBITMAP__;
    bitmap->width = header.biWidth;
    bitmap->height = static_cast<int>(height);
    bitmap->bottomUp = header.biHeight > 0;
    bitmap->pixels.assign(std::size_t(bitmap->width) * bitmap->height, 0);
    {
        tObjects& o = objects();
        std::lock_guard guard(o.lock);
        o.bitmaps.insert(bitmap);
    }
    if (bits)
        *bits = bitmap->pixels.data();
    return bitmap;
}

BOOL UpdateLayeredWindow(HWND window, HDC destination, POINT* position, SIZE* size, HDC source,
                         POINT* sourcePoint, COLORREF colourKey, BLENDFUNCTION* blend, DWORD flags)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    // A known window without WS_EX_LAYERED gets ERROR_INVALID_PARAMETER; an unknown handle gets
    // ERROR_INVALID_WINDOW_HANDLE.
    if (!object || !(object->exStyle & WS_EX_LAYERED))
    {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!source || !isLive(source) || !source->memory || !source->selected ||
        !isBitmap(source->selected))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The position and size go through SetWindowPos; a missing one adds SWP_NOMOVE or SWP_NOSIZE,
    // so that part of the window is left as it is.
    if (position || size)
    {
        UINT move = SWP_NOZORDER | SWP_NOACTIVATE;
        if (!position)
            move |= SWP_NOMOVE;
        if (!size)
            move |= SWP_NOSIZE;
        SetWindowPos(window, nullptr, position ? position->x : 0, position ? position->y : 0,
                     size ? size->cx : 0, size ? size->cy : 0, move);
    }
    HBITMAP bitmap = source->selected;
    const int fromX = sourcePoint ? sourcePoint->x : 0;
    const int fromY = sourcePoint ? sourcePoint->y : 0;
    const bool perPixel = (flags & ULW_ALPHA) && blend && (blend->AlphaFormat & AC_SRC_ALPHA);
    qxui::DisplayBackend& display = qxui::display();
    std::lock_guard guard(display.surfaceLock());
    qxui::Framebuffer* surface = display.surface(idOf(window));
    if (!surface)
        return TRUE; // a hidden window keeps nothing
    // Fills the whole surface from the bitmap, starting at sourcePoint. Surface pixels whose
    // source lies outside the bitmap keep their old value.
    for (int y = 0; y < surface->height(); ++y)
    {
        const int sy = fromY + y;
        if (sy < 0 || sy >= bitmap->height)
            continue;
        const int row = bitmap->bottomUp ? bitmap->height - 1 - sy : sy;
        for (int x = 0; x < surface->width(); ++x)
        {
            const int sx = fromX + x;
            if (sx < 0 || sx >= bitmap->width)
                continue;
            const std::uint32_t pixel = bitmap->pixels[std::size_t(row) * bitmap->width + sx];
            // Without per-pixel alpha, the source alpha is replaced by opaque: 0x00112233 is
            // written as 0xFF112233.
            surface->setPixel(x, y, perPixel ? pixel : (pixel | 0xFF000000u));
        }
    }
    display.present(idOf(window), surface->bounds());
    return TRUE;
}

namespace qxwin
{
// Makes the next CreateDIBSection return null.
void failNextDibSection()
{
    g_failNextDibSection = true;
}

// Makes the next CreateCompatibleDC return null.
void failNextMemoryContext()
{
    g_failNextMemoryContext = true;
}
} // namespace qxwin
