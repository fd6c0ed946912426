// The stack's layout: the current page fills the inner area, every other page is hidden.
#include "qx/qwl/Stack.h"

namespace QX::QWL
{
Stack& Stack::init(const char* styleClass)
{
    m_drawer = PanelDrawer();
    invalidate(0);
    setStyle(styleClass);
    return *this;
}

void Stack::setCurrentIndex(s32 index)
{
    // Only a layout is requested here; children are shown or hidden on the next layout.
    if (index != m_nCurrent)
    {
        m_nCurrent = index;
        requestLayout();
    }
}

void Stack::fitToCurrentChild()
{
    const auto& children = getChildren();
    // An index that names no child leaves the size as it is.
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<s32>(children.size()))
        return;
    // The size becomes the child's size plus the child's outer margin and the stack's margin. For
    // example, a child 100 wide with outer 2+2 and margin 5+5 gives 114.
    const Widget& child = *children[static_cast<size_t>(m_nCurrent)];
    const Rect& outer = child.getOuterMargin();
    const Rect& margin = getMargin();
    setSize(Point(child.getWidth() + outer.left + outer.right + margin.left + margin.right,
                  child.getHeight() + outer.top + outer.bottom + margin.top + margin.bottom));
}

void Stack::layout()
{
    const auto& children = getChildren();
    const Rect& margin = getMargin();
    for (size_t i = 0; i < children.size(); ++i)
    {
        const Widget::Ptr& child = children[i];
        // Explicitly placed children and popups are neither hidden nor sized.
        if ((child->getFlags() & eFlag_ExplicitPosition) || child->isPopup())
            continue;
        // An index that names no child hides every other child.
        if (static_cast<s32>(i) != m_nCurrent)
        {
            child->setVisible(false);
            continue;
        }
        const Rect& outer = child->getOuterMargin();
        child->setPosition(Point(outer.left, outer.top));
        // The current child fills the stack less both margins. For example, height 200, margins
        // 5+5 and outer 2+2 give 186.
        child->setSize(Point(getWidth() - margin.left - margin.right - outer.left - outer.right,
                             getHeight() - margin.top - margin.bottom - outer.top - outer.bottom));
        child->setVisible(true);
    }
}

void Stack::draw(PaintContext& context)
{
    m_drawer.draw(*this, context);
}
} // namespace QX::QWL
