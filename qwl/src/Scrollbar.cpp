// The scrollbar's parts, their wiring and its automatic hiding.
#include "qx/qwl/Scrollbar.h"

namespace QX::QWL
{
// The three parts are made here but join the widget tree only in init. A press or an auto-repeat
// on either button moves one step. The slider's value change and its thumb's press and release are
// passed on as the scrollbar's own signals.
Scrollbar::Scrollbar()
    : m_dec(std::make_shared<Button>()), m_slider(std::make_shared<Slider>()),
      m_inc(std::make_shared<Button>())
{
    setFocusable(false);
    m_dec->setFocusable(false);
    m_inc->setFocusable(false);
    m_slider->setFocusable(false);
    m_dec->sigPressed.connect([this](const Button::tSignalData*, const Point&) { scrollBy(-1); });
    m_dec->sigRepeat.connect([this] { scrollBy(-1); });
    m_inc->sigPressed.connect([this](const Button::tSignalData*, const Point&) { scrollBy(1); });
    m_inc->sigRepeat.connect([this] { scrollBy(1); });
    m_slider->sigValueChanged.connect([this](int value, float) { sigValueChanged(value); });
    m_slider->getThumb()->sigPressed.connect([this](const MouseData* m) { sigThumbPressed(m); });
    m_slider->getThumb()->sigReleased.connect([this](const MouseData* m) { sigThumbReleased(m); });
}

Scrollbar& Scrollbar::init(bool horizontal, s32 total, s32 page, const char* styleClass)
{
    // Children are added only on the first init, so a later init can change the orientation, range
    // or style without adding the parts twice. The slider is the flexible child and takes the room
    // left between the buttons.
    if (getChildren().empty())
    {
        addChild(m_dec, u"dec");
        addChild(m_slider, u"value");
        addChild(m_inc, u"inc");
        setFlexibleChild(std::static_pointer_cast<Widget>(m_slider));
    }
    setAttribute("isHorizontal", horizontal ? u"true" : u"false");
    setOrientation(horizontal ? eOrientation_LeftToRight : eOrientation_TopToBottom, styleClass);
    m_slider->init(horizontal, total, page, styleClass);
    m_dec->init(u"", styleClass);
    m_inc->init(u"", styleClass);
    // Along the axis the minimum is the thumb's minimum, plus both buttons, plus two spacings. For
    // example, a thumb of 10, buttons of 16 and a spacing of 2 give 10+4+32=46. Across the axis
    // the scrollbar's own minimum is kept.
    const Point thumbMin = m_slider->getThumb()->getMinSize();
    const Point ownMin = getMinSize();
    if (horizontal)
        setMinSize(
            Point(thumbMin.x + 2 * getSpacing() + m_dec->getWidth() + m_inc->getWidth(), ownMin.y));
    else
        setMinSize(Point(ownMin.x,
                         2 * getSpacing() + thumbMin.y + m_dec->getHeight() + m_inc->getHeight()));
    updateVisibility();
    return *this;
}

void Scrollbar::onLayoutDone()
{
    fitBreadthLimitsToContent();
}

void Scrollbar::onMouseWheel(const tWheelData& wheel)
{
    m_slider->onMouseWheel(wheel);
}

void Scrollbar::setRange(s32 total, s32 page)
{
    m_slider->setRange(total, page, true);
    updateVisibility();
}

void Scrollbar::setValue(s32 value, bool notify)
{
    // The slider clamps the value, and the thumb is moved only when the stored value actually
    // changed.
    if (m_slider->setValue(value, notify))
        m_slider->placeThumb();
}

void Scrollbar::scrollBy(s32 steps)
{
    m_slider->scrollBy(steps);
    updateVisibility();
}

// This scrolls as little as needed to bring index into the page. With value 10 and page 5, rows 10
// to 14 are shown. Index 20 gives value 16 (20+1-5), which makes it the last row shown; index 3
// gives value 3. A negative index, or one already shown, changes nothing.
void Scrollbar::ensureVisible(s32 index)
{
    const s32 value = getValue();
    const s32 page = getPage();
    if (index < 0 || (value <= index && index < value + page))
        return;
    setValue(index < value ? index : index + 1 - page, true);
}

void Scrollbar::setAutoHide(bool autoHide)
{
    m_bAutoHide = autoHide;
    updateVisibility();
}

void Scrollbar::updateVisibility()
{
    // When page < total the parts are shown, and with auto-hide the whole bar is shown or hidden.
    // Without auto-hide, a bar that cannot scroll keeps its visibility and its parts as they were.
    const bool scrollable = getPage() < getTotal();
    if (scrollable)
    {
        m_dec->setVisible(true);
        m_inc->setVisible(true);
        m_slider->setVisible(true);
        if (m_bAutoHide)
            setVisible(true);
    }
    else if (m_bAutoHide)
    {
        setVisible(false);
    }
}
} // namespace QX::QWL
