/*
 * Paints a window's non-client frame into a pixel buffer and hit-tests points against it, both in
 * coordinates relative to the frame's top-left corner. boxRect and menuItemRect compute the
 * positions of the caption boxes and menu items, and both hit and paint use them, so what is drawn
 * and what is clicked stay in step. paint fills the borders and caption, draws the system-menu
 * icon, the close, maximize and minimize glyphs with their pushed state, the clipped title and the
 * menu bar. The small helpers draw lines, one-pixel outlines and a darkening blend.
 */
#include "FramePainter.h"

#include <algorithm>
#include <cstdlib>

namespace qxui::x11
{
namespace
{
constexpr int kBoxWidth = 34;
constexpr int kMenuItemPadding = 7;
constexpr int kTitlePadding = 6;
constexpr int kCornerReach = 16;

constexpr int kCaptionIconSize = 16;
constexpr std::uint32_t kActiveCaption = 0xFF2B5797;
constexpr std::uint32_t kInactiveCaption = 0xFFDDDDDD;
constexpr std::uint32_t kActiveTitle = 0xFFFFFFFF;
constexpr std::uint32_t kInactiveTitle = 0xFF6D6D6D;
constexpr std::uint32_t kOutline = 0xFF595959;
constexpr std::uint32_t kMenuBarBack = 0xFFF3F3F3;
constexpr std::uint32_t kMenuBarLine = 0xFFD4D4D4;
constexpr std::uint32_t kMenuBarOpen = 0xFFCCE4F7;
constexpr std::uint32_t kMenuText = 0xFF000000;
constexpr std::uint32_t kCloseBack = 0xFFE81123;
// Only its top byte is used, as a blend coverage of 0x40 out of 255.
constexpr std::uint32_t kBoxPushed = 0x40000000;

bool inside(const tRect& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Steps along the longer axis with integer division, e.g. (0,0) to (10,5) takes 10 steps and step
// 3 lands on (3,1); a zero-length line draws one pixel.
void line(tPixels& target, int x0, int y0, int x1, int y1, std::uint32_t colour)
{
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i)
    {
        const int x = steps ? x0 + (x1 - x0) * i / steps : x0;
        const int y = steps ? y0 + (y1 - y0) * i / steps : y0;
        target.blend(x, y, colour, 255);
    }
}

// All four edges lie inside r, one pixel thick.
void outline(tPixels& target, const tRect& r, std::uint32_t colour)
{
    target.fill(tRect{r.left, r.top, r.right, r.top + 1}, colour);
    target.fill(tRect{r.left, r.bottom - 1, r.right, r.bottom}, colour);
    target.fill(tRect{r.left, r.top, r.left + 1, r.bottom}, colour);
    target.fill(tRect{r.right - 1, r.top, r.right, r.bottom}, colour);
}

// Darkens a pushed box by blending black over it.
void darken(tPixels& target, const tRect& area, unsigned coverage)
{
    // Clipped to the target first so boxes reaching past the buffer are not blended outside it.
    const tRect r = area.intersected(tRect{0, 0, target.width, target.height});
    for (int y = r.top; y < r.bottom; ++y)
    {
        for (int x = r.left; x < r.right; ++x)
            target.blend(x, y, 0xFF000000u, coverage);
    }
}
} // namespace

FramePainter::FramePainter() : m_text(12, false), m_bold(12, true) {}

// Boxes exist only with a non-empty caption and the system menu; the close box is always the
// rightmost slot when shown.
tRect FramePainter::boxRect(const tWindowFrame& frame, eFramePart box) const
{
    const tRect& caption = frame.captionArea;
    if (caption.isEmpty())
        return tRect{};
    // The system-menu box is a square at the caption's left, as wide as the caption is high.
    if (box == eFramePart::systemMenuBox)
        return frame.systemMenu ? tRect{caption.left, caption.top, caption.left + caption.height(),
                                        caption.bottom}
                                : tRect{};
    int right = caption.right;
    const bool boxes = frame.systemMenu;
    // Each call takes the next kBoxWidth slot leftwards, so the calls must come in the order
    // close, maximize, minimize.
    auto next = [&right, &caption]()
    {
        const tRect r{right - kBoxWidth, caption.top, right, caption.bottom};
        right -= kBoxWidth;
        return r;
    };
    if (!boxes)
        return tRect{};
    const tRect close = next();
    if (box == eFramePart::closeBox)
        return close;
    // When either of minimize or maximize is on, both slots are reserved: with caption right 500,
    // close is 466 to 500, maximize 432 to 466 and minimize 398 to 432 even if maximize is off.
    if (!frame.minimizeBox && !frame.maximizeBox)
        return tRect{};
    const tRect maximize = next();
    if (box == eFramePart::maximizeBox)
        return frame.maximizeBox ? maximize : tRect{};
    const tRect minimize = next();
    if (box == eFramePart::minimizeBox)
        return frame.minimizeBox ? minimize : tRect{};
    return tRect{};
}

tRect FramePainter::menuItemRect(const tWindowFrame& frame, int index) const
{
    const tRect& bar = frame.menuBarArea;
    if (bar.isEmpty() || index < 0 || index >= int(frame.menuBar.size()))
        return tRect{};
    int x = bar.left;
    for (int i = 0; i < int(frame.menuBar.size()); ++i)
    {
        // Items sit left to right, each its measured text width plus padding on both sides, so an
        // item's rect depends on all earlier titles.
        const int width = m_text.measure(frame.menuBar[i], true) + 2 * kMenuItemPadding;
        if (i == index)
            return tRect{x, bar.top, std::min(x + width, bar.right), bar.bottom - 1};
        x += width;
    }
    return tRect{};
}

// Checks in a fixed order: outside the frame, client, caption boxes, menu bar, resize borders,
// then caption, so boxes win over the caption they lie in. *menuItem is written only for menu-bar
// results.
eFramePart FramePainter::hit(const tWindowFrame& frame, int x, int y, int* menuItem) const
{
    const int width = frame.rect.width();
    const int height = frame.rect.height();
    if (x < 0 || y < 0 || x >= width || y >= height)
        return eFramePart::none;
    if (inside(frame.client, x, y))
        return eFramePart::client;
    for (eFramePart box : {eFramePart::closeBox, eFramePart::maximizeBox, eFramePart::minimizeBox,
                           eFramePart::systemMenuBox})
    {
        if (inside(boxRect(frame, box), x, y))
            return box;
    }
    if (inside(frame.menuBarArea, x, y))
    {
        for (int i = 0; i < int(frame.menuBar.size()); ++i)
        {
            if (inside(menuItemRect(frame, i), x, y))
            {
                if (menuItem)
                    *menuItem = i;
                return eFramePart::menuBar;
            }
        }
        // A point on the bar past the last item still counts as the menu bar, with no item.
        if (menuItem)
            *menuItem = -1;
        return eFramePart::menuBar;
    }
    // Resize edges apply only to sizable windows that are not maximized.
    if (frame.sizable && !frame.maximized)
    {
        const bool left = x < frame.client.left && x < frame.captionArea.left + 1;
        // The expression reduces to x lying at or right of the client area.
        const bool right = x >= width - (width - frame.client.right);
        // With a caption, only rows above the caption count as the top edge, so the caption itself
        // stays draggable.
        const bool top =
            y < std::min(frame.client.top,
                         frame.captionArea.isEmpty() ? frame.client.top : frame.captionArea.top);
        const bool bottom = y >= frame.client.bottom;
        const bool nearLeft = x < kCornerReach;
        const bool nearRight = x >= width - kCornerReach;
        const bool nearTop = y < kCornerReach;
        const bool nearBottom = y >= height - kCornerReach;
        // Corners reach kCornerReach pixels along each edge, e.g. a point on the top border with x
        // under 16 is topLeft, not top.
        if ((top && nearLeft) || (left && nearTop))
            return eFramePart::topLeft;
        if ((top && nearRight) || (right && nearTop))
            return eFramePart::topRight;
        if ((bottom && nearLeft) || (left && nearBottom))
            return eFramePart::bottomLeft;
        if ((bottom && nearRight) || (right && nearBottom))
            return eFramePart::bottomRight;
        if (left)
            return eFramePart::left;
        if (right)
            return eFramePart::right;
        if (top)
            return eFramePart::top;
        if (bottom)
            return eFramePart::bottom;
    }
    // Reached also for sizable frames whose point is on no border.
    if (inside(frame.captionArea, x, y))
        return eFramePart::caption;
    return eFramePart::none;
}

// Fills the four bands around the client area rather than the whole buffer, so the client pixels
// are left as they are.
void FramePainter::paint(tPixels& target, const tWindowFrame& frame, const tFrameState& state) const
{
    const tRect whole{0, 0, frame.rect.width(), frame.rect.height()};
    const std::uint32_t back = state.active ? kActiveCaption : kInactiveCaption;
    const std::uint32_t title = state.active ? kActiveTitle : kInactiveTitle;
    // Everything outside the client area: the borders take the caption's colour.
    target.fill(tRect{whole.left, whole.top, whole.right, frame.client.top}, back);
    target.fill(tRect{whole.left, frame.client.bottom, whole.right, whole.bottom}, back);
    target.fill(tRect{whole.left, frame.client.top, frame.client.left, frame.client.bottom}, back);
    target.fill(tRect{frame.client.right, frame.client.top, whole.right, frame.client.bottom},
                back);
    // A maximised window's outline lies beyond the screen with its border.
    if (!frame.maximized && (frame.client.left > 0 || frame.client.top > 0))
        outline(target, whole, kOutline);

    const tRect& caption = frame.captionArea;
    if (!caption.isEmpty())
    {
        int textLeft = caption.left + kTitlePadding;
        const tRect systemBox = boxRect(frame, eFramePart::systemMenuBox);
        if (!systemBox.isEmpty())
        {
            // The window's small icon stands for the system menu; without one a small window
            // glyph.
            const int cx = (systemBox.left + systemBox.right) / 2;
            const int cy = (systemBox.top + systemBox.bottom) / 2;
            if (frame.icon && !frame.icon->empty())
            {
                // The icon is scaled to 16 pixels and centred in the system-menu box.
                const tIconImage small = iconImageAtSize(*frame.icon, kCaptionIconSize);
                const int left = cx - kCaptionIconSize / 2, top = cy - kCaptionIconSize / 2;
                for (int y = 0; y < kCaptionIconSize; ++y)
                {
                    for (int x = 0; x < kCaptionIconSize; ++x)
                    {
                        const std::uint32_t p = small.pixels[std::size_t(y) * kCaptionIconSize + x];
                        // The pixel's top byte is used as the blend coverage, and the colour is
                        // made opaque for the blend.
                        target.blend(left + x, top + y, p | 0xFF000000u, p >> 24);
                    }
                }
            }
            else
            {
                // Without an icon, draws a 12 by 11 outlined window with a 3-pixel filled bar
                // along its top.
                const tRect glyph{cx - 6, cy - 5, cx + 6, cy + 6};
                outline(target, glyph, title);
                target.fill(tRect{glyph.left, glyph.top, glyph.right, glyph.top + 3}, title);
            }
            textLeft = systemBox.right;
        }
        int textRight = caption.right - kTitlePadding;
        for (eFramePart box :
             {eFramePart::minimizeBox, eFramePart::maximizeBox, eFramePart::closeBox})
        {
            const tRect r = boxRect(frame, box);
            if (r.isEmpty())
                continue;
            // The title ends a padding short of the leftmost box shown.
            textRight = std::min(textRight, r.left - kTitlePadding);
            const bool pushed = state.pressed == box;
            // A pushed close box turns solid red; other pushed boxes are darkened by a
            // quarter-strength black blend.
            if (pushed && box == eFramePart::closeBox)
                target.fill(r, kCloseBack);
            else if (pushed)
                darken(target, r, kBoxPushed >> 24);
            const int cx = (r.left + r.right) / 2;
            const int cy = (r.top + r.bottom) / 2;
            if (box == eFramePart::closeBox)
            {
                line(target, cx - 5, cy - 5, cx + 5, cy + 5, title);
                line(target, cx - 5, cy + 5, cx + 5, cy - 5, title);
            }
            else if ((box == eFramePart::maximizeBox && frame.maximized) ||
                     (box == eFramePart::minimizeBox && frame.minimized))
            {
                // Restore.
                outline(target, tRect{cx - 5, cy - 3, cx + 4, cy + 6}, title);
                target.fill(tRect{cx - 3, cy - 5, cx + 6, cy - 4}, title);
                target.fill(tRect{cx + 5, cy - 5, cx + 6, cy + 4}, title);
            }
            else if (box == eFramePart::maximizeBox)
                outline(target, tRect{cx - 5, cy - 5, cx + 6, cy + 6}, title);
            else
                target.fill(tRect{cx - 5, cy, cx + 6, cy + 1}, title);
        }
        const int baseline = m_text.centredBaseline(caption);
        // The title is clipped between the system-menu box and the caption boxes, so a long title
        // is cut instead of running under them.
        m_text.draw(target, tRect{textLeft, caption.top, textRight, caption.bottom}, textLeft,
                    baseline, frame.title, title, false);
    }

    const tRect& bar = frame.menuBarArea;
    if (!bar.isEmpty())
    {
        target.fill(bar, kMenuBarBack);
        target.fill(tRect{bar.left, bar.bottom - 1, bar.right, bar.bottom}, kMenuBarLine);
        // Centred above the bar's bottom line.
        const int baseline =
            m_text.centredBaseline(tRect{bar.left, bar.top, bar.right, bar.bottom - 1});
        for (int i = 0; i < int(frame.menuBar.size()); ++i)
        {
            const tRect item = menuItemRect(frame, i);
            // Stops at the first item whose rect comes out empty.
            if (item.isEmpty())
                break;
            // The open menu item is highlighted before its text is drawn over it.
            if (state.openMenuItem == i)
                target.fill(item, kMenuBarOpen);
            m_text.draw(target, item, item.left + kMenuItemPadding, baseline, frame.menuBar[i],
                        kMenuText, true);
        }
    }
}
} // namespace qxui::x11
