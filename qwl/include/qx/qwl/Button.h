// QX::QWL::Button: a text panel that turns the pane's mouse events and the Enter key into
// signals: press, click, double click, enter, leave, hover delay, auto-repeat while held,
// release and right click.
#pragma once

#include "qx/qwl/DrawnTextPanel.h"

#include <boost/signals2/signal.hpp>

namespace QX::QWL
{
class Button : public DrawnTextPanel
{
public:
    struct tSignalData
    {
        u32 modifiers = 0;
        bool first = true;
        bool isDouble = false;
    };

    // Pane mouse event ids the button reacts to.
    enum eButtonEvent : int
    {
        eEvent_Enter = 1004,
        eEvent_Leave = 1005,
        eEvent_LeftPress = 100002,
        eEvent_LeftRelease = 100008,
        eEvent_LeftClick = 100014,
        eEvent_RightClick = 100015,
        eEvent_LeftDoublePress = 100020,
        eEvent_LeftDrag = 100026,
    };

    boost::signals2::signal<void(const tSignalData*, const Point&)> sigPressed;
    boost::signals2::signal<void(const tSignalData*)> sigClicked;
    boost::signals2::signal<void(const tSignalData*)> sigDoubleClicked;
    boost::signals2::signal<void()> sigEntered;
    boost::signals2::signal<void(const MouseData*)> sigRightClicked;
    boost::signals2::signal<void()> sigRepeat;
    boost::signals2::signal<void()> sigHovered;
    boost::signals2::signal<void()> sigLeft;
    boost::signals2::signal<void()> sigReleased;

    QX::GP::String getClassName() const override { return u"Button"; }
    void onMouseEvent(int eventId, const MouseData& mouse) override;
    bool onKeyEvent(int eventId, void* keyData) override;
    void onTimer() override;

    // The set-up call of every button.
    Button& init(const QX::GP::String& text, const char* styleClass);

    // Each replaces every slot of its signal with the callable.
    template <class F> void setPressedHandler(F f) { replace(sigPressed, std::move(f)); }
    template <class F> void setClickedHandler(F f) { replace(sigClicked, std::move(f)); }
    template <class F> void setEnteredHandler(F f) { replace(sigEntered, std::move(f)); }
    template <class F> void setHoveredHandler(F f) { replace(sigHovered, std::move(f)); }

    // 1: Enter clicks; 2: Enter double-clicks; 0: Enter does nothing (but is handled).
    void setKeyActivation(u32 activation) { m_nKeyActivation = activation; }
    void setHoverDelay(s32 ticks) { m_nHoverDelay = ticks; }
    void setDoubleClickMode(bool doubleClickMode) { m_bDoubleClickMode = doubleClickMode; }

protected:
    template <class Signal, class F> static void replace(Signal& signal, F f)
    {
        signal.disconnect_all_slots();
        signal.connect(std::move(f));
    }

private:
    void restartPressTimer();
    void fireHoverIfPending();
    // Whether the pane still holds this button as its pressed widget with the button down.
    bool isHeld() const;

    u32 m_nKeyActivation = 0;
    s32 m_nHoverDelay = 0;
    bool m_bDouble = false;
    bool m_bHoverPending = false;
    bool m_bDoubleClickMode = false;
};
} // namespace QX::QWL
