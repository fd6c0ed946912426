// The per-frame passes of a widget: update (showing, style, layout), the dirty region, painting
// and hit testing.
#include "qx/qwl/PaintContext.h"
#include "qx/qwl/Pane.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/StyleSheet.h"
#include "qx/qwl/Widget.h"

namespace QX::QWL
{
namespace
{
constexpr u32 kShownBits = Widget::eFlag_Visible | Widget::eFlag_AncestorsVisible;
constexpr u32 kEnabledBits = Widget::eFlag_Enabled | Widget::eFlag_AncestorsEnabled;
} // namespace

void Widget::setShowing(Pane* pane, bool showing, bool recursive)
{
    if (pane != m_pPane)
    {
        m_pPane = pane;
        // A new pane means the style and the style manager's data for this widget are out of date.
        m_nFlags |= eFlag_StyleDirty;
        if (StyleManager* manager = StyleManager::get())
            manager->forgetWidget(this);
    }
    if (recursive)
    {
        // In a recursive call the parent's showing state stands in for its visibility bits.
        setFlags(eFlag_AncestorsVisible, showing);
        if (m_bPopup)
        {
            // Popups are skipped in their parent's paint walk, so a popup whose ancestors'
            // visibility changes asks for its own repaint.
            flagPane();
            invalidate(0);
        }
    }
    else
    {
        const Widget* parent = m_pParentRaw;
        setFlags(eFlag_AncestorsVisible, !parent || parent->hasFlags(kShownBits));
    }
    if (((m_nFlags & eFlag_Showing) != 0) != showing)
    {
        // Hiding a subtree that holds the focus clears both the input and focus roles before the
        // callbacks run.
        if (!showing && m_pPane && contains(m_pPane->getFocusWidget()))
        {
            m_pPane->setInputWidget(nullptr);
            m_pPane->clearFocusWidget();
        }
        setFlags(eFlag_Showing, showing);
        onShowingChanged(showing);
        onVisibilityChanged(showing);
    }
    for (const Ptr& child : m_children)
    {
        // Hiding reaches every child; showing reaches only children whose own visible bit is set.
        if (!showing || child->isVisible())
            child->setShowing(pane, showing, true);
    }
}

void Widget::update(Pane* pane, const Rect& parentClip, QX::GP::Region& frameRegion)
{
    Widget* parent = m_pParentRaw;
    if (m_nFlags & eFlag_Visible)
    {
        if (!(m_nFlags & eFlag_Showing))
            setShowing(pane, true, false);
        if (parent)
            setFlags(eFlag_AncestorsEnabled, parent->hasFlags(kEnabledBits));
        if (m_nFlags & eFlag_StyleDirty)
            applyStyle();
        getZOrderedChildren();
        const bool layoutRequested = m_layout.exchange(0) != 0;
        // A parent that is in layout this pass sets eFlag_InLayout, so every visible descendant
        // recomputes its geometry after the parent has moved.
        if (layoutRequested || (parent && (parent->m_nFlags & eFlag_InLayout)))
        {
            const Rect oldClip = m_clip;
            if (parent)
            {
                computeGeometry();
            }
            else
            {
                // A root is clipped to the clip passed in by the caller rather than to the pane's
                // client rect.
                m_windowPosition = m_position;
                m_clip = Rect(m_position.x, m_position.y, m_position.x + m_size.x,
                              m_position.y + m_size.y);
                if (!m_bPopup)
                    m_clip.intersect(parentClip);
            }
            if (layoutRequested)
            {
                // Both the old and new clips are repainted, covering the area the widget left and
                // the area it now fills.
                frameRegion.addRect(oldClip);
                frameRegion.addRect(m_clip);
            }
            m_nFlags |= eFlag_InLayout;
        }
        // A timer started before the widget had a pane is applied here, and -1 marks that none is
        // waiting.
        if (m_nPendingTimer >= 0 && m_pPane)
        {
            const s32 ticks = m_nPendingTimer;
            m_nPendingTimer = -1;
            startTimer(ticks);
        }
        if (layoutRequested)
            layout();
        const Rect childClip = getContentClip();
        // The children may change while they are updated (a widget removed by its own layout
        // or style): walk a copy.
        const std::vector<Ptr> children = m_children;
        for (const Ptr& child : children)
        {
            // A child reparented during this walk is skipped.
            if (child->m_pParentRaw == this)
                child->update(pane, childClip, frameRegion);
        }
        onLayoutDone();
        m_nFlags &= ~eFlag_InLayout;
    }
    else if ((m_nFlags & eFlag_Showing) || m_pPane != pane)
    {
        // The focus is handed to the parent; if it still lies inside this subtree after the
        // hand-off, it is cleared.
        if (m_pPane && contains(m_pPane->getFocusWidget()))
        {
            m_pPane->setInputWidget(nullptr);
            m_pPane->setFocusWidget(parent);
            if (contains(m_pPane->getFocusWidget()))
                m_pPane->clearFocusWidget();
        }
        setShowing(pane, false, false);
    }
    // The shape is rebuilt from the children's regions on every pass, hidden or not, and getRegion
    // uses it when neither shape flag is set.
    m_shape.makeEmpty();
    for (const Ptr& child : m_children)
    {
        QX::GP::Region childShape;
        if (child->getRegion(childShape))
            QX::GP::Region::unite(m_shape, m_shape, childShape);
    }
}

void Widget::clearDirtyRecursive()
{
    m_dirty.exchange(0);
    m_dirtyRegion.makeEmpty();
    for (const Ptr& child : m_children)
        child->clearDirtyRecursive();
}

void Widget::collectDirtyRegion(QX::GP::Region& frameRegion)
{
    // The dirty bits are taken atomically, so bits set while this runs wait for the next frame.
    const u32 bits = m_dirty.exchange(0);
    QX::GP::Region own;
    const int result = getDirtyRegion(own, bits);
    const Rect whole(m_windowPosition.x, m_windowPosition.y, m_windowPosition.x + m_size.x,
                     m_windowPosition.y + m_size.y);
    bool wholeAdded = false;
    // getDirtyRegion's result chooses the area: 1, or 0 with any bit set, means the whole rect; 2
    // means its own widget-local region, shifted here to window coordinates; otherwise the old
    // child rects gathered in m_dirtyRegion are used.
    if (result == 1 || (result == 0 && bits != 0))
    {
        frameRegion.addRect(whole);
        wholeAdded = true;
    }
    else if (result == 2)
    {
        own.translate(m_windowPosition.x, m_windowPosition.y);
        QX::GP::Region::unite(frameRegion, frameRegion, own);
    }
    else if (!m_dirtyRegion.isEmpty())
    {
        m_dirtyRegion.translate(m_windowPosition.x, m_windowPosition.y);
        QX::GP::Region::unite(frameRegion, frameRegion, m_dirtyRegion);
    }
    m_dirtyRegion.makeEmpty();
    for (const Ptr& child : m_children)
    {
        if (!child->isVisible() && !child->isShowing())
            continue;
        // When the whole rect was added, the children's marks are cleared instead of collected.
        if (wholeAdded)
            child->clearDirtyRecursive();
        else
            child->collectDirtyRegion(frameRegion);
    }
}

void Widget::paint(Canvas& canvas, const QX::GP::Region& frameRegion)
{
    if (m_clip.isEmpty() || !hasFlags(kShownBits | eFlag_Drawn))
        return;
    // Widgets that are not shown or not drawn, or whose clip is empty, paint nothing, and their
    // children are skipped with them.
    PaintContext context(canvas, frameRegion, m_clip);
    // Background drawing comes before the children and foreground drawing after them, both through
    // draw with the same context, switched to the foreground phase for the second call.
    if (m_nFlags & eFlag_DrawBackground)
    {
        canvas.setOrigin(m_windowPosition);
        draw(context);
        canvas.resetClip();
        canvas.resetOrigin();
    }
    for (const Ptr& child : getZOrderedChildren())
    {
        // Popups are left out of this tree walk, and children whose clip lies entirely outside the
        // frame region are skipped.
        if (child->m_bPopup)
            continue;
        if (frameRegion.classifyRect(child->m_clip) == QX::GP::Region::eOutside)
            continue;
        child->paint(canvas, frameRegion);
    }
    if (m_nFlags & eFlag_DrawForeground)
    {
        context.setPhase(PaintContext::ePhase_Foreground);
        canvas.setOrigin(m_windowPosition);
        draw(context);
        canvas.resetClip();
        canvas.resetOrigin();
    }
}

Widget::Ptr Widget::hitTest(const Point& p)
{
    // A point outside this widget's clip misses the whole subtree, popups included, because
    // children are tested only after this check.
    if (p.x < m_clip.left || p.y < m_clip.top || p.x >= m_clip.right || p.y >= m_clip.bottom)
        return nullptr;
    if (!hasFlags(kShownBits | eFlag_Drawn | kEnabledBits))
        return nullptr;
    const std::vector<Ptr>& ordered = getZOrderedChildren();
    // Children are tried from the highest z down, so the one painted on top wins.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
    {
        if (Ptr hit = (*it)->hitTest(p))
            return hit;
    }
    // The callback gets widget-local coordinates and can reject only this widget; a child hit has
    // already returned.
    if (m_hitTest && !m_hitTest(Point(p.x - m_windowPosition.x, p.y - m_windowPosition.y)))
        return nullptr;
    return shared_from_this();
}

int Widget::sendMouseEvent(int eventId, const MouseData& mouse)
{
    // The drag source sees the event first: a press it holds back or a drag it started is not
    // the widget's.
    const int filtered = filterMouseEvent(eventId, mouse);
    // onMouseEvent runs only when the filter passes the event, and the filter's result is returned
    // either way.
    if (filtered == eFilter_Pass)
        onMouseEvent(eventId, mouse);
    return filtered;
}
} // namespace QX::QWL
