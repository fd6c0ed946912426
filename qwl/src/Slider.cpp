// The slider's thumb placement, thumb dragging, paging on the track and wheel steps.
#include "qx/qwl/Slider.h"

#include "qx/qwl/Button.h"
#include "qx/qwl/Pane.h"

#include <algorithm>

namespace QX::QWL
{
using QX::GP::s64;

// The slider places the thumb itself. A drag turns the thumb's position into a value in
// onThumbMoved, and a release snaps the thumb back to the place of that value.
Slider::Slider() : m_thumb(std::make_shared<Grip>())
{
    m_thumb->setExplicitPosition(true);
    m_thumb->setFocusable(false);
    m_thumb->setMovedHandler([this] { onThumbMoved(); });
    m_thumb->setReleasedHandler([this](const MouseData*) { placeThumb(); });
}

Slider& Slider::init(bool horizontal, s32 total, s32 page, const char* styleClass)
{
    if (!m_thumb->getParent())
        addChild(m_thumb, u"thumb");
    setHoverSensitive(true);
    if (horizontal != m_bHorizontal)
    {
        m_bHorizontal = horizontal;
        m_thumb->setDirection(horizontal ? Grip::eDirection_X : Grip::eDirection_Y);
        placeThumb();
    }
    setRange(total, page, true);
    invalidate(0);
    setStyle(styleClass);
    m_thumb->init(horizontal ? Grip::eDirection_X : Grip::eDirection_Y, "");
    return *this;
}

s32 Slider::getMaxValue() const
{
    // For example, total 100 and page 10 give 90. A page of at least the total gives 0.
    return std::max(0, m_nTotal - m_nPage);
}

float Slider::getFraction() const
{
    // Value / (total-1). A total of 0 or 1 gives 0 and so avoids a division by zero.
    if (m_nTotal <= 1)
        return 0.0f;
    return static_cast<float>(m_nValue) / static_cast<float>(m_nTotal - 1);
}

void Slider::storeValue(s32 value, bool notify)
{
    // Stores the value without clamping, so callers clamp first. The signal carries the value and
    // its fraction, and a redraw is asked for even without notify.
    m_nValue = value;
    if (notify)
        sigValueChanged(value, getFraction());
    invalidate(0);
}

bool Slider::setValue(s32 value, bool notify)
{
    // The return value tells the caller whether anything changed, so it can decide whether to
    // place the thumb.
    value = std::clamp(value, 0, getMaxValue());
    if (value == m_nValue)
        return false;
    storeValue(value, notify);
    return true;
}

void Slider::setRange(s32 total, s32 page, bool notify)
{
    if (total == m_nTotal && page == m_nPage)
        return;
    // A negative total becomes 0 and a page of 0 or less becomes 1. The current value is then
    // clamped again against the new maximum.
    m_nTotal = std::max(0, total);
    m_nPage = page > 0 ? page : 1;
    if (setValue(m_nValue, notify))
        placeThumb();
    // The slider is enabled only when there is something to scroll.
    setEnabled(m_nTotal - m_nPage > 0);
    invalidate(0);
    placeThumb();
}

void Slider::scrollBy(s32 steps)
{
    // Computed in 64 bits, so step times steps cannot overflow before the clamp. For example,
    // value 5, step 3 and steps -2 give -1, which is clamped to 0.
    const s64 target = static_cast<s64>(m_nValue) + static_cast<s64>(m_nStep) * steps;
    const s32 value = static_cast<s32>(std::clamp<s64>(target, 0, static_cast<s64>(getMaxValue())));
    if (value == m_nValue)
        return;
    storeValue(value, true);
    placeThumb();
}

Slider::tTrack Slider::getTrack() const
{
    const Rect area = m_thumb->getMoveArea();
    return m_bHorizontal ? tTrack{area.left, area.getWidth()} : tTrack{area.top, area.getHeight()};
}

s32 Slider::thumbLength() const
{
    return m_bHorizontal ? m_thumb->getWidth() : m_thumb->getHeight();
}

void Slider::placeThumb()
{
    const tTrack track = getTrack();
    const s32 trackLength = std::max(0, track.length);
    // Products in 64 bits; a page larger than the total never makes the thumb longer than the
    // track.
    s32 length = trackLength;
    // The thumb's length is the track's length times page/total. For example, track 200, page 10
    // and total 40 give 50; page 80 and total 40 give min(400,200)=200. A total of 0 leaves the
    // thumb as long as the track.
    if (m_nTotal != 0)
        length = static_cast<s32>(
            std::min<s64>(static_cast<s64>(trackLength) * m_nPage / m_nTotal, trackLength));
    const Rect& margin = getMargin();
    if (m_bHorizontal)
        m_thumb->setSize(Point(length, getHeight() - margin.top - margin.bottom));
    else
        m_thumb->setSize(Point(getWidth() - margin.left - margin.right, length));
    // The offset uses the thumb's length as it stands after setSize.
    const s32 actual = thumbLength();
    const Point& position = m_thumb->getPosition();
    s32 offset = (m_bHorizontal ? position.x : position.y) - track.start;
    // Offset = free length × value / (total-page). For example, free 150, value 15, total 40 and
    // page 10 give 75. A thumb as long as the track goes to the track's start. A shorter thumb
    // with page ≥ total keeps its current offset.
    if (actual < trackLength && m_nPage < m_nTotal)
        offset = static_cast<s32>(static_cast<s64>(trackLength - actual) * m_nValue /
                                  (m_nTotal - m_nPage));
    else if (actual >= trackLength)
        offset = 0;
    m_thumb->setPosition(m_bHorizontal ? Point(track.start + offset, 0)
                                       : Point(0, track.start + offset));
    sigThumbPlaced();
}

// This is the inverse of placeThumb: offset × (total-page) / free. For example, offset 75 and free
// 150 give 15. The value is clamped and is signalled only when it changes; the thumb is not
// snapped until it is released.
void Slider::onThumbMoved()
{
    const tTrack track = getTrack();
    const s32 free = track.length - thumbLength();
    const Point& position = m_thumb->getPosition();
    s32 value = 0;
    if (m_nPage < m_nTotal && free > 0)
        value = static_cast<s32>(
            static_cast<s64>((m_bHorizontal ? position.x : position.y) - track.start) *
            (m_nTotal - m_nPage) / free);
    value = std::clamp(value, 0, getMaxValue());
    if (value != m_nValue)
        storeValue(value, true);
    sigThumbPlaced();
}

bool Slider::isHeld() const
{
    Pane* pane = getPane();
    // The slider is held only while the pane names it as the pressed widget and a button is still
    // down.
    return pane && pane->getPressedWidget() == this && pane->isButtonHeld();
}

// Moves one page toward the last mouse coordinate, compared with the thumb's start in the slider's
// own coordinates (margin and child offset added). A mouse over the thumb changes nothing. The
// first page starts the timer with the pane's first timing constant, or 5 without a pane, and sets
// m_nRepeat to 1.
void Slider::pageTowardsMouse()
{
    const Rect& margin = getMargin();
    const Point& position = m_thumb->getPosition();
    const s32 thumbStart = m_bHorizontal ? position.x + margin.left + getChildOffset().x
                                         : position.y + margin.top + getChildOffset().y;
    s32 value = m_nValue;
    if (m_nLastMouse < thumbStart)
        value = m_nValue - m_nPage;
    else if (m_nLastMouse >= thumbStart + thumbLength())
        value = m_nValue + m_nPage;
    else
        return;
    value = std::clamp(value, 0, getMaxValue());
    if (value != m_nValue)
    {
        storeValue(value, true);
        placeThumb();
    }
    if (m_nRepeat == 0)
    {
        Pane* pane = getPane();
        startTimer(pane ? pane->getTimingConstant(0) : 5);
        m_nRepeat = 1;
    }
}

void Slider::onMouseEvent(int eventId, const MouseData& mouse)
{
    // The coordinate along the axis is kept, so the timer keeps paging toward where the mouse last
    // was.
    m_nLastMouse = m_bHorizontal ? mouse.x : mouse.y;
    switch (eventId)
    {
    case Button::eEvent_LeftPress:
        pageTowardsMouse();
        break;
    case Button::eEvent_LeftDoublePress:
        pageTowardsMouse();
        sigDoublePressed(&mouse);
        break;
    case Button::eEvent_LeftRelease:
        startTimer(0);
        // Resetting the repeat state lets the next press wait for the first delay again.
        m_nRepeat = 0;
        sigReleased(&mouse);
        break;
    case Button::eEvent_RightClick:
        sigRightClicked(&mouse);
        break;
    default:
        break;
    }
}

void Slider::onTimer()
{
    // A slider that lost the press without a release (capture lost) stops paging.
    if (!isHeld())
    {
        m_nRepeat = 0;
        return;
    }
    // m_nRepeat is 0 when idle, 1 during the first delay and 2 while repeating. Once the thumb
    // reaches the mouse, paging pauses but the timer keeps running while the button is held, so
    // moving off the thumb resumes paging.
    if (m_nRepeat == 1)
        m_nRepeat = 2;
    pageTowardsMouse();
    if (m_nRepeat != 0)
    {
        Pane* pane = getPane();
        startTimer(pane ? pane->getTimingConstant(1) : 1);
    }
}

void Slider::onMouseWheel(const tWheelData& wheel)
{
    // Only the wheel along the slider's axis scrolls it.
    if (wheel.vertical != m_bHorizontal)
        scrollBy(wheel.steps);
}

void Slider::layout()
{
    placeThumb();
}

void Slider::applyStyle()
{
    Widget::applyStyle();
    placeThumb();
}

void Slider::onLayoutDone()
{
    const Point thumbMin = m_thumb->getMinSize();
    const Point ownMin = getMinSize();
    // The minimum grows on both axes to fit the thumb's minimum. The maximum grows only across the
    // axis, to the thumb's maximum. Each is set only when it changed.
    const Point minimum(std::max(ownMin.x, thumbMin.x), std::max(ownMin.y, thumbMin.y));
    if (minimum != ownMin)
        setMinSize(minimum);
    const Point thumbMax = m_thumb->getMaxSize();
    Point maximum = getMaxSize();
    if (m_bHorizontal)
        maximum.y = std::max(maximum.y, thumbMax.y);
    else
        maximum.x = std::max(maximum.x, thumbMax.x);
    if (maximum != getMaxSize())
        setMaxSize(maximum);
}

void Slider::draw(PaintContext& context)
{
    m_drawer.draw(*this, context);
}
} // namespace QX::QWL
