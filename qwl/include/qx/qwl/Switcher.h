// QX::QWL::Switcher: a text panel that steps a value through a range of integers on every click
// (or Enter) and shows the value through the picture frame it selects.
#pragma once

#include "qx/qwl/DrawnTextPanel.h"

#include <boost/signals2/signal.hpp>

namespace QX::QWL
{
class Switcher : public DrawnTextPanel
{
public:
    boost::signals2::signal<void(int)> sigValueChanged;
    boost::signals2::signal<void(const MouseData*)> sigDoublePressed;
    boost::signals2::signal<void(const MouseData*)> sigRightClicked;

    QX::GP::String getClassName() const override { return u"Switcher"; }
    void onMouseEvent(int eventId, const MouseData& mouse) override;
    bool onKeyEvent(int eventId, void* keyData) override;
    void applyStyle() override;

    Switcher& init(const QX::GP::String& text, s32 rangeStart, s32 rangeCount,
                   const char* styleClass);
    // Replaces every slot of sigValueChanged with the callable.
    template <class F> void setValueChangedHandler(F f)
    {
        sigValueChanged.disconnect_all_slots();
        sigValueChanged.connect(std::move(f));
    }

    s32 getValue() const { return m_nValue; }
    // The program's own setting of the value: repainted, but no sigValueChanged, which carries
    // the user's changes (a click, Enter) and the clamp of init.
    void setValue(s32 value);
    s32 getRangeStart() const { return m_nStart; }
    s32 getRangeCount() const { return m_nCount; }
    s32 getAnimationsForRange() const { return m_nAnimations; }
    // The picture frame shown for an animation index.
    s32 frameIndexOf(s32 animationIndex) const;

private:
    void advance();
    // Sets the value and, when it changed, fires sigValueChanged.
    void changeValue(s32 value);

    s32 m_nValue = 0;
    s32 m_nStart = 0;
    s32 m_nCount = 2;
    s32 m_nAnimations = 0;
};
} // namespace QX::QWL
