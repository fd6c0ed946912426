// The pane's mouse: hover, press, release and click, drags with a held button, the wheel, and
// the mouse filter of popups.
#include "qx/qwl/HelpManager.h"
#include "qx/qwl/Pane.h"
#include "qx/uia/DropEventData.h"

namespace QX::QWL
{
namespace
{
using QX::UIA::MouseEventData;

Widget::Ptr hold(Widget* widget)
{
    return widget ? widget->weak_from_this().lock() : nullptr;
}

// The event's position, modifiers and for buttons the button and action, as one record.
bool readRecord(int eventId, const void* data, MouseEventData& out)
{
    // Starts from all zeros, so fields that an event kind does not carry read as 0; a leave
    // without data is still accepted.
    out = MouseEventData{0, 0, 0, 0, 0};
    if (!data)
        return eventId == QX::UIA::EVENT_MOUSE_LEAVE;
    switch (eventId)
    {
    case QX::UIA::EVENT_MOUSE_BUTTON:
        out = *static_cast<const MouseEventData*>(data);
        return true;
    case QX::UIA::EVENT_MOUSE_WHEEL:
    {
        const auto* wheel = static_cast<const QX::UIA::tWheelEventData*>(data);
        out.x = wheel->x;
        out.y = wheel->y;
        out.modifiers = wheel->modifiers;
        return true;
    }
    case QX::UIA::EVENT_MOUSE_DRAG:
    case QX::UIA::EVENT_MOUSE_MOVE:
    case QX::UIA::EVENT_MOUSE_ENTER:
    case QX::UIA::EVENT_MOUSE_LEAVE:
    {
        const auto* pointer = static_cast<const QX::UIA::tPointerEventData*>(data);
        out.x = pointer->x;
        out.y = pointer->y;
        out.modifiers = pointer->modifiers;
        return true;
    }
    default:
        return false;
    }
}
} // namespace

void Pane::sendMouse(Widget* widget, int eventId, const MouseEventData& mouse)
{
    Widget::Ptr keep = hold(widget);
    if (!widget)
        return;
    const Point& at = widget->getWindowPosition();
    const MouseEventData local{m_lastMouse.x - at.x, m_lastMouse.y - at.y, mouse.modifiers,
                               mouse.button, mouse.action};
    // A drag that starts in the widget's drag source ends its press.
    if (widget->sendMouseEvent(eventId, local) == 2 && m_pPressed == widget)
        setPressedWidget(nullptr);
}

// Reads the event into one record, updates the last mouse point and finds the widget under it. A
// popup's mouse filter may then turn the event into a leave before it is dispatched by kind. Every
// event that readRecord accepts returns true, whether or not a widget acted on it.
bool Pane::handleMouseEvent(int eventId, void* data)
{
    if (!m_root)
        return false;
    MouseEventData m{};
    if (!readRecord(eventId, data, m))
        return false;
    // The button-state array has one entry per button number 0 to 4; anything else is not a
    // button this pane knows.
    if (eventId == QX::UIA::EVENT_MOUSE_BUTTON && m.button > 4)
        return true;
    // A leave without data keeps the old point.
    if (data)
        m_lastMouse = Point(m.x, m.y);
    Widget::Ptr target;
    if (eventId != QX::UIA::EVENT_MOUSE_LEAVE)
        target = widgetAt(m_lastMouse);
    // While a press is in progress the filter is skipped, so drags and the release still reach the
    // pressed widget rather than becoming a leave.
    if (!m_pPressed && m_mouseFilter)
    {
        // Copies: the filter may remove itself (and its owner) while it runs.
        const tMouseFilter filter = m_mouseFilter;
        const Widget::Ptr owner = hold(m_pFilterOwner);
        if (filter(target.get(), eventId, m))
            eventId = QX::UIA::EVENT_MOUSE_LEAVE;
    }
    switch (eventId)
    {
    case QX::UIA::EVENT_MOUSE_BUTTON:
        // Action 2 is handled as a release; any other action as a press.
        if (m.action == 2)
            onButtonUp(m, target.get());
        else
            onButtonDown(m, target.get());
        break;
    case QX::UIA::EVENT_MOUSE_DRAG:
    {
        // Picks the lowest held button above 0. Button 0 leaves button at 0, which means none, so
        // no drag event is sent for it.
        u32 button = 0;
        for (u32 b = 0; b < m_buttons.size() && !button; ++b)
        {
            if (m_buttons[b])
                button = b;
        }
        // During a press, drags go to the pressed widget wherever the mouse is, and one flagged
        // TracksDragOver also moves the hover to the widget under the mouse. Without a press, the
        // hover follows the mouse and receives the drag.
        if (Widget::Ptr pressed = hold(m_pPressed); m_pPressed)
        {
            if (target.get() != m_pPressed)
                repaint(m_pPressed);
            if (target && (m_pPressed->getFlags() & Widget::eFlag_TracksDragOver) &&
                m_pPressed != target.get())
                setHoverWidget(target.get());
            if (button)
                sendMouse(m_pPressed, Widget::eMouse_Drag + static_cast<int>(button),
                          MouseEventData{m.x, m.y, m.modifiers, button, 0});
        }
        else if (button && target)
        {
            setHoverWidget(target.get());
            sendMouse(m_pHover, Widget::eMouse_Drag + static_cast<int>(button),
                      MouseEventData{m.x, m.y, m.modifiers, button, 0});
        }
        break;
    }
    case QX::UIA::EVENT_MOUSE_MOVE:
        updateHover(target.get());
        if (m_pHover)
        {
            Widget::Ptr hovered = hold(m_pHover);
            // No tooltip while a popup is open: it would cover the popup or be covered by it.
            if (m_pHelpManager && m_popups.empty())
                m_pHelpManager->onMouseMove(m_pHover, m_lastMouse.x, m_lastMouse.y);
            else if (m_pHelpManager)
                m_pHelpManager->hideHelp();
            if (m_pHover)
                sendMouse(m_pHover, QX::UIA::EVENT_MOUSE_MOVE,
                          MouseEventData{m.x, m.y, m.modifiers, 0, 0});
        }
        break;
    case QX::UIA::EVENT_MOUSE_WHEEL:
        // Wheel turns during a press are dropped.
        if (target && !m_pPressed)
        {
            const auto* wheel = static_cast<const QX::UIA::tWheelEventData*>(data);
            const Point& at = target->getWindowPosition();
            tWheelData record;
            record.x = m_lastMouse.x - at.x;
            record.y = m_lastMouse.y - at.y;
            record.modifiers = m.modifiers;
            // steps is the delta in whole notches with the sign flipped, and the division
            // truncates. With d per notch, a delta of 2d gives -2, and a delta smaller than d
            // gives 0.
            record.steps = -(wheel->delta / MouseEventData::getWheelDeltaPerNotch());
            record.vertical = wheel->vertical;
            target->onMouseWheel(record);
        }
        break;
    case QX::UIA::EVENT_MOUSE_ENTER:
        setHoverWidget(target.get());
        break;
    case QX::UIA::EVENT_MOUSE_LEAVE:
        if (m_pHelpManager)
            m_pHelpManager->hideHelp();
        updateHover(nullptr);
        // Leaving clears the double-press mark, so the next press and release can click again.
        m_bDoublePress = false;
        break;
    default:
        break;
    }
    return true;
}

// The first button of a press makes target the pressed widget, gives it focus and input, and
// clears the button array. Buttons added while pressed go to that same widget. Button 0 and
// missing or disabled targets are ignored.
void Pane::onButtonDown(const MouseEventData& m, Widget* target)
{
    if (!target || !target->isEnabled() || m.button == 0)
        return;
    Widget::Ptr keep = hold(target);
    if (!m_pPressed)
    {
        setFocusWidget(target);
        setInputWidget(target);
        setPressedWidget(target);
        m_buttons.fill(0);
    }
    m_buttons[m.button] = 1;
    setHoverWidget(target);
    const int button = static_cast<int>(m.button);
    sendMouse(m_pPressed, Widget::eMouse_Press + button, m);
    m_bDoublePress = false;
    // Action 3 adds a double press after the press and sets the mark that keeps the matching
    // release from also clicking.
    if (m.action == 3)
    {
        sendMouse(m_pPressed, Widget::eMouse_DoublePress + button, m);
        m_bDoublePress = true;
    }
}

// The release goes to the pressed widget even after the mouse has left it, otherwise to the widget
// under the mouse. Each held button gets a release, and also a click when the mouse is still over
// the pressed widget and no double press came before it. The press then ends and all buttons
// clear.
void Pane::onButtonUp(const MouseEventData& m, Widget* target)
{
    Widget* receiver = m_pPressed ? m_pPressed : target;
    if (!receiver)
        return;
    Widget::Ptr keepReceiver = hold(receiver);
    Widget::Ptr keepTarget = hold(target);
    setHoverWidget(target);
    for (u32 b = 0; b < m_buttons.size(); ++b)
    {
        if (!m_buttons[b])
            continue;
        const MouseEventData release{m.x, m.y, m.modifiers, b, 2};
        sendMouse(receiver, Widget::eMouse_Release + static_cast<int>(b), release);
        // Example: press on A, move onto B, release. A gets the release, but with the hover now on
        // B it gets no click.
        if (m_pPressed == m_pHover && m_pPressed == receiver && !m_bDoublePress)
            sendMouse(receiver, Widget::eMouse_Click + static_cast<int>(b), release);
    }
    m_bDoublePress = false;
    if (m_pPressed)
    {
        repaint(m_pPressed);
        m_pPressed = nullptr;
    }
    m_buttons.fill(0);
}

// The entered widget gets a zero-filled leave and the new hover gets an enter, in that order, only
// when the hover really changes.
void Pane::updateHover(Widget* target)
{
    setHoverWidget(target);
    if (m_pEntered == m_pHover)
        return;
    if (Widget* entered = m_pEntered)
        sendMouse(entered, QX::UIA::EVENT_MOUSE_LEAVE, MouseEventData{0, 0, 0, 0, 0});
    m_pEntered = m_pHover;
    if (m_pEntered)
        sendMouse(m_pEntered, QX::UIA::EVENT_MOUSE_ENTER, MouseEventData{0, 0, 0, 0, 0});
}

// Starts a press on target without a real button event. The mouse filter may veto it, and the
// hover is dropped with no leave or enter. The event reaches target only after focus, input and
// press are set.
void Pane::pressWidget(Widget* target, int eventId, const MouseEventData& mouse)
{
    if (m_mouseFilter)
    {
        const tMouseFilter filter = m_mouseFilter;
        const Widget::Ptr owner = hold(m_pFilterOwner);
        if (filter(target, eventId, mouse))
            return;
    }
    Widget::Ptr keep = hold(target);
    setFocusWidget(target);
    setInputWidget(target);
    if (m_pHover)
    {
        repaintIfHoverSensitive(m_pHover);
        m_pHover = nullptr;
    }
    setPressedWidget(target);
    sendMouse(target, eventId, mouse);
}

// The walk starts at the widget under the point and climbs through its parents until one accepts.
// The record's coordinates are made local for each try and restored afterwards, so the caller gets
// window coordinates back. The first acceptor is recorded unless the record already names one.
bool Pane::handleDragEvent(int eventId, void* data)
{
    // Drops and leaves go to the widget that accepted the drag, not through the pane.
    if (eventId != QX::UIA::EVENT_DRAG_OVER || !data)
        return false;
    auto* record = static_cast<QX::UIA::DropEventData*>(data);
    m_lastMouse = Point(record->x, record->y);
    const s32 x = record->x;
    const s32 y = record->y;
    for (Widget::Ptr widget = widgetAt(m_lastMouse); widget; widget = widget->getParent())
    {
        const Point& at = widget->getWindowPosition();
        record->x = x - at.x;
        record->y = y - at.y;
        const bool accepted = widget->handleEvent(QX::UIA::EVENT_DRAG_OVER, record);
        record->x = x;
        record->y = y;
        if (accepted)
        {
            if (!record->acceptingTarget)
                record->acceptingTarget = widget.get();
            return true;
        }
    }
    return false;
}
} // namespace QX::QWL
