// A widget's default applyStyle: panel properties, margins, size limits, drawing phase, the
// picture's size, explicit position and z-index from the style sheet.
#include "qx/qwl/PanelProperties.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/Widget.h"
#include "qx/uia/Picture.h"

namespace QX::QWL
{
namespace
{
// "<name>" sets all four sides; "<name>-left" and the others override one side each.
Rect readSides(const Widget& widget, const std::string& name, Rect sides)
{
    bool given = false;
    const s32 all = widget.getStyleValue<s32>(name.c_str(), 0, &given);
    if (given)
        sides = Rect(all, all, all, all);
    sides.left = widget.getStyleValue<s32>((name + "-left").c_str(), sides.left);
    sides.top = widget.getStyleValue<s32>((name + "-top").c_str(), sides.top);
    sides.right = widget.getStyleValue<s32>((name + "-right").c_str(), sides.right);
    sides.bottom = widget.getStyleValue<s32>((name + "-bottom").c_str(), sides.bottom);
    return sides;
}
} // namespace

void Widget::applyStyle()
{
    if (StyleManager* manager = StyleManager::get())
        manager->getPanelProperties(this).readFromStyle();

    // A margin of 4 with margin-left of 8 gives a left side of 8 and 4 on the other three sides,
    // because readSides applies the one-side keys after the all-sides key. A side that no key
    // names keeps the widget's current value.
    m_margin = readSides(*this, "margin", m_margin);
    m_outerMargin = readSides(*this, "outer-margin", m_outerMargin);

    m_minSize.x = getStyleValue<s32>("min-width", m_minSize.x);
    m_nMaxWidth = getStyleValue<s32>("max-width", m_nMaxWidth);
    m_minSize.y = getStyleValue<s32>("min-height", m_minSize.y);
    m_nMaxHeight = getStyleValue<s32>("max-height", m_nMaxHeight);
    // width and height are read after the min and max keys, so width: 100 sets both the minimum
    // and the maximum width to 100 whatever min-width and max-width said.
    bool given = false;
    const s32 width = getStyleValue<s32>("width", 0, &given);
    if (given)
        m_minSize.x = m_nMaxWidth = width;
    const s32 height = getStyleValue<s32>("height", 0, &given);
    if (given)
        m_minSize.y = m_nMaxHeight = height;

    // Only an explicit draw_foreground changes the flags, and it always sets one drawing phase and
    // clears the other; without the key both flags stay as they were.
    const bool foreground = getStyleValue<bool>("draw_foreground", false, &given);
    if (given)
    {
        setFlags(eFlag_DrawForeground, foreground);
        setFlags(eFlag_DrawBackground, !foreground);
    }

    // A picture's size overrides any width or height from above on each axis that the picture does
    // not fix.
    if (const PictureRef picture = getStyleValue<PictureRef>("picture", PictureRef()))
    {
        const bool includesMargin = getStyleValue<bool>("picture-includes-margin", false);
        const u32 fixed = picture->getFixedFlags();
        if (!(fixed & QX::UIA::PictureProperties::eFixed_Vertical))
        {
            // An animation height of 20 with top and bottom margins of 2 and 3 pins the height at
            // 25; with picture-includes-margin set it pins it at 20.
            const s32 h = picture->getAnimationHeight() +
                          (includesMargin ? 0 : m_margin.top + m_margin.bottom);
            m_minSize.y = m_nMaxHeight = h;
        }
        if (!(fixed & QX::UIA::PictureProperties::eFixed_Horizontal))
        {
            const s32 w = picture->getAnimationWidth() +
                          (includesMargin ? 0 : m_margin.left + m_margin.right);
            m_minSize.x = m_nMaxWidth = w;
        }
    }

    // Passes the current size back through setSize once every limit above is final.
    setSize(m_size);

    bool givenX = false;
    bool givenY = false;
    const s32 x = getStyleValue<s32>("x", 0, &givenX);
    const s32 y = getStyleValue<s32>("y", 0, &givenY);
    // If only one of x and y is given, the other coordinate becomes 0. The explicit-position flag
    // also makes arrangeChildren skip this widget.
    if (givenX || givenY)
    {
        setPosition(Point(x, y));
        m_nFlags |= eFlag_ExplicitPosition;
    }

    const s32 zIndex = getStyleValue<s32>("z-index", 0, &given);
    if (given)
        setZIndex(zIndex);

    m_layout.exchange(1);
    m_nFlags &= ~eFlag_StyleDirty;
}

void Widget::arrangeChildren(int direction, s32 spacing)
{
    const bool horizontal =
        direction == eDirection_LeftToRight || direction == eDirection_RightToLeft;
    // Any other direction value leaves the children where they are.
    if (!horizontal && direction != eDirection_TopToBottom && direction != eDirection_BottomToTop)
        return;
    // Children are placed in content coordinates, so a reversed row starts at the content's
    // far edge: the size without both inner margins.
    s32 running = 0;
    if (direction == eDirection_RightToLeft)
        running = m_size.x - m_margin.left - m_margin.right;
    else if (direction == eDirection_BottomToTop)
        running = m_size.y - m_margin.top - m_margin.bottom;
    for (const Ptr& child : m_children)
    {
        // Hidden children, children with an explicit position and popups are neither moved nor
        // resized, and they take no space in the row.
        if (!child->isShown() || (child->m_nFlags & eFlag_ExplicitPosition) || child->m_bPopup)
            continue;
        const Rect& outer = child->m_outerMargin;
        if (horizontal)
        {
            // Each child in a row gets the parent's content height less m_childOffset.y and its
            // own outer top and bottom margins.
            const s32 height = m_size.y - m_childOffset.y - m_margin.top - m_margin.bottom -
                               outer.top - outer.bottom;
            if (direction == eDirection_LeftToRight)
            {
                child->setPosition(Point(running + outer.left, outer.top));
                child->setHeight(height);
                running += outer.left + outer.right + child->m_size.x + spacing;
            }
            else
            {
                // A reversed row steps back before it places the child. With a content width of
                // 100 and a child 30 wide with outer margins of 2 and 2, running drops to 66 and
                // the child's x becomes 68. Spacing is taken off only after the child is placed,
                // so no spacing goes before the first child.
                running -= outer.left + outer.right + child->m_size.x;
                child->setPosition(Point(running + outer.left, outer.top));
                child->setHeight(height);
                running -= spacing;
            }
        }
        else
        {
            const s32 width = m_size.x - m_childOffset.x - m_margin.left - m_margin.right -
                              outer.left - outer.right;
            if (direction == eDirection_TopToBottom)
            {
                child->setPosition(Point(outer.left, running + outer.top));
                child->setWidth(width);
                running += outer.top + outer.bottom + child->m_size.y + spacing;
            }
            else
            {
                running -= outer.top + outer.bottom + child->m_size.y;
                child->setPosition(Point(outer.left, running + outer.top));
                child->setWidth(width);
                running -= spacing;
            }
        }
    }
}
} // namespace QX::QWL
