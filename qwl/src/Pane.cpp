/*
 * Hosts a widget tree inside a window. It holds the root and a list of popups and tracks which
 * widget is hovered, entered, pressed, focused and taking input. It also runs per-widget tick
 * timers and routes window events to the mouse, key and drag handlers. Roles are raw pointers, and
 * detachWidget clears every role that names a leaving widget; calls into widgets go through hold()
 * so a widget may destroy itself during the call. Each tick, update runs layout passes and
 * collects dirty regions. paint then clears the touched area and paints the root and the popups
 * over it.
 */
#include "qx/qwl/Pane.h"

#include "qx/qwl/HelpManager.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/StyleSheet.h"
#include "qx/uia/Picture.h"
#include "qx/uia/WindowBase.h"

#include <algorithm>

namespace QX::QWL
{
namespace
{
// Keeps a widget alive while the pane calls it, so that it may destroy itself from its own
// event, signal or timer. Widgets not held by a shared pointer are called as they are.
Widget::Ptr hold(Widget* widget)
{
    return widget ? widget->weak_from_this().lock() : nullptr;
}
} // namespace

Pane::Pane() = default;

Pane::~Pane()
{
    // No role survives the pane, and nothing below reaches for the host window, which is gone.
    m_pHover = m_pEntered = m_pPressed = nullptr;
    m_pFocus = m_pPreviousFocus = m_pInput = nullptr;
    m_mouseFilter = nullptr;
    m_pFilterOwner = nullptr;
    // The root is moved out first, so m_root is already empty while setPane(nullptr) runs.
    if (m_root)
    {
        Widget::Ptr root = std::move(m_root);
        root->setPane(nullptr);
    }
    m_popups.clear();
    m_timers.clear();
}

Rect Pane::getClientRect() const
{
    return Rect(0, 0, m_size.x, m_size.y);
}

void Pane::invalidateAll()
{
    if (m_root)
        m_root->invalidate(0);
}

Point Pane::toScreen(const Point& point) const
{
    // toWindow maps pane points to themselves, so only the host's client-to-screen offset is
    // added.
    Point p = toWindow(point.x, point.y);
    if (QX::UIA::WindowBase* host = getHostWindow())
        host->clientToScreen(p);
    return p;
}

Point Pane::toWindow(s32 x, s32 y) const
{
    return Point(x, y);
}

// Runs one throwaway update pass on a scratch region, then asks the root for layout again so the
// next real update lays it out at the pane's size.
void Pane::relayout()
{
    if (!m_root)
        return;
    // A local owner keeps the root alive through the pass even if m_root is replaced meanwhile.
    Widget::Ptr root = m_root;
    QX::GP::Region scratch;
    root->update(this, Rect(0, 0, 100, 100), scratch);
    root->requestLayout();
}

void Pane::addPopup(Widget::Ptr widget)
{
    // Removing first keeps each popup in the list once and moves a re-added one to the end, which
    // widgetAt tests first.
    removePopup(widget);
    if (!widget)
        return;
    m_popups.push_back(std::move(widget));
    // A tooltip would show beside the popup and partly under it: it goes while one is open.
    if (m_pHelpManager)
        m_pHelpManager->hideHelp();
}

void Pane::removePopup(Widget::Ptr widget)
{
    // widget is a copy, so erasing the entry never ends the widget's life in the middle.
    const auto found = std::find(m_popups.begin(), m_popups.end(), widget);
    if (found != m_popups.end())
        m_popups.erase(found);
}

// Key events climb first from the input widget through ancestors that accept input, then from the
// focus widget through focusable ones. The first enabled widget whose onKeyEvent returns true
// stops the search, so a widget on both chains may be asked twice.
bool Pane::dispatchKeyEvent(int eventId, void* keyData)
{
    for (Widget::Ptr w = hold(m_pInput); w; w = w->getParent())
    {
        if ((w->getFlags() & Widget::eFlag_AcceptsInput) && w->isEnabled() &&
            w->onKeyEvent(eventId, keyData))
            return true;
    }
    for (Widget::Ptr w = hold(m_pFocus); w; w = w->getParent())
    {
        if ((w->getFlags() & Widget::eFlag_Focusable) && w->isEnabled() &&
            w->onKeyEvent(eventId, keyData))
            return true;
    }
    return false;
}

bool Pane::handleWindowEvent(int eventId, void* data)
{
    // Ids from 1000 to 1099 are routed to the mouse handler, 1100 to 1199 to the key handler and
    // 1300 to 1399 to the drag handler; other ids fall through to the single events below.
    if (eventId >= 1000 && eventId <= 1099)
        return handleMouseEvent(eventId, data);
    if (eventId >= 1100 && eventId <= 1199)
        return dispatchKeyEvent(eventId, data);
    if (eventId >= 1300 && eventId <= 1399)
        return handleDragEvent(eventId, data);
    if (eventId == QX::UIA::EVENT_FOCUS_OUT)
    {
        clearFocusWidget();
        return true;
    }
    // A press in another window or on the desktop is a press outside the open popups that
    // this window never hears of; what it hears is that it is no longer the active window.
    if (eventId == QX::UIA::EVENT_DEACTIVATED)
    {
        closePopups();
        return false;
    }
    // Losing capture ends any press: hover is cleared, and the pressed widget is repainted before
    // the pane lets go of it.
    if (eventId == QX::UIA::EVENT_CAPTURE_LOST)
    {
        setHoverWidget(nullptr);
        if (m_pPressed)
        {
            repaint(m_pPressed);
            m_pPressed = nullptr;
        }
        return true;
    }
    return false;
}

void Pane::setRootWidget(Widget::Ptr root, const QX::GP::String& name)
{
    // Popups are closed before the tree is replaced, and the old root is moved out before
    // setPane(nullptr), so m_root never names the widget being detached.
    closePopups();
    if (m_root)
    {
        Widget::Ptr old = std::move(m_root);
        old->setPane(nullptr);
    }
    m_root = std::move(root);
    if (!m_root)
        return;
    // The root's id comes straight from name and is set before it joins the pane and gets the
    // pane's size.
    m_root->m_id = InternedWString(name);
    m_root->setPane(this);
    m_root->setSize(m_size);
    m_root->invalidateStyle();
    m_root->requestLayout();
    relayout();
}

void Pane::setSize(const Point& size)
{
    // An unchanged size does nothing, so popups stay open; any real change of size closes all of
    // them.
    if (size == m_size)
        return;
    m_size = size;
    if (m_root)
    {
        m_root->setSize(size);
        m_root->requestLayout();
    }
    closePopups();
}

void Pane::closePopups()
{
    while (!m_popups.empty())
    {
        // A copy of the entry: leaving the parent takes it out of the layer.
        Widget::Ptr first = m_popups.front();
        Widget::Ptr parent = first->getParent();
        if (parent)
            parent->removeChild(first);
        // An entry without a parent (or one its parent kept) is dropped instead of spinning.
        if (!m_popups.empty() && m_popups.front() == first)
            m_popups.erase(m_popups.begin());
    }
}

void Pane::loadStyleSheet(const std::string& name)
{
    if (StyleManager* manager = StyleManager::get())
        manager->setStyleSheet(name);
    if (m_root)
        m_root->invalidateStyle();
}

// A sheet set on the pane wins over the manager's active sheet; with neither, the result is null.
StyleSheet* Pane::getStyleSheet() const
{
    if (m_pOwnSheet)
        return m_pOwnSheet;
    StyleManager* manager = StyleManager::get();
    return manager ? manager->getActiveStyleSheet() : nullptr;
}

bool Pane::isButtonHeld() const
{
    // True while any button number is marked held in m_buttons.
    return std::any_of(m_buttons.begin(), m_buttons.end(), [](QX::GP::u8 b) { return b != 0; });
}

void Pane::repaint(Widget* widget)
{
    if (widget)
        widget->invalidate(0);
}

void Pane::repaintIfHoverSensitive(Widget* widget)
{
    if (widget && (widget->getFlags() & Widget::eFlag_HoverSensitive))
        widget->invalidate(0);
}

// Climbs from widget to the nearest ancestor that accepts input. If the climb ends on one that
// does not accept input, or on a disabled one, input is cleared. The old and new input widgets are
// each repainted and told through onInputChanged, held while called when they can be, and focus
// follows the new input widget.
void Pane::setInputWidget(Widget* widget)
{
    if (widget == m_pInput)
        return;
    Widget* found = widget;
    while (found && !(found->getFlags() & Widget::eFlag_AcceptsInput) && found->m_pParentRaw)
        found = found->m_pParentRaw;
    if (found && (!(found->getFlags() & Widget::eFlag_AcceptsInput) || !found->isEnabled()))
        found = nullptr;
    if (found == m_pInput)
        return;
    if (Widget::Ptr old = hold(m_pInput))
    {
        repaint(old.get());
        old->onInputChanged();
    }
    else if (m_pInput)
    {
        repaint(m_pInput);
        m_pInput->onInputChanged();
    }
    m_pInput = found;
    setFocusWidget(found);
    if (Widget::Ptr now = hold(found))
    {
        repaint(now.get());
        now->onInputChanged();
    }
    else if (found)
    {
        repaint(found);
        found->onInputChanged();
    }
}

// Focus moves only to a focusable widget or ancestor; a null or wholly unfocusable chain leaves
// the current focus as it is. The old focus is remembered in m_pPreviousFocus, and the host window
// is asked for keyboard focus whenever some widget holds it.
void Pane::setFocusWidget(Widget* widget)
{
    Widget* found = widget;
    while (found && !(found->getFlags() & Widget::eFlag_Focusable) && found->m_pParentRaw)
        found = found->m_pParentRaw;
    if (found && (found->getFlags() & Widget::eFlag_Focusable) && found != m_pFocus)
    {
        repaint(m_pFocus);
        m_pPreviousFocus = m_pFocus;
        m_pFocus = found;
        repaint(found);
    }
    if (m_pFocus)
    {
        if (QX::UIA::WindowBase* host = getHostWindow())
            host->setFocus();
    }
}

void Pane::clearFocusWidget()
{
    repaint(m_pFocus);
    m_pFocus = nullptr;
}

// Only hover-sensitive widgets repaint. A disabled new hover is recorded but not repainted.
void Pane::setHoverWidget(Widget* widget)
{
    if (widget == m_pHover)
        return;
    repaintIfHoverSensitive(m_pHover);
    m_pHover = widget;
    if (widget && widget->isEnabled())
        repaintIfHoverSensitive(widget);
}

void Pane::setPressedWidget(Widget* widget)
{
    if (widget == m_pPressed)
        return;
    repaint(m_pPressed);
    repaint(widget);
    m_pPressed = widget;
}

void Pane::setMouseFilter(tMouseFilter filter, Widget* owner)
{
    // filtered is the state before the call. Capture is taken when a filter appears where there
    // was none and released when the last filter is cleared; replacing one filter with another
    // leaves capture alone.
    const bool filtered = static_cast<bool>(m_mouseFilter);
    m_mouseFilter = std::move(filter);
    m_pFilterOwner = m_mouseFilter ? owner : nullptr;
    // An open popup closes on a press anywhere else, on the desktop or in another program's
    // window too, which only the capture brings to this window.
    if (filtered != static_cast<bool>(m_mouseFilter))
        if (QX::UIA::WindowBase* host = getHostWindow())
            host->holdMouseCapture(!filtered);
}

void Pane::setCursorCallbacks(tSetCursor setCursor, tResetCursor resetCursor)
{
    m_setCursor = std::move(setCursor);
    m_resetCursor = std::move(resetCursor);
}

void Pane::setCursor(HCURSOR cursor)
{
    if (m_setCursor)
        m_setCursor(cursor);
}

void Pane::resetCursor()
{
    if (m_resetCursor)
        m_resetCursor();
}

s32 Pane::getTimingConstant(int index) const
{
    // Indices outside m_timing read as 0.
    return index >= 0 && index < static_cast<int>(m_timing.size()) ? m_timing[index] : 0;
}

void Pane::requestRepaint()
{
    // Requests are bits in an atomic word, which runUpdatePasses swaps to zero and then acts on.
    m_requests.fetch_or(eRequest_Repaint);
}

void Pane::requestUpdate()
{
    // An update request always carries a repaint request with it.
    m_requests.exchange(eRequest_Repaint | eRequest_Update);
}

void Pane::forgetWidget(Widget* widget)
{
    // The widget is dropped from the style manager's records first, then from every role the pane
    // gives it.
    if (StyleManager* manager = StyleManager::get())
        manager->forgetWidget(widget);
    detachWidget(widget);
}

// Clears each role that points at widget so no later event reaches it. A pressed widget is
// repainted to show the release, and focus first tries to move to a focusable ancestor.
void Pane::detachWidget(Widget* widget)
{
    if (!widget)
        return;
    if (m_pEntered == widget)
        m_pEntered = nullptr;
    if (m_root.get() == widget)
        m_root.reset();
    if (m_pHover == widget)
        m_pHover = nullptr;
    if (m_pPressed == widget)
    {
        repaint(widget);
        m_pPressed = nullptr;
    }
    if (m_pFocus == widget)
    {
        if (Widget* parent = widget->m_pParentRaw)
            setFocusWidget(parent);
        // No focusable ancestor: the focus is dropped rather than left on the widget.
        if (m_pFocus == widget)
            m_pFocus = nullptr;
    }
    if (m_pPreviousFocus == widget)
        m_pPreviousFocus = nullptr;
    if (m_pInput == widget)
        m_pInput = nullptr;
    const auto popup = std::find_if(m_popups.begin(), m_popups.end(),
                                    [widget](const Widget::Ptr& p) { return p.get() == widget; });
    if (popup != m_popups.end())
    {
        // The entry is copied out before the erase, so if it held the widget's last reference, the
        // widget ends only after the list is consistent.
        Widget::Ptr keep = *popup;
        m_popups.erase(popup);
    }
    for (tWidgetTimer& timer : m_timers)
    {
        if (timer.widget == widget)
        {
            // Timer entries are blanked rather than erased because processTimers may be walking
            // the list; its sweep drops them later.
            timer.widget = nullptr;
            timer.ticks = 0;
        }
    }
    if (m_pFilterOwner == widget)
    {
        m_mouseFilter = nullptr;
        m_pFilterOwner = nullptr;
    }
}

Widget::Ptr Pane::widgetAt(const Point& windowPoint) const
{
    // Popups are tested from the last added, which is drawn on top, down to the first, and the
    // root only after all of them.
    for (auto it = m_popups.rbegin(); it != m_popups.rend(); ++it)
    {
        if (Widget::Ptr hit = (*it)->hitTest(windowPoint))
            return hit;
    }
    return m_root ? m_root->hitTest(windowPoint) : nullptr;
}

// ---- Timers ----

void Pane::setWidgetTimer(Widget* widget, s32 ticks)
{
    // Zero or negative ticks start no timer and leave any running one untouched.
    if (!widget || ticks <= 0)
        return;
    // A restarted timer goes to the end, so callbacks come in start order and a timer started
    // inside processTimers is not counted down by the walk that is running.
    for (tWidgetTimer& timer : m_timers)
    {
        if (timer.widget == widget)
        {
            timer.widget = nullptr;
            timer.ticks = 0;
        }
    }
    m_timers.push_back(tWidgetTimer{widget, ticks});
}

void Pane::stopWidgetTimer(Widget* widget)
{
    // The entry keeps its widget but with zero ticks it never fires, and the next sweep in
    // processTimers drops it.
    for (tWidgetTimer& timer : m_timers)
    {
        if (timer.widget == widget)
            timer.ticks = 0;
    }
}

s32 Pane::getWidgetTimer(const Widget* widget) const
{
    for (const tWidgetTimer& timer : m_timers)
    {
        if (timer.widget == widget && timer.ticks > 0)
            return timer.ticks;
    }
    // -1 means the widget has no running timer.
    return -1;
}

// Each call counts every live timer down by one and calls onTimer on the call that reaches zero; a
// timer set to 3 fires on the third call. Timers of hidden widgets pause. Only entries present at
// the start are visited, and the size is rechecked in case the list shrinks during a callback.
void Pane::processTimers()
{
    const std::size_t count = m_timers.size();
    for (std::size_t i = 0; i < count && i < m_timers.size(); ++i)
    {
        Widget* widget = m_timers[i].widget;
        if (!widget || m_timers[i].ticks <= 0 || !widget->isShown())
            continue;
        if (--m_timers[i].ticks != 0)
            continue;
        Widget::Ptr keep = hold(widget);
        ++m_nDispatchDepth;
        widget->onTimer();
        --m_nDispatchDepth;
    }
    // Spent and blanked entries are swept only by the outermost call, so a processTimers nested
    // inside onTimer never erases under the running loop.
    if (m_nDispatchDepth <= 0)
    {
        m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                      [](const tWidgetTimer& t)
                                      { return !t.widget || t.ticks <= 0; }),
                       m_timers.end());
    }
}

// ---- Update and paint ----

void Pane::update(QX::GP::Region& dirtyRegion)
{
    if (!m_root)
        return;
    const Rect clip = getClientRect();
    runUpdatePasses(clip, dirtyRegion);
    QX::GP::Region clipRegion;
    clipRegion.setRect(clip);
    // After the passes, the dirty region is cut down to the client rect, so nothing outside the
    // pane is reported.
    QX::GP::Region::intersect(dirtyRegion, dirtyRegion, clipRegion);
}

// Takes all pending requests at once and runs update passes while an update is asked for, up to
// kMaxUpdatePasses; requests raised during a pass are taken into the next one. After each pass,
// unless a press is in progress, the hover is recomputed at the last mouse point, since the pass
// may have moved widgets under it.
void Pane::runUpdatePasses(const Rect& clip, QX::GP::Region& dirtyRegion)
{
    u32 taken = m_requests.exchange(0);
    int passes = 0;
    while ((taken & eRequest_Update) && passes < kMaxUpdatePasses && m_root)
    {
        Widget::Ptr root = m_root;
        root->update(this, clip, dirtyRegion);
        if (!m_pPressed)
        {
            if (Widget::Ptr hovered = widgetAt(m_lastMouse))
                setHoverWidget(hovered.get());
        }
        ++passes;
        taken &= ~u32(eRequest_Update);
        taken |= m_requests.exchange(0);
    }
    // Requests still open after the last pass carry over to the next tick, so no widget is
    // left without its layout.
    if (taken & eRequest_Update)
        m_requests.fetch_or(eRequest_Update);
    if (taken & eRequest_Repaint)
    {
        // Dirty areas are collected from the last popup down to the first and then from the root,
        // walking a copy of the list.
        const std::vector<Widget::Ptr> popups = m_popups;
        for (auto it = popups.rbegin(); it != popups.rend(); ++it)
            (*it)->collectDirtyRegion(dirtyRegion);
        if (Widget::Ptr root = m_root)
            root->collectDirtyRegion(dirtyRegion);
    }
}

void Pane::paint(Canvas& canvas, const QX::GP::Region& area, int mode)
{
    if (!m_root)
        return;
    // An empty area means the root's whole rectangle.
    if (!area.isEmpty())
    {
        paintArea(canvas, area, mode);
        return;
    }
    QX::GP::Region whole;
    whole.setRect(Rect(0, 0, m_root->getWidth(), m_root->getHeight()));
    paintArea(canvas, whole, mode);
}

// Unless the mode is ePaint_Popups, each area rectangle inside both the root's clip and the canvas
// picture is cleared first. The root is painted if the mode has ePaint_Root and its clip touches
// the area. Popups are painted from a copy in list order, so the last added lands on top.
void Pane::paintArea(Canvas& canvas, const QX::GP::Region& area, int mode)
{
    Widget::Ptr root = m_root;
    const Rect rootClip = root->getClipRect();
    if (mode != ePaint_Popups)
    {
        QX::UIA::Picture* picture = canvas.getPicture();
        const Rect bounds(0, 0, picture ? picture->getWidth() : 0,
                          picture ? picture->getHeight() : 0);
        area.forEachRect(
            [&](const Rect& rect)
            {
                Rect part = rect;
                if (part.intersect(rootClip) && part.intersect(bounds))
                    picture->clearRect(part, 0);
            });
    }
    if ((mode & ePaint_Root) && area.classifyRect(rootClip) != QX::GP::Region::eOutside)
        root->paint(canvas, area);
    if (mode & ePaint_Popups)
    {
        const std::vector<Widget::Ptr> popups = m_popups;
        for (const Widget::Ptr& popup : popups)
        {
            if (area.classifyRect(popup->getClipRect()) != QX::GP::Region::eOutside)
                popup->paint(canvas, area);
        }
    }
}
} // namespace QX::QWL
