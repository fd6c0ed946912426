/*
 * Implements the widget tree node: child and parent links, pane membership, state flags, geometry,
 * style identity and dirty marks. A parent holds its children as Ptr in m_children, and each child
 * keeps a weak link plus a raw pointer back to its parent, used for upward walks such as contains.
 * Every widget in a subtree shares one pane, which holds the focus, input, hover, pressed and
 * popup roles queried here. Most setters change a field and then call requestLayout or invalidate;
 * with layout enabled, requestLayout only marks the widget for the pane's next update pass, and
 * without it recomputes geometry at once. computeGeometry reads the parent's window position and
 * clip, so a parent must be placed before its children.
 */
#include "qx/qwl/Widget.h"

#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/PaintContext.h"
#include "qx/qwl/Pane.h"
#include "qx/qwl/PanelProperties.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/StyleSheet.h"
#include "qx/qwl/StyleValue.h"

#include <algorithm>

namespace QX::QWL
{
namespace
{
// Visibility and enablement are each kept as a pair of bits, the widget's own and its ancestors',
// which callers such as isEnabled, paint and hitTest pass to hasFlags together.
constexpr u32 kEnabledBits = Widget::eFlag_Enabled | Widget::eFlag_AncestorsEnabled;
constexpr u32 kShownBits = Widget::eFlag_Visible | Widget::eFlag_AncestorsVisible;

// Right and bottom are exclusive, as hitTest's bounds check shows; position (10,5) and size (4,3)
// give (10,5,14,8).
Rect rectAt(const Point& position, const Point& size)
{
    return Rect(position.x, position.y, position.x + size.x, position.y + size.y);
}
} // namespace

Widget::Widget() = default;

Widget::~Widget()
{
    // The pane drops every role the widget holds; the children leave the pane with it, so no
    // popup or role of a dead subtree stays behind.
    if (m_pPane)
    {
        // A focus inside the subtree passes to the parent, as it does for the widget itself.
        Widget* focus = m_pPane->getFocusWidget();
        // This runs before the children are unlinked, because contains walks the raw parent
        // pointers that the loop below clears.
        if (focus && focus != this && contains(focus) && m_pParentRaw)
            m_pPane->setFocusWidget(m_pParentRaw);
    }
    // Clearing the raw parent first keeps each child from reaching back into this half-destroyed
    // widget while setPane detaches its subtree from the pane.
    for (const Ptr& child : m_children)
    {
        child->m_pParentRaw = nullptr;
        child->setPane(nullptr);
    }
    if (m_pPane)
    {
        if (StyleSheet* sheet = m_pPane->getStyleSheet())
            sheet->forgetWidget(this);
        m_pPane->forgetWidget(this);
    }
    // The style manager is cleared whether or not the widget ever joined a pane.
    if (StyleManager* manager = StyleManager::get())
    {
        manager->forgetWidget(this);
        manager->dropPanelProperties(this);
    }
}

bool Widget::dispatchEvent(int eventId, void* data)
{
    return handleEvent(eventId, data);
}

// The base handler is the drag-and-drop target's; subclasses that override this can still reach it
// by calling up.
bool Widget::handleEvent(int eventId, void* data)
{
    return DragDropEventTarget::handleEvent(eventId, data);
}

bool Widget::isDormant() const
{
    return false;
}

void Widget::onVisibilityChanged(bool) {}

void Widget::layout() {}

void Widget::onShowingChanged(bool) {}

void Widget::draw(PaintContext&) {}

void Widget::onMouseEvent(int, const MouseData&) {}

// Unhandled wheel input bubbles up the parent chain until some ancestor's override consumes it.
void Widget::onMouseWheel(const tWheelData& wheel)
{
    if (Ptr parent = getParent())
        parent->onMouseWheel(wheel);
}

bool Widget::onKeyEvent(int, void*)
{
    return false;
}

void Widget::onTimer() {}

void Widget::onInputChanged() {}

void Widget::onLayoutDone() {}

void Widget::setWidth(s32 width)
{
    setSize(Point(width, m_size.y));
}

void Widget::setHeight(s32 height)
{
    setSize(Point(m_size.x, height));
}

// Returning 0 makes collectDirtyRegion repaint the whole widget rect whenever any dirty bit is
// set.
int Widget::getDirtyRegion(QX::GP::Region&, u32)
{
    return 0;
}

// The flags choose the hit shape: the whole clip, the clip inset by the margin, or else m_shape,
// the union of the children's regions that update rebuilds each pass.
bool Widget::getRegion(QX::GP::Region& region) const
{
    if (m_clip.isEmpty())
        return false;
    if (m_nFlags & eFlag_ShapeIsClip)
    {
        region.setRect(m_clip);
        return true;
    }
    if (m_nFlags & eFlag_ShapeIsContent)
    {
        // With clip (0,0,100,50) and margin 5 on every side, the shape is (5,5,95,45); a margin
        // wider than the clip gives an empty rect and false.
        Rect content(m_clip.left + m_margin.left, m_clip.top + m_margin.top,
                     m_clip.right - m_margin.right, m_clip.bottom - m_margin.bottom);
        region.setRect(content.isEmpty() ? Rect() : content);
        return !content.isEmpty();
    }
    if (m_shape.isEmpty())
        return false;
    m_shape.copyTo(region);
    return true;
}

// ---- Tree ----

void Widget::addChild(const Ptr& child, const QX::GP::String& id)
{
    // Null and self are ignored; any other widget, even one already in this list, goes through
    // adoptChild.
    if (!child || child.get() == this)
        return;
    adoptChild(child, id);
    m_children.push_back(child);
    m_zOrdered.clear();
}

void Widget::adoptChild(const Ptr& child, const QX::GP::String& id)
{
    // An existing parent, this one included, drops the child first, so re-adding a child moves it
    // to the end of m_children.
    child->m_id = InternedWString(id);
    if (Ptr oldParent = child->getParent())
        oldParent->removeChild(child);
    // These links are set only after removeChild, which resets them.
    child->m_parent = weak_from_this();
    child->m_pParentRaw = this;
    child->setPane(m_pPane);
    // The child is flagged directly, and its descendants through markStyleDirtyRecursive, so the
    // whole moved subtree restyles on the next update.
    child->m_nFlags |= eFlag_StyleDirty;
    child->requestLayout();
    for (const Ptr& grandChild : child->m_children)
        grandChild->markStyleDirtyRecursive();
    if (StyleManager* manager = StyleManager::get())
        manager->forgetWidget(this);
    requestLayout();
}

bool Widget::removeChild(Ptr child)
{
    // child is a copy: the caller's reference may be the very entry erased here.
    const auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found == m_children.end())
        return false;
    // The emptied z-order cache forces getZOrderedChildren to rebuild.
    m_children.erase(found);
    m_zOrdered.clear();
    child->setPane(nullptr);
    child->m_parent.reset();
    child->m_pParentRaw = nullptr;
    requestLayout();
    return true;
}

Widget::Ptr Widget::getParent() const
{
    return m_parent.lock();
}

void Widget::setPane(Pane* pane)
{
    // Children are detached before this widget, so each descendant leaves the old pane before its
    // ancestor does.
    for (const Ptr& child : m_children)
        child->setPane(pane);
    if (m_pPane != pane)
    {
        if (m_pPane)
        {
            onShowingChanged(false);
            if (StyleSheet* sheet = m_pPane->getStyleSheet())
                sheet->forgetWidget(this);
            m_pPane->detachWidget(this);
        }
        m_pPane = pane;
    }
    // Showing is cleared even when the pane is unchanged, so the next update calls setShowing
    // again.
    m_nFlags &= ~eFlag_Showing;
}

bool Widget::contains(const Widget* other) const
{
    // True when other is this widget or any descendant; null gives false.
    for (const Widget* w = other; w; w = w->m_pParentRaw)
    {
        if (w == this)
            return true;
    }
    return false;
}

// ---- Flags and states ----

void Widget::setFlags(u32 bits, bool set)
{
    if (set)
        m_nFlags |= bits;
    else
        m_nFlags &= ~bits;
}

void Widget::setVisible(bool visible)
{
    const u32 before = m_nFlags & kShownBits;
    setFlags(eFlag_Visible, visible);
    const Widget* parent = m_pParentRaw;
    // A root counts its ancestors as visible.
    const bool ancestors = !parent || parent->hasFlags(kShownBits);
    setFlags(eFlag_AncestorsVisible, ancestors);
    // The parent is asked to lay out again only when one of the two visibility bits really
    // changed.
    if ((m_nFlags & kShownBits) != before)
        relayoutParent();
}

void Widget::setDrawn(bool drawn)
{
    if (((m_nFlags & eFlag_Drawn) != 0) == drawn)
        return;
    setFlags(eFlag_Drawn, drawn);
    invalidate(0);
}

void Widget::setEnabled(bool enabled)
{
    if (hasFlags(kEnabledBits) == enabled)
        return;
    setFlags(eFlag_Enabled, enabled);
    requestLayout();
}

void Widget::setSelected(bool selected)
{
    if (((m_nFlags & eFlag_Selected) != 0) == selected)
        return;
    setFlags(eFlag_Selected, selected);
    invalidate(0);
}

void Widget::setHoverSensitive(bool sensitive)
{
    if (((m_nFlags & eFlag_HoverSensitive) != 0) == sensitive)
        return;
    setFlags(eFlag_HoverSensitive, sensitive);
    // Turning sensitivity off also clears the hover role if this widget holds it.
    if (!sensitive && m_pPane && m_pPane->getHoverWidget() == this)
        m_pPane->setHoverWidget(nullptr);
}

void Widget::setFocusable(bool focusable)
{
    setFlags(eFlag_Focusable, focusable);
}

void Widget::setExplicitPosition(bool explicitPosition)
{
    setFlags(eFlag_ExplicitPosition, explicitPosition);
}

void Widget::setLayoutEnabled(bool enabled)
{
    setFlags(eFlag_LayoutEnabled, enabled);
}

void Widget::setPopup(bool popup)
{
    if ((m_bPopup != 0) == popup)
        return;
    m_bPopup = popup ? 1 : 0;
    if (m_pPane)
    {
        // shared_from_this requires the widget to be owned by a shared_ptr.
        if (popup)
            m_pPane->addPopup(shared_from_this());
        else
            m_pPane->removePopup(shared_from_this());
    }
    requestLayout();
    relayoutParent();
}

bool Widget::isEnabled() const
{
    return hasFlags(kEnabledBits);
}

bool Widget::isSelected() const
{
    return (m_nFlags & eFlag_Selected) != 0;
}

bool Widget::isDown() const
{
    // A widget is down only while it is the pane's pressed widget and a button is still held.
    return m_pPane && m_pPane->getPressedWidget() == this && m_pPane->isButtonHeld();
}

bool Widget::isOver() const
{
    return m_pPane && m_pPane->getHoverWidget() == this;
}

bool Widget::hasFocus() const
{
    return m_pPane && m_pPane->getFocusWidget() == this;
}

bool Widget::hasInput() const
{
    return m_pPane && m_pPane->getInputWidget() == this;
}

void Widget::focus()
{
    if (!m_pPane)
        return;
    // The input role is cleared before the focus moves.
    m_pPane->setInputWidget(nullptr);
    m_pPane->setFocusWidget(this);
}

void Widget::releaseFocus()
{
    // Only a focus held by this widget or one of its descendants is released.
    if (!m_pPane || !contains(m_pPane->getFocusWidget()))
        return;
    m_pPane->setInputWidget(nullptr);
    m_pPane->clearFocusWidget();
}

// ---- Geometry ----

void Widget::dirtyOldRectOnParent()
{
    Widget* parent = m_pParentRaw;
    if (!parent || !hasFlags(eFlag_Drawn) || !parent->hasFlags(eFlag_Drawn))
        return;
    // In the parent's own coordinates (relative to its window position), which is how its
    // dirty region is moved into the frame.
    const Point at(m_windowPosition.x - parent->m_windowPosition.x,
                   m_windowPosition.y - parent->m_windowPosition.y);
    // The rect is in parent-relative coordinates: child window position (30,40), parent (10,10)
    // and size (20,5) give (20,30,40,35), which collectDirtyRegion later shifts by the parent's
    // window position.
    parent->m_dirtyRegion.addRect(rectAt(at, m_size));
    parent->flagPane();
}

void Widget::setPosition(const Point& position)
{
    if (position == m_position)
        return;
    dirtyOldRectOnParent();
    m_position = position;
    requestLayout();
}

void Widget::setSize(const Point& request)
{
    // A negative minimum counts as 0, so no size is ever negative.
    s32 width = std::max({request.x, m_minSize.x, 0});
    // A maximum of 0 or less means no limit, and it is applied after the minimum, so it wins when
    // the two conflict: request (-5,300), minimum (10,10), maximum height 200 give (10,200).
    if (m_nMaxWidth > 0 && m_nMaxWidth < width)
        width = m_nMaxWidth;
    s32 height = std::max({request.y, m_minSize.y, 0});
    if (m_nMaxHeight > 0 && m_nMaxHeight < height)
        height = m_nMaxHeight;
    const Point size(width, height);
    if (size == m_size)
        return;
    // A widget placed by its parent only needs the parent to lay out again; an explicitly placed
    // or popup widget marks its old area dirty on the parent and relays itself out.
    if (!(m_nFlags & eFlag_ExplicitPosition) && !m_bPopup)
    {
        m_size = size;
        relayoutParent();
        return;
    }
    dirtyOldRectOnParent();
    m_size = size;
    requestLayout();
}

void Widget::setMinSize(const Point& size)
{
    // Calling setSize with the current size clamps it to the new bounds.
    m_minSize = size;
    setSize(m_size);
}

void Widget::setMaxSize(const Point& size)
{
    m_nMaxWidth = size.x;
    m_nMaxHeight = size.y;
    setSize(m_size);
}

void Widget::setMargin(const Rect& margin)
{
    if (margin == m_margin)
        return;
    m_margin = margin;
    requestLayout();
}

void Widget::setOuterMargin(const Rect& margin)
{
    if (margin == m_outerMargin)
        return;
    m_outerMargin = margin;
    requestLayout();
}

void Widget::setChildOffset(const Point& offset)
{
    if (offset == m_childOffset)
        return;
    m_childOffset = offset;
    requestLayout();
}

void Widget::setZIndex(s32 zIndex)
{
    if (zIndex == m_nZIndex)
        return;
    m_nZIndex = zIndex;
    if (Widget* parent = m_pParentRaw)
    {
        relayoutParent();
        // The cache is rebuilt only when its size differs from m_children, so it must be cleared
        // here for the new index to take effect.
        parent->m_zOrdered.clear();
    }
}

void Widget::raiseToTop()
{
    Widget* parent = m_pParentRaw;
    if (!parent)
        return;
    const std::vector<Ptr>& siblings = parent->getZOrderedChildren();
    if (siblings.empty() || siblings.back().get() == this)
        return;
    // With siblings at z 0, 2 and 5 this widget gets 6; nothing changes if it is already last in z
    // order.
    setZIndex(siblings.back()->m_nZIndex + 1);
}

const std::vector<Widget::Ptr>& Widget::getZOrderedChildren()
{
    // The cache is rebuilt only when the counts differ, so any change that keeps the child count
    // must clear m_zOrdered; stable_sort keeps insertion order among equal z values, so later
    // children paint on top.
    if (m_zOrdered.size() != m_children.size())
    {
        m_zOrdered = m_children;
        std::stable_sort(m_zOrdered.begin(), m_zOrdered.end(),
                         [](const Ptr& a, const Ptr& b) { return a->m_nZIndex < b->m_nZIndex; });
    }
    return m_zOrdered;
}

Point Widget::localToWindow(s32 x, s32 y) const
{
    if (!m_pPane)
        return Point(0, 0);
    // Coordinates are local to the content origin, so the child offset is added; without a pane
    // the result is (0,0).
    return m_pPane->toWindow(x + m_windowPosition.x + m_childOffset.x,
                             y + m_windowPosition.y + m_childOffset.y);
}

Rect Widget::getContentClip() const
{
    // The content box is the widget's window rect inset by its margin, and the result never
    // reaches outside m_clip.
    Rect content(m_windowPosition.x + m_margin.left, m_windowPosition.y + m_margin.top,
                 m_windowPosition.x + m_size.x - m_margin.right,
                 m_windowPosition.y + m_size.y - m_margin.bottom);
    Rect clip = m_clip;
    clip.intersect(content);
    return clip;
}

void Widget::computeGeometry()
{
    Widget* parent = m_pParentRaw;
    if (!parent)
    {
        m_windowPosition = m_position;
        m_clip = rectAt(m_windowPosition, m_size);
        if (m_pPane && !m_bPopup)
            m_clip.intersect(m_pPane->getClientRect());
        return;
    }
    // With parent window position (100,50), left and top margin (4,2), child offset (0,-10) and
    // position (5,5), the window position is (109,47).
    m_windowPosition = Point(
        parent->m_windowPosition.x + parent->m_margin.left + parent->m_childOffset.x + m_position.x,
        parent->m_windowPosition.y + parent->m_margin.top + parent->m_childOffset.y + m_position.y);
    m_clip = rectAt(m_windowPosition, m_size);
    // Popups are not cut to the parent's content, so they can extend outside it.
    if (!m_bPopup)
        m_clip.intersect(parent->getContentClip());
}

// ---- Style identity ----

void Widget::markStyleDirtyRecursive()
{
    m_nFlags |= eFlag_StyleDirty;
    for (const Ptr& child : m_children)
        child->markStyleDirtyRecursive();
}

void Widget::forgetStyleRecursive(StyleSheet* sheet)
{
    sheet->forgetWidget(this);
    for (const Ptr& child : m_children)
        child->forgetStyleRecursive(sheet);
}

void Widget::setStyle(const char* styleClass)
{
    if (styleClass)
    {
        // A null class keeps the current one, yet the size reset below still happens.
        m_style = InternedString(std::string(styleClass));
        if (m_pPane)
        {
            if (StyleSheet* sheet = m_pPane->getStyleSheet())
                forgetStyleRecursive(sheet);
        }
    }
    // The minimum is set before the resize so that setSize can clamp to 18 by 18.
    if (!(m_minSize == Point(18, 18)))
    {
        m_minSize = Point(18, 18);
        setSize(m_size);
    }
    setSize(Point(18, 18));
    m_nFlags |= eFlag_StyleDirty;
    requestLayout();
    for (const Ptr& child : m_children)
        child->markStyleDirtyRecursive();
    if (StyleManager* manager = StyleManager::get())
        manager->forgetWidget(this);
}

void Widget::setAttribute(const std::string& name, const QX::GP::String& value)
{
    const auto found = m_attributes.find(name);
    // An unchanged value causes no restyle.
    if (found != m_attributes.end() && found->second == value)
        return;
    m_attributes[name] = value;
    m_nFlags |= eFlag_StyleDirty;
    requestLayout();
    for (const Ptr& child : m_children)
        child->markStyleDirtyRecursive();
}

const QX::GP::String* Widget::getAttribute(const std::string& name) const
{
    const auto found = m_attributes.find(name);
    return found == m_attributes.end() ? nullptr : &found->second;
}

const StyleTarget* Widget::getStyleParent() const
{
    return m_pParentRaw;
}

const StyleSheet* Widget::getPaneStyleSheet() const
{
    return m_pPane ? m_pPane->getStyleSheet() : nullptr;
}

const StyleTarget* Widget::getPaneRoot() const
{
    return m_pPane ? m_pPane->getRootWidget().get() : nullptr;
}

void Widget::invalidateStyle()
{
    m_nFlags |= eFlag_StyleDirty;
    requestLayout();
    for (const Ptr& child : m_children)
        child->invalidateStyle();
}

template <class T> T Widget::getStyleValue(const char* name, const T& fallback, bool* given) const
{
    return QX::QWL::getStyleValue<T>(*this, name, fallback, given);
}

// Only these five types are instantiated in this file, so callers in other translation units can
// use getStyleValue only with them.
template s32 Widget::getStyleValue<s32>(const char*, const s32&, bool*) const;
template u32 Widget::getStyleValue<u32>(const char*, const u32&, bool*) const;
template bool Widget::getStyleValue<bool>(const char*, const bool&, bool*) const;
template FontRef Widget::getStyleValue<FontRef>(const char*, const FontRef&, bool*) const;
template PictureRef Widget::getStyleValue<PictureRef>(const char*, const PictureRef&, bool*) const;

const Property* Widget::getProperty(const char* name) const
{
    return findStyleProperties(name);
}

FontRef Widget::getFont() const
{
    FontRef fallback;
    // Without a manager container the fallback is a default-constructed FontRef.
    if (ManagerContainer* container = ManagerContainer::instance())
        fallback = container->getFont(ManagerContainer::getDefaultFontDescriptor());
    return getStyleValue<FontRef>("font", fallback);
}

const Property* Widget::findStyleProperties(const char* name) const
{
    const StyleSheet* sheet = getPaneStyleSheet();
    return sheet ? sheet->findProperties(*this, InternedString(std::string(name))) : nullptr;
}

void Widget::collectMatchingStyles(const char* name, std::vector<const Style*>& out) const
{
    if (const StyleSheet* sheet = getPaneStyleSheet())
        sheet->collectMatchingStyles(*this, InternedString(std::string(name)), out);
}

PanelProperties* Widget::getPanelProperties() const
{
    StyleManager* manager = StyleManager::get();
    // Null when no style manager exists.
    return manager ? &manager->getPanelProperties(this) : nullptr;
}

// ---- Dirty marks ----

void Widget::flagPane()
{
    if (Pane* pane = m_pPane)
        pane->requestRepaint();
}

void Widget::invalidate(u32 bits)
{
    // A zero mask means every dirty bit.
    if (bits == 0)
        bits = 0xFFFFFFFFu;
    flagPane();
    u32 current = m_dirty.load();
    // compare_exchange_weak reloads current on failure, so the loop ORs the bits atomically
    // without losing bits set by another thread.
    while (!m_dirty.compare_exchange_weak(current, current | bits))
    {
    }
}

void Widget::requestLayout()
{
    // With layout enabled the work is deferred: update takes m_layout back to 0 and runs the
    // geometry and layout() then.
    if (m_nFlags & eFlag_LayoutEnabled)
    {
        if (Pane* pane = m_pPane)
            pane->requestUpdate();
        m_layout.exchange(1);
        invalidate(0);
        return;
    }
    // Without deferred layout, geometry is recomputed now, and the parent is invalidated too
    // because its painted area changes.
    computeGeometry();
    invalidate(0);
    if (Widget* parent = m_pParentRaw)
        parent->invalidate(0);
}

void Widget::relayoutParent()
{
    Widget* parent = m_pParentRaw;
    // Only with layout enabled is the parent laid out again; otherwise the widget recomputes only
    // its own geometry.
    if (m_nFlags & eFlag_LayoutEnabled)
    {
        if (parent)
            parent->requestLayout();
        requestLayout();
        return;
    }
    requestLayout();
}

void Widget::startTimer(s32 ticks)
{
    // Negative tick counts act as 0, which stops the timer.
    ticks = std::max(ticks, 0);
    if (!m_pPane)
    {
        // The value waits in m_nPendingTimer until update sees a pane; a stored 0 then stops the
        // timer.
        m_nPendingTimer = ticks;
        return;
    }
    if (ticks == 0)
        m_pPane->stopWidgetTimer(this);
    else
        m_pPane->setWidgetTimer(this, ticks);
}
} // namespace QX::QWL
