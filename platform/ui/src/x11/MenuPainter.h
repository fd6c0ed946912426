// The popup menus the X11 backend draws itself: the layout of a menu's items in columns, their
// painting (greyed, checked, bold default, separators, the key's name after the tab, '&'
// underlined, an arrow for sub-menus) and which item a point hits.
#pragma once

#include "FramePainter.h"

#include "ui/MenuModel.h"

#include <vector>

namespace qxui::x11
{
class MenuLayout
{
public:
    MenuLayout(const FramePainter& painter, const std::vector<tMenuEntry>& items);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // The item at a point of the menu, -1 for none (separators count as none).
    int itemAt(int x, int y) const;
    const tRect& itemRect(int index) const { return m_rects[std::size_t(index)]; }
    void paint(tPixels& target, int hovered) const;

private:
    const FramePainter& m_painter;
    const std::vector<tMenuEntry>& m_items;
    std::vector<tRect> m_rects;
    int m_width = 0;
    int m_height = 0;
    int m_keyColumn = 0;
};
} // namespace qxui::x11
