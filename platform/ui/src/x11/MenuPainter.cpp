/*
 * Lays out a popup menu once and then paints it and hit-tests it from that layout. The constructor
 * measures every item, picks one column width that all columns share, and stores each item's
 * rectangle at the item's index. itemAt and paint walk those rectangles in step with the items.
 * Both the painter and the item vector are held by reference, so they must outlive the layout, and
 * the vector must keep the size it had when the layout was built.
 */
#include "MenuPainter.h"

#include <algorithm>

namespace qxui::x11
{
namespace
{
constexpr int kItemHeight = 22;
constexpr int kSeparatorHeight = 9;
constexpr int kBorder = 1;
constexpr int kCheckColumn = 26;
constexpr int kKeyGap = 28;
constexpr int kArrowColumn = 20;

constexpr std::uint32_t kBack = 0xFFF9F9F9;
constexpr std::uint32_t kFrame = 0xFFA0A0A0;
constexpr std::uint32_t kHover = 0xFFCCE4F7;
constexpr std::uint32_t kText = 0xFF000000;
constexpr std::uint32_t kGreyText = 0xFF9A9A9A;
constexpr std::uint32_t kSeparator = 0xFFD7D7D7;

// The text before the first tab, or all of it when there is none.
std::u16string_view label(const tMenuEntry& item)
{
    const std::u16string_view text(item.text);
    return text.substr(0, text.find(u'\t'));
}

// The default item's label stands out in bold.
const FrameText& labelFont(const FramePainter& painter, const tMenuEntry& item)
{
    return item.isDefault ? painter.boldText() : painter.text();
}

// The text after the first tab, or empty when there is none.
std::u16string_view keyName(const tMenuEntry& item)
{
    const std::u16string_view text(item.text);
    const std::size_t tab = text.find(u'\t');
    return tab == std::u16string_view::npos ? std::u16string_view() : text.substr(tab + 1);
}
} // namespace

MenuLayout::MenuLayout(const FramePainter& painter, const std::vector<tMenuEntry>& items)
    : m_painter(painter), m_items(items)
{
    // Columns: a column break starts a new one; each column is as wide as its widest item.
    int labelWidth = 0, keyWidth = 0;
    for (const tMenuEntry& item : items)
    {
        const FrameText& font = labelFont(painter, item);
        labelWidth = std::max(labelWidth, font.measure(label(item), true));
        keyWidth = std::max(keyWidth, painter.text().measure(keyName(item), false));
    }
    // With a widest label of 80 and a widest key of 40: 26 + 80 + 28 + 40 + 20 = 194; with no
    // keys: 26 + 80 + 20 = 126.
    const int columnWidth =
        kCheckColumn + labelWidth + (keyWidth ? kKeyGap + keyWidth : 0) + kArrowColumn;
    // Set even when no item has a key; paint only uses it for items that do.
    m_keyColumn = kCheckColumn + labelWidth + kKeyGap;
    int x = kBorder, y = kBorder, bottom = kBorder;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        // A column break on the first item is ignored, since there is no column before it to
        // leave.
        if (items[i].columnBreak && i > 0)
        {
            x += columnWidth;
            y = kBorder;
        }
        const int height = items[i].separator ? kSeparatorHeight : kItemHeight;
        m_rects.push_back(tRect{x, y, x + columnWidth, y + height});
        y += height;
        // bottom follows the tallest column, which sets the menu's height.
        bottom = std::max(bottom, y);
    }
    // Two columns of width 126 end with x at 1 + 126 = 127, so the width is 127 + 126 + 1 = 254.
    m_width = x + columnWidth + kBorder;
    m_height = bottom + kBorder;
}

int MenuLayout::itemAt(int x, int y) const
{
    for (std::size_t i = 0; i < m_rects.size(); ++i)
    {
        const tRect& r = m_rects[i];
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return m_items[i].separator ? -1 : int(i);
    }
    return -1;
}

void MenuLayout::paint(tPixels& target, int hovered) const
{
    // The whole menu is filled with the frame colour and then with the background inset by
    // kBorder, which leaves a one-pixel outline.
    target.fill(tRect{0, 0, m_width, m_height}, kFrame);
    target.fill(tRect{kBorder, kBorder, m_width - kBorder, m_height - kBorder}, kBack);
    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        const tMenuEntry& item = m_items[i];
        const tRect& r = m_rects[i];
        if (item.separator)
        {
            // A one-pixel line across the middle of the separator, from the check column to 4
            // pixels short of the right edge.
            const int middle = (r.top + r.bottom) / 2;
            target.fill(tRect{r.left + kCheckColumn, middle, r.right - 4, middle + 1}, kSeparator);
            continue;
        }
        // Greyed items are never highlighted, even under the pointer.
        if (int(i) == hovered && !item.greyed)
            target.fill(r, kHover);
        const std::uint32_t colour = item.greyed ? kGreyText : kText;
        const FrameText& font = labelFont(m_painter, item);
        const int baseline = font.centredBaseline(r);
        if (item.checked)
        {
            // A check mark in the first column.
            const int cx = r.left + 9, cy = r.top + r.height() / 2;
            // Two-pixel-thick strokes from cx, 9 pixels into the item: 4 steps down-right, then 7
            // steps up-right.
            for (int k = 0; k < 4; ++k)
            {
                target.blend(cx + k, cy + k - 1, colour, 255);
                target.blend(cx + k, cy + k, colour, 255);
            }
            for (int k = 0; k < 7; ++k)
            {
                target.blend(cx + 4 + k, cy + 2 - k, colour, 255);
                target.blend(cx + 4 + k, cy + 3 - k, colour, 255);
            }
        }
        font.draw(target, r, r.left + kCheckColumn, baseline, label(item), colour, true);
        const std::u16string_view key = keyName(item);
        if (!key.empty())
            m_painter.text().draw(target, r, r.left + m_keyColumn, baseline, key, colour, false);
        if (item.subMenu)
        {
            // Four one-pixel columns, each shorter than the last: k = 0 covers 7 rows (ay - 3 to
            // ay + 3) and k = 3 covers only row ay, making a triangle that points right.
            const int ax = r.right - 12, ay = r.top + r.height() / 2;
            for (int k = 0; k < 4; ++k)
                target.fill(tRect{ax + k, ay - 3 + k, ax + k + 1, ay + 4 - k}, colour);
        }
    }
}
} // namespace qxui::x11
