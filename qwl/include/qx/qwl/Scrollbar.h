// QX::QWL::Scrollbar: a bar of a "dec" button, the "value" slider and an "inc" button, with step
// and repeat scrolling, wheel scrolling and automatic hiding while nothing can be scrolled.
#pragma once

#include "qx/qwl/Bar.h"
#include "qx/qwl/Button.h"
#include "qx/qwl/Slider.h"

namespace QX::QWL
{
// The range itself lives in the slider it holds; the bar keeps only its three parts and the
// auto-hide flag.
class Scrollbar : public Bar
{
public:
    boost::signals2::signal<void(const MouseData*)> sigThumbPressed;
    boost::signals2::signal<void(int)> sigValueChanged;
    boost::signals2::signal<void(const MouseData*)> sigThumbReleased;

    Scrollbar();
    QX::GP::String getClassName() const override { return u"Scrollbar"; }
    void onLayoutDone() override;
    void onMouseWheel(const tWheelData& wheel) override;

    Scrollbar& init(bool horizontal, s32 total, s32 page, const char* styleClass);
    void setRange(s32 total, s32 page);
    void setValue(s32 value, bool notify = true);
    void scrollBy(s32 steps);
    void ensureVisible(s32 index);
    void setAutoHide(bool autoHide);
    // Drops every slot already on sigValueChanged, including ones connected to the public signal
    // directly, then connects f, so a second call replaces the first handler instead of adding to
    // it.
    template <class F> void setValueChangedHandler(F f)
    {
        sigValueChanged.disconnect_all_slots();
        sigValueChanged.connect(std::move(f));
    }

    // These forward to m_slider and dereference it without a check, so they need the slider to
    // exist; the slider keeps its value clamped into [0, getMaxValue()].
    s32 getTotal() const { return m_slider->getTotal(); }
    s32 getPage() const { return m_slider->getPage(); }
    s32 getValue() const { return m_slider->getValue(); }
    s32 getMaxValue() const { return m_slider->getMaxValue(); }
    const std::shared_ptr<Button>& getDecButton() const { return m_dec; }
    const std::shared_ptr<Button>& getIncButton() const { return m_inc; }
    const std::shared_ptr<Slider>& getSlider() const { return m_slider; }

private:
    void updateVisibility();

    std::shared_ptr<Button> m_dec;
    std::shared_ptr<Slider> m_slider;
    std::shared_ptr<Button> m_inc;
    bool m_bAutoHide = false;
};
} // namespace QX::QWL
