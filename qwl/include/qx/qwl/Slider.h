// QX::QWL::Slider: an integer value in a range described by a total and a page size (the items
// and how many are visible at once), shown as a draggable thumb on a track. Pressing the track
// pages towards the mouse and repeats while held; the wheel steps.
#pragma once

#include "qx/qwl/Grip.h"
#include "qx/qwl/PanelDrawer.h"
#include "qx/qwl/Widget.h"

#include <boost/signals2/signal.hpp>

namespace QX::QWL
{
class Slider : public Widget
{
public:
    boost::signals2::signal<void(int, float)> sigValueChanged;
    boost::signals2::signal<void(const MouseData*)> sigReleased;
    boost::signals2::signal<void()> sigThumbPlaced;
    boost::signals2::signal<void(const MouseData*)> sigDoublePressed;
    boost::signals2::signal<void(const MouseData*)> sigRightClicked;

    Slider();
    QX::GP::String getClassName() const override { return u"Slider"; }
    void layout() override;
    void applyStyle() override;
    void draw(PaintContext& context) override;
    void onMouseEvent(int eventId, const MouseData& mouse) override;
    void onMouseWheel(const tWheelData& wheel) override;
    void onTimer() override;
    void onLayoutDone() override;

    Slider& init(bool horizontal, s32 total, s32 page, const char* styleClass);
    void setRange(s32 total, s32 page, bool notify = true);
    // Clamped into [0, getMaxValue()]; false when the value stays.
    bool setValue(s32 value, bool notify = true);
    void scrollBy(s32 steps);
    void setStep(s32 step) { m_nStep = step; }

    s32 getTotal() const { return m_nTotal; }
    s32 getPage() const { return m_nPage; }
    s32 getValue() const { return m_nValue; }
    s32 getMaxValue() const;
    bool isHorizontal() const { return m_bHorizontal; }
    // The built-in attribute "isHorizontal" answers from the horizontal flag.
    AttibuteSelector::tValue getHorizontalAttribute() const override { return isHorizontal(); }
    // value / (total - 1); 0 when the total is 1 or less.
    float getFraction() const;
    const std::shared_ptr<Grip>& getThumb() const { return m_thumb; }
    // Places the thumb from the value.
    void placeThumb();

private:
    struct tTrack
    {
        s32 start;
        s32 length;
    };
    tTrack getTrack() const;
    s32 thumbLength() const;
    void storeValue(s32 value, bool notify);
    void onThumbMoved();
    void pageTowardsMouse();
    bool isHeld() const;

    s32 m_nTotal = 0;
    s32 m_nPage = 1;
    s32 m_nValue = 0;
    s32 m_nStep = 1;
    bool m_bHorizontal = false;
    std::shared_ptr<Grip> m_thumb;
    // 0 idle, 1 waiting for the first repeat, 2 repeating.
    int m_nRepeat = 0;
    s32 m_nLastMouse = 0;
    PanelDrawer m_drawer;
};
} // namespace QX::QWL
