// The frame the stand-in draws around client areas, and how a window's client area is found.
#include "MessageQueue.h"
#include "WindowObject.h"

#include "win/Errors.h"
#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

namespace qxwin::detail
{
namespace
{
// Frame sizes in pixels: the sizing border, the thin border, the caption and the menu bar, as
// added by frameInsets.
constexpr LONG kCaptionHeight = 23;
constexpr LONG kSizingBorder = 8;
constexpr LONG kThinBorder = 3;
constexpr LONG kMenuBarHeight = 20;
} // namespace

// A sizing frame takes precedence over a thin one, and the caption and menu bar add only to the
// top. For example, WS_OVERLAPPEDWINDOW (thick frame and caption) with a menu gives left, right
// and bottom 8 and top 8 + 23 + 20 = 51.
RECT frameInsets(DWORD style, DWORD exStyle, bool menu)
{
    LONG border = 0;
    if (style & WS_THICKFRAME)
        border = kSizingBorder;
    else if ((style & (WS_BORDER | WS_DLGFRAME)) || (exStyle & WS_EX_DLGMODALFRAME))
        border = kThinBorder;
    RECT insets{border, border, border, border};
    // Both caption bits are required, so WS_BORDER alone gives a thin border but no caption.
    if ((style & WS_CAPTION) == WS_CAPTION)
        insets.top += kCaptionHeight;
    if (menu)
        insets.top += kMenuBarHeight;
    return insets;
}

void recalculateClientArea(const std::shared_ptr<WindowObject>& window)
{
    // Both rectangles start as the window rectangle, and the procedure shrinks rgrc[0] to the
    // client area. If it leaves rgrc[0] alone, every inset is zero.
    NCCALCSIZE_PARAMS params{};
    params.rgrc[0] = window->rect;
    params.rgrc[1] = window->rect;
    // The procedure is called directly on the caller's thread, not through the queue, so it must
    // not be null.
    window->procedure(window->hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    const RECT& client = params.rgrc[0];
    // A procedure that pushes rgrc[0] past the window gets a zero inset, never a negative one. For
    // example, with a window left edge of 100 and a client left edge of 90, the left inset is 0.
    auto atLeastZero = [](LONG value) { return value > 0 ? value : 0; };
    window->clientInsets = RECT{atLeastZero(client.left - window->rect.left),
                                atLeastZero(client.top - window->rect.top),
                                atLeastZero(window->rect.right - client.right),
                                atLeastZero(window->rect.bottom - client.bottom)};
}

// A child's rect is in its parent's client coordinates, so the parent's client origin is added
// recursively. For example, a parent at (100, 50) with insets (8, 51) has its origin at (108,
// 101), and a child at (10, 10) without insets is at (118, 111). A child whose parent is gone
// keeps parent-relative coordinates.
POINT clientOrigin(const WindowObject& window)
{
    POINT origin{window.rect.left + window.clientInsets.left,
                 window.rect.top + window.clientInsets.top};
    if (window.isChild())
    {
        if (std::shared_ptr<WindowObject> parent = findWindow(window.parent))
        {
            const POINT parentOrigin = clientOrigin(*parent);
            origin.x += parentOrigin.x;
            origin.y += parentOrigin.y;
        }
    }
    return origin;
}
} // namespace qxwin::detail

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT insets = qxwin::detail::frameInsets(style, exStyle, menu != FALSE);
    // The client rectangle grows outward by the frame, so it becomes the window rectangle that
    // frameInsets would give the same client area.
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return TRUE;
}
