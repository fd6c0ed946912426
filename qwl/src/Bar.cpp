// The bar's layout, its two auto-size modes and the contradictions a style sheet can make with
// them.
#include "qx/qwl/Bar.h"

#include "qx/qwl/Messages.h"
#include "qx/qwl/Style.h"

#include <algorithm>

namespace QX::QWL
{
namespace
{
bool isHorizontalOrientation(u32 orientation)
{
    return orientation == Bar::eOrientation_LeftToRight ||
           orientation == Bar::eOrientation_RightToLeft;
}

bool isKnownOrientation(u32 orientation)
{
    return isHorizontalOrientation(orientation) || orientation == Bar::eOrientation_TopToBottom ||
           orientation == Bar::eOrientation_BottomToTop;
}
} // namespace

// Only shown children that are neither explicitly positioned nor popups are placed by layout and
// counted in lengths and limits; fitBreadthToContent uses the wider isShown test.
bool Bar::isLayoutChild(const Widget& child)
{
    return child.isShown() && !(child.getFlags() & eFlag_ExplicitPosition) && !child.isPopup();
}

bool Bar::isHorizontal() const
{
    return isHorizontalOrientation(m_nOrientation);
}

s32 Bar::lengthOf(const Point& size) const
{
    return isHorizontal() ? size.x : size.y;
}

s32 Bar::breadthOf(const Point& size) const
{
    return isHorizontal() ? size.y : size.x;
}

// Always repaints and applies styleClass, but requests a layout only when the orientation changes.
// Returns the bar for chaining.
Bar& Bar::setOrientation(u32 orientation, const char* styleClass)
{
    if (orientation != m_nOrientation)
    {
        m_nOrientation = orientation;
        requestLayout();
    }
    invalidate(0);
    setStyle(styleClass);
    return *this;
}

void Bar::setSpacing(s32 spacing)
{
    if (spacing != m_nSpacing)
    {
        m_nSpacing = spacing;
        requestLayout();
    }
}

void Bar::setFlexibleChild(s32 index)
{
    if (index != m_nFlexible)
    {
        m_nFlexible = index;
        requestLayout();
    }
}

void Bar::setFlexibleChild(const Widget::Ptr& child)
{
    const auto& children = getChildren();
    const auto found = std::find(children.begin(), children.end(), child);
    // A child that is not among the children, or a null pointer, gives -1, which turns the
    // flexible child off.
    setFlexibleChild(found == children.end() ? -1 : static_cast<s32>(found - children.begin()));
}

// In this mode the breadth is fitted both before the children are arranged and again in
// onLayoutDone, while the length stays free.
Bar& Bar::styleBreadthToContent()
{
    m_preLayout = [](Bar& bar) { bar.fitBreadthToContent(); };
    m_postLayout = m_preLayout;
    m_bLengthToContent = false;
    requestLayout();
    return *this;
}

// Fits the breadth before layout and the length after it, once the children have their arranged
// sizes. m_bLengthToContent also makes the length-axis setters below ignore outside widths or
// heights.
Bar& Bar::styleLengthToContent()
{
    m_preLayout = [](Bar& bar) { bar.fitBreadthToContent(); };
    m_bLengthToContent = true;
    m_postLayout = [](Bar& bar) { bar.fitLengthToContent(); };
    requestLayout();
    return *this;
}

void Bar::setWidth(s32 width)
{
    // In length mode, a horizontal bar ignores any width set from outside.
    if (m_bLengthToContent && isHorizontal())
        return;
    Widget::setWidth(width);
}

void Bar::setHeight(s32 height)
{
    // Only a known vertical orientation ignores the height; an unknown orientation still accepts
    // it.
    if (m_bLengthToContent && !isHorizontal() && isKnownOrientation(m_nOrientation))
        return;
    Widget::setHeight(height);
}

void Bar::layout()
{
    // The pre-layout hook runs even when the orientation is unknown, in which case the children
    // are then left unplaced.
    if (m_preLayout)
        m_preLayout(*this);
    if (!isKnownOrientation(m_nOrientation))
        return;
    const auto& children = getChildren();
    const bool horizontal = isHorizontal();
    // An index outside the children list skips the flexible sizing and only arranges.
    if (m_nFlexible >= 0 && m_nFlexible < static_cast<s32>(children.size()))
    {
        const Rect& margin = getMargin();
        const Widget::Ptr& flexible = children[static_cast<size_t>(m_nFlexible)];
        const Rect& flexOuter = flexible->getOuterMargin();
        // The flexible child takes what remains of the inner length after every other laid-out
        // child and one spacing per such child. Width 200, margins 4 and 4, two other children 50
        // and 30 wide and spacing 5 leave 192 - 55 - 35 = 102.
        s32 length =
            horizontal
                ? getWidth() - margin.left - margin.right - flexOuter.left - flexOuter.right
                : getHeight() - margin.top - margin.bottom - flexOuter.top - flexOuter.bottom;
        for (const Widget::Ptr& child : children)
        {
            if (child == flexible || !isLayoutChild(*child))
                continue;
            const Rect& outer = child->getOuterMargin();
            length -= horizontal ? child->getWidth() + outer.left + outer.right
                                 : child->getHeight() + outer.top + outer.bottom;
            length -= m_nSpacing;
        }
        // A negative length is left to the child's minimum size (never below 0).
        flexible->setSize(horizontal ? Point(length, flexible->getHeight())
                                     : Point(flexible->getWidth(), length));
    }
    arrangeChildren(static_cast<int>(m_nOrientation), m_nSpacing);
}

void Bar::onLayoutDone()
{
    if (m_postLayout)
        m_postLayout(*this);
}

s32 Bar::getContentLength(bool withMargins) const
{
    if (!isKnownOrientation(m_nOrientation))
        return 0;
    const bool horizontal = isHorizontal();
    const Rect& margin = getMargin();
    // Starting at minus one spacing gives n - 1 spacings for n counted children. Three children
    // 10, 20 and 30 long, with spacing 5 and margins 2 and 2, give -5 + 4 + 15 + 25 + 35 = 74.
    // With no counted child the result is minus the spacing, plus margins when asked.
    s32 length = -m_nSpacing;
    if (withMargins)
        length += horizontal ? margin.left + margin.right : margin.top + margin.bottom;
    for (const Widget::Ptr& child : getChildren())
    {
        // Children that are not drawn take no room here, though the flexible sizing in layout
        // still subtracts them.
        if (!isLayoutChild(*child) || !(child->getFlags() & eFlag_Drawn))
            continue;
        const Rect& outer = child->getOuterMargin();
        length += horizontal ? child->getWidth() + outer.left + outer.right
                             : child->getHeight() + outer.top + outer.bottom;
        length += m_nSpacing;
    }
    return length;
}

void Bar::fitBreadthToContent()
{
    const bool horizontal = isHorizontal();
    // The breadth becomes the largest shown child's breadth with its outer margins, plus the bar's
    // own margins; the length is kept as it is.
    s32 breadth = 0;
    for (const Widget::Ptr& child : getChildren())
    {
        if (!child->isShown())
            continue;
        const Rect& outer = child->getOuterMargin();
        breadth = std::max(breadth, horizontal ? child->getHeight() + outer.top + outer.bottom
                                               : child->getWidth() + outer.left + outer.right);
    }
    const Rect& margin = getMargin();
    if (horizontal)
        setSize(Point(getWidth(), breadth + margin.top + margin.bottom));
    else
        setSize(Point(breadth + margin.left + margin.right, getHeight()));
}

void Bar::fitLengthToContent()
{
    if (!isKnownOrientation(m_nOrientation))
        return;
    if (isHorizontal())
        setSize(Point(getContentLength(true), getHeight()));
    else
        setSize(Point(getWidth(), getContentLength(true)));
}

void Bar::fitToContent()
{
    fitBreadthToContent();
    fitLengthToContent();
}

void Bar::fitBreadthLimitsToContent()
{
    const bool horizontal = isHorizontal();
    s32 need = 0;
    // need is the largest child minimum breadth and cap the smallest positive child maximum, both
    // with outer margins added; a maximum of 0 or less counts as no limit.
    s32 cap = 0;
    bool capped = false;
    for (const Widget::Ptr& child : getChildren())
    {
        if (!isLayoutChild(*child))
            continue;
        const Rect& outer = child->getOuterMargin();
        const s32 outerBreadth = horizontal ? outer.top + outer.bottom : outer.left + outer.right;
        need = std::max(need, breadthOf(child->getMinSize()) + outerBreadth);
        const s32 maximum = breadthOf(child->getMaxSize());
        if (maximum > 0)
        {
            cap = capped ? std::min(cap, maximum + outerBreadth) : maximum + outerBreadth;
            capped = true;
        }
    }
    const Rect& margin = getMargin();
    const s32 inner = horizontal ? margin.top + margin.bottom : margin.left + margin.right;
    Point minimum = getMinSize();
    Point maximum = getMaxSize();
    if (capped)
    {
        // When the children's limits conflict, the bar's limits stay untouched. Otherwise, on a
        // horizontal bar, minimum heights 10 and 20, maxima 40 and none, no outer margins and
        // margins 2 and 2 give a minimum of 24 and a maximum of 44.
        if (cap < need)
            return;
        (horizontal ? minimum.y : minimum.x) = need + inner;
        (horizontal ? maximum.y : maximum.x) = cap + inner;
        setMinSize(minimum);
        setMaxSize(maximum);
    }
    else if (need > 0)
    {
        (horizontal ? minimum.y : minimum.x) = need + inner;
        setMinSize(minimum);
    }
}

bool Bar::reportGivenProperty(const char* property, const char* mode) const
{
    // Returns false, and reports nothing, when no style gives the property to this bar.
    const Property* given = findStyleProperties(property);
    if (!given)
        return false;
    std::vector<const Style*> styles;
    collectMatchingStyles(property, styles);
    QX::GP::String place = u"?";
    for (const Style* style : styles)
    {
        // The matching style is found by the identity of its property object, so its selector's
        // file and line can be named; if none is found, the place stays "?".
        if (&style->getProperty() == given)
        {
            const Selector& selector = style->getSelector();
            place = QX::GP::utf8ToString(selector.sourceFile.get()) + u":" +
                    QX::GP::utf8ToString(std::to_string(selector.line));
            break;
        }
    }
    reportMessage(u"Layout contradiction - " + QX::GP::utf8ToString(property) + u" of Bar " +
                  getId().get() + u" is given at line " + place +
                  u" of the stylesheet but also computed automatically by " +
                  QX::GP::utf8ToString(mode) + u"!!!");
    return true;
}

void Bar::applyStyle()
{
    // Spacing is read before the base class applies the style, so a missing "spacing" keeps the
    // current value.
    m_nSpacing = getStyleValue<s32>("spacing", m_nSpacing);
    // The limits from before the style is applied are kept so they can be put back on an
    // auto-sized axis.
    const Point oldMin = getMinSize();
    const Point oldMax = getMaxSize();
    Widget::applyStyle();
    const bool horizontal = isHorizontal();
    // A size the style gives on an auto-sized axis would pin the computed one through the
    // limits: the axis keeps its former limits so the computed size wins.
    Point minimum = getMinSize();
    Point maximum = getMaxSize();
    // m_preLayout is set by both content modes, so the breadth check runs in either of them.
    if (m_preLayout && reportGivenProperty(horizontal ? "height" : "width", "styleBreadthXXX"))
    {
        (horizontal ? minimum.y : minimum.x) = breadthOf(oldMin);
        (horizontal ? maximum.y : maximum.x) = breadthOf(oldMax);
    }
    if (m_bLengthToContent)
    {
        // A flexible child and a content-fitted length both claim the length, so the pair is
        // reported; the flexible index stays set.
        if (m_nFlexible != -1)
            reportMessage(u" Layout contradiction - Bar " + getId().get() +
                          u" has a flexible element, but is also computed automatically by "
                          u"styleLengthXXX!!!");
        if (reportGivenProperty(horizontal ? "width" : "height", "styleLengthXXX"))
        {
            (horizontal ? minimum.x : minimum.y) = lengthOf(oldMin);
            (horizontal ? maximum.x : maximum.y) = lengthOf(oldMax);
        }
    }
    // The setters are called only when a limit has actually changed.
    if (minimum != getMinSize())
        setMinSize(minimum);
    if (maximum != getMaxSize())
        setMaxSize(maximum);
}

void Bar::draw(PaintContext& context)
{
    m_drawer.draw(*this, context);
}
} // namespace QX::QWL
