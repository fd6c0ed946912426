// QX::QWL::Grip: a handle dragged with the left button. While dragged it moves itself (or its
// target) inside the moved widget's parent along one or both axes, kept inside a move area. Its
// GripLabel child is centred on it and passes its mouse events on to the grip.
#pragma once

#include "qx/qwl/PanelDrawer.h"
#include "qx/qwl/Widget.h"

#include <boost/signals2/signal.hpp>

namespace QX::QWL
{
class GripLabel : public Widget
{
public:
    GripLabel();
    QX::GP::String getClassName() const override { return u"GripLabel"; }
    void onMouseEvent(int eventId, const MouseData& mouse) override;
    void draw(PaintContext& context) override;

private:
    PanelDrawer m_drawer;
};

class Grip : public Widget
{
public:
    enum eDirection : u32
    {
        eDirection_X = 1,
        eDirection_Y = 2,
    };

    boost::signals2::signal<void(const MouseData*)> sigPressed;
    boost::signals2::signal<void()> sigMoved;
    boost::signals2::signal<void(const MouseData*)> sigReleased;
    boost::signals2::signal<void(const MouseData*)> sigDoublePressed;
    boost::signals2::signal<void(const MouseData*)> sigRightClicked;

    Grip();
    QX::GP::String getClassName() const override { return u"Grip"; }
    void onMouseEvent(int eventId, const MouseData& mouse) override;
    void layout() override;
    void applyStyle() override;
    void draw(PaintContext& context) override;

    Grip& init(u32 direction, const char* styleClass);
    u32 getDirection() const { return m_nDirection; }
    void setDirection(u32 direction);
    // Left, top, right and bottom insets of the move area.
    const Rect& getMoveBorders() const { return m_borders; }
    void setMoveBorders(const Rect& borders) { m_borders = borders; }
    // The widget moved by dragging; null moves the grip itself.
    void setTarget(Widget* target) { m_pTarget = target; }
    // The moved widget's parent's inner area inset by the move borders, in the coordinates of
    // the moved widget's position.
    Rect getMoveArea() const;
    const std::shared_ptr<GripLabel>& getLabel() const { return m_label; }

    template <class F> void setMovedHandler(F f)
    {
        sigMoved.disconnect_all_slots();
        sigMoved.connect(std::move(f));
    }
    template <class F> void setReleasedHandler(F f)
    {
        sigReleased.disconnect_all_slots();
        sigReleased.connect(std::move(f));
    }

private:
    Widget* movedWidget() { return m_pTarget ? m_pTarget : this; }
    const Widget* movedWidget() const { return m_pTarget ? m_pTarget : this; }

    u32 m_nDirection = eDirection_X;
    Rect m_borders;
    Widget* m_pTarget = nullptr;
    std::shared_ptr<GripLabel> m_label;
    PanelDrawer m_drawer;
};
} // namespace QX::QWL
