// The button's mouse, key and timer handling.
#include "qx/qwl/Button.h"

#include "qx/qwl/Pane.h"
#include "qx/uia/KeyCodes.h"

namespace QX::QWL
{
// Switches on hover events, marks the button for redraw, then applies the style class and the
// text, and returns the button so calls can be chained.
Button& Button::init(const QX::GP::String& text, const char* styleClass)
{
    setHoverSensitive(true);
    invalidate(0);
    setStyle(styleClass);
    setText(text);
    return *this;
}

// Fires sigHovered at most once for each pending hover: the flag is cleared before the signal, so
// a handler that re-enters finds nothing pending.
void Button::fireHoverIfPending()
{
    if (m_bHoverPending)
    {
        m_bHoverPending = false;
        sigHovered();
    }
}

// The hover and the press repeat share one timer, so a press fires any pending hover now and takes
// the timer over; the first repeat waits the pane's timing constant 0, or 5 without a pane.
void Button::restartPressTimer()
{
    fireHoverIfPending();
    Pane* pane = getPane();
    startTimer(pane ? pane->getTimingConstant(0) : 5);
}

// True only while this button is the pane's pressed widget and the pane still reports the mouse
// button held; false without a pane.
bool Button::isHeld() const
{
    Pane* pane = getPane();
    return pane && pane->getPressedWidget() == this && pane->isButtonHeld();
}

void Button::onMouseEvent(int eventId, const MouseData& mouse)
{
    switch (eventId)
    {
    case eEvent_Enter:
        sigEntered();
        // A hover delay of zero or less turns delayed hover off; otherwise onTimer fires
        // sigHovered when the delay runs out.
        if (m_nHoverDelay > 0)
        {
            m_bHoverPending = true;
            startTimer(m_nHoverDelay);
        }
        break;
    case eEvent_Leave:
        sigLeft();
        m_bDouble = false;
        // Leaving before the delay runs out drops the hover, so it never fires after the mouse has
        // gone.
        if (m_bHoverPending)
        {
            m_bHoverPending = false;
            startTimer(0);
        }
        break;
    case eEvent_LeftPress:
    {
        m_bDouble = false;
        restartPressTimer();
        const tSignalData data{mouse.modifiers, true, false};
        sigPressed(&data, Point(mouse.x, mouse.y));
        break;
    }
    case eEvent_LeftDoublePress:
    {
        m_bDouble = true;
        restartPressTimer();
        const tSignalData data{mouse.modifiers, true, true};
        sigPressed(&data, Point(mouse.x, mouse.y));
        // With m_bDoubleClickMode off, a double press also counts as a plain click, with the
        // double flag set in the signal data.
        if (m_bDoubleClickMode)
            sigDoubleClicked(&data);
        else
            sigClicked(&data);
        break;
    }
    case eEvent_LeftRelease:
        fireHoverIfPending();
        startTimer(0);
        sigReleased();
        m_bDouble = false;
        break;
    case eEvent_LeftClick:
    {
        fireHoverIfPending();
        startTimer(0);
        // The click reports as double only if a double press set m_bDouble and no leave or release
        // has cleared it since.
        const tSignalData data{mouse.modifiers, true, m_bDouble};
        sigClicked(&data);
        m_bDouble = false;
        break;
    }
    case eEvent_RightClick:
        sigRightClicked(&mouse);
        break;
    default:
        break;
    }
}

void Button::onTimer()
{
    // A pending hover takes this tick and ends it, so a single tick never both hovers and repeats.
    if (m_bHoverPending)
    {
        m_bHoverPending = false;
        sigHovered();
        return;
    }
    // A button that lost the press without a release (capture lost, pane reset) stops
    // repeating instead of repeating for ever.
    if (!isHeld())
        return;
    sigRepeat();
    Pane* pane = getPane();
    // Later repeats wait the pane's timing constant 1, or 1 without a pane.
    startTimer(pane ? pane->getTimingConstant(1) : 1);
}

bool Button::onKeyEvent(int eventId, void* keyData)
{
    if (eventId != QX::UIA::EVENT_KEY_DOWN || !keyData)
        return false;
    const auto* key = static_cast<const QX::UIA::tKeyDownEventData*>(keyData);
    // Only Enter is handled; every other key answers false.
    if ((key->keyCode & QX::UIA::KEY_MASK) != QX::UIA::KEY_ENTER)
        return false;
    // The bits of keyCode above bit 23 are passed as the modifiers, in the same field the mouse
    // events fill.
    const tSignalData data{key->keyCode >> 24, key->firstPress, false};
    // m_nKeyActivation 1 fires a click and 2 a double click; any other value fires nothing, but
    // Enter still counts as handled.
    if (m_nKeyActivation == 1)
        sigClicked(&data);
    else if (m_nKeyActivation == 2)
        sigDoubleClicked(&data);
    return true;
}
} // namespace QX::QWL
