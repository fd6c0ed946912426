// QX::QWL::Popup: a floating panel that belongs to an owner widget (its parent) but is painted
// and hit-tested above the whole tree through the pane's popup layer. It places itself next to
// an anchor rectangle on the side where it fits, and can filter the pane's mouse events so that
// a press anywhere else closes it.
#pragma once

#include "qx/qwl/PanelDrawer.h"
#include "qx/qwl/Widget.h"

#include <boost/signals2/signal.hpp>

namespace QX::QWL
{
class Popup : public Widget
{
public:
    enum eSide : s32
    {
        eSide_Below = 0,
        eSide_Above = 1,
        eSide_Right = 2,
        eSide_Left = 3,
    };

    boost::signals2::signal<void()> sigClosed;

    explicit Popup(bool filterMouse = false);
    ~Popup() override;
    QX::GP::String getClassName() const override { return u"Popup"; }
    void onShowingChanged(bool showing) override;
    void layout() override;
    void draw(PaintContext& context) override;

    // Whether the pane handles the event as a mouse leave; a button press outside the popup
    // closes it.
    virtual bool filterMouseEvent(Widget* target, int eventId,
                                  const QX::UIA::MouseEventData& mouse);
    virtual void updatePlacement();

    template <class F> void setClosedHandler(F f)
    {
        sigClosed.disconnect_all_slots();
        sigClosed.connect(std::move(f));
    }
    // The anchor is in the owner's own coordinates.
    void setAnchor(const Rect& anchor, s32 side);
    const Rect& getAnchor() const { return m_anchor; }
    s32 getSide() const { return m_nSide; }
    void setOwnerClickSwallowed(bool swallowed) { m_bOwnerClickSwallowed = swallowed; }
    void close();

protected:
    // The region of a side in window coordinates.
    Rect candidateRegion(s32 side) const;
    s32 chooseSide() const;
    // The anchor in window coordinates.
    Rect windowAnchor() const;
    // Where the owner's content origin lies in the window.
    Point ownerContentOrigin() const;

private:
    Rect m_anchor;
    s32 m_nSide = eSide_Below;
    bool m_bFilter = false;
    bool m_bOwnerClickSwallowed = false;
    bool m_bFilterInstalled = false;
    PanelDrawer m_drawer;
};
} // namespace QX::QWL
