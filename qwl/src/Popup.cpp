// The popup's placement next to its anchor and its mouse filter.
#include "qx/qwl/Popup.h"

#include "qx/qwl/Pane.h"

#include <algorithm>

namespace QX::QWL
{
Popup::Popup(bool filterMouse) : m_bFilter(filterMouse)
{
    // updatePlacement sets the popup's position itself, and Popup::layout skips children flagged
    // this way when sizing.
    setExplicitPosition(true);
}

Popup::~Popup()
{
    // The filter is cleared only when this popup installed it and a pane is still reachable; it
    // captures this, so it must not outlive the popup.
    if (m_bFilterInstalled && getPane())
        getPane()->setMouseFilter(Pane::tMouseFilter(), nullptr);
}

void Popup::setAnchor(const Rect& anchor, s32 side)
{
    m_anchor = anchor;
    m_nSide = side;
    requestLayout();
}

void Popup::close()
{
    // Closing is removal from the parent; a popup without a parent does nothing. shared_from_this
    // needs the popup to be held by a shared_ptr.
    if (Widget::Ptr parent = getParent())
        parent->removeChild(shared_from_this());
}

void Popup::onShowingChanged(bool showing)
{
    Pane* pane = getPane();
    // Showing marks the widget as a popup and, when mouse filtering was asked for and a pane
    // exists, routes the pane's mouse events through filterMouseEvent.
    if (showing)
    {
        setPopup(true);
        if (m_bFilter && pane)
        {
            pane->setMouseFilter(
                [this](Widget* target, int eventId, const QX::UIA::MouseEventData& mouse)
                { return filterMouseEvent(target, eventId, mouse); },
                this);
            m_bFilterInstalled = true;
        }
        return;
    }
    // sigClosed fires on every hide, before the filter is removed and the pane is redrawn.
    sigClosed();
    if (pane)
    {
        if (m_bFilter && m_bFilterInstalled)
        {
            pane->setMouseFilter(Pane::tMouseFilter(), nullptr);
            m_bFilterInstalled = false;
        }
        // The whole pane is invalidated because the area the popup covered must be repainted.
        pane->invalidateAll();
    }
}

bool Popup::filterMouseEvent(Widget* target, int eventId, const QX::UIA::MouseEventData& mouse)
{
    // Events aimed at the popup or anything inside it pass through unfiltered.
    if (target && contains(target))
        return false;
    const Widget::Ptr owner = getParent();
    // Only events aimed at the owner widget itself are swallowed, and only with
    // m_bOwnerClickSwallowed set.
    const bool swallow = m_bOwnerClickSwallowed && target && owner && owner.get() == target;
    // Only mouse button events with button 1, 2 or 4 and an action other than 2 close the popup;
    // other events never close it.
    if (eventId == QX::UIA::EVENT_MOUSE_BUTTON &&
        (mouse.button == 1 || mouse.button == 2 || mouse.button == 4) && mouse.action != 2)
        close();
    return swallow;
}

// Owner at window (100, 50) with margin left 4, top 2 and child offset (0, -10) gives (104, 42);
// with no owner, the window origin.
Point Popup::ownerContentOrigin() const
{
    const Widget::Ptr owner = getParent();
    if (!owner)
        return Point(0, 0);
    const Point& at = owner->getWindowPosition();
    return Point(at.x + owner->getMargin().left + owner->getChildOffset().x,
                 at.y + owner->getMargin().top + owner->getChildOffset().y);
}

// m_anchor is taken relative to the owner's window position and turned into window coordinates
// here; without an owner it is used as is.
Rect Popup::windowAnchor() const
{
    const Widget::Ptr owner = getParent();
    const Point at = owner ? owner->getWindowPosition() : Point(0, 0);
    return Rect(m_anchor.left + at.x, m_anchor.top + at.y, m_anchor.right + at.x,
                m_anchor.bottom + at.y);
}

// The part of the pane on one side of the anchor, kept clear of it by the popup's outer margin;
// the default branch serves the left side and any other side value. Without a pane the size is
// zero.
Rect Popup::candidateRegion(s32 side) const
{
    const Pane* pane = getPane();
    const Point size = pane ? pane->getSize() : Point(0, 0);
    const Rect anchor = windowAnchor();
    const Rect& outer = getOuterMargin();
    switch (side)
    {
    case eSide_Below:
        return Rect(0, anchor.bottom + outer.top, size.x, size.y);
    case eSide_Above:
        return Rect(0, 0, size.x, anchor.top - outer.bottom);
    case eSide_Right:
        return Rect(anchor.right + outer.left, 0, size.x, size.y);
    default:
        return Rect(0, 0, anchor.left - outer.right, size.y);
    }
}

s32 Popup::chooseSide() const
{
    // Sides are tried cyclically from the clamped preferred one, e.g. preferred 2 tries 2, 3, 0,
    // 1.
    const s32 preferred = std::clamp<s32>(m_nSide, 0, 3);
    s32 chosen = -1;
    s32 chosenHeight = 0;
    for (s32 i = 0; i < 4; ++i)
    {
        const s32 side = (preferred + i) % 4;
        const Rect region = candidateRegion(side);
        // A region must be strictly wider than the popup to count at all.
        if (region.getWidth() <= getWidth())
            continue;
        // The first wide enough region that is also strictly taller wins at once; otherwise the
        // tallest wide enough region wins, the earlier one on ties, and with none wide enough the
        // preferred side is used.
        if (region.getHeight() > getHeight())
            return side;
        if (chosen < 0 || region.getHeight() > chosenHeight)
        {
            chosen = side;
            chosenHeight = region.getHeight();
        }
    }
    return chosen < 0 ? preferred : chosen;
}

void Popup::updatePlacement()
{
    const s32 side = chooseSide();
    const Rect region = candidateRegion(side);
    const Rect anchor = windowAnchor();
    s32 width = getWidth();
    s32 height = getHeight();
    s32 x = 0;
    s32 y = 0;
    if (side == eSide_Below || side == eSide_Above)
    {
        x = anchor.left;
        // Along a horizontal edge the popup starts at the anchor's left edge and shifts back to
        // stay inside: region right 800, anchor left 700, width 200 gives x = max(0, 600) = 600.
        if (x + width > region.right)
            x = std::max(region.left, region.right - width);
        width = std::min(width, region.right - x);
        if (side == eSide_Below)
        {
            y = region.top;
            height = std::min(height, region.bottom - y);
        }
        else
        {
            // Above the anchor the popup's bottom meets the region's bottom, unless it is taller
            // than the region, then it starts at the region's top and is cut to fit.
            y = std::max(region.top, region.bottom - height);
            height = std::min(height, region.bottom - region.top);
        }
    }
    else
    {
        y = anchor.top;
        if (y + height > region.bottom)
            y = std::max(region.top, region.bottom - height);
        height = std::min(height, region.bottom - y);
        // On the right side the popup starts at the region's left edge; on the left side it ends
        // at the region's right edge.
        x = side == eSide_Right ? region.left : region.right - width;
        width = std::min(width, region.right - region.left);
    }
    // The position is in the owner's content coordinates, so the popup lands at (x, y) in the
    // window whatever the owner's inner margin and child offset.
    const Point origin = ownerContentOrigin();
    setPosition(Point(x - origin.x, y - origin.y));
    setSize(Point(width, height));
}

void Popup::layout()
{
    // The largest width and height among all four regions bound the popup's size, whatever side is
    // chosen later.
    s32 maxWidth = 0;
    s32 maxHeight = 0;
    for (s32 side = 0; side < 4; ++side)
    {
        const Rect region = candidateRegion(side);
        maxWidth = std::max(maxWidth, region.getWidth());
        maxHeight = std::max(maxHeight, region.getHeight());
    }
    setMaxSize(Point(maxWidth, maxHeight));
    s32 right = 0;
    s32 bottom = 0;
    for (const Widget::Ptr& child : getChildren())
    {
        // Hidden, explicitly positioned and popup children, such as open submenus, take no part in
        // the size.
        if (!child->isShown() || (child->getFlags() & eFlag_ExplicitPosition) || child->isPopup())
            continue;
        // A child's outer margin counts, so a child placed at its outer top-left corner and
        // sized to the popup less its margins keeps its size at the next layout.
        const Point& at = child->getPosition();
        const Rect& outer = child->getOuterMargin();
        right = std::max(right, at.x + child->getWidth() + outer.right);
        bottom = std::max(bottom, at.y + child->getHeight() + outer.bottom);
    }
    const Rect& margin = getMargin();
    setSize(Point(right + margin.left + margin.right, bottom + margin.top + margin.bottom));
    // Placement runs last and may shrink the size found above to fit the chosen region.
    updatePlacement();
}

void Popup::draw(PaintContext& context)
{
    m_drawer.draw(*this, context);
}
} // namespace QX::QWL
