// The switcher's stepping through its range and the frame it selects for its value.
#include "qx/qwl/Switcher.h"

#include "ClickSignals.h"

#include "qx/qwl/Button.h"
#include "qx/uia/KeyCodes.h"

#include <algorithm>
#include <cstdint>

namespace QX::QWL
{
Switcher& Switcher::init(const QX::GP::String& text, s32 rangeStart, s32 rangeCount,
                         const char* styleClass)
{
    setHoverSensitive(true);
    setText(text);
    m_nStart = rangeStart;
    m_nCount = rangeCount;
    s32 clamped = m_nValue;
    if (clamped > m_nStart + m_nCount - 1)
        clamped = m_nStart + m_nCount - 1;
    if (clamped < m_nStart)
        clamped = m_nStart;
    changeValue(clamped);
    getDrawer().setFrameIndexFunction([this](s32 index) { return frameIndexOf(index); });
    invalidate(0);
    setStyle(styleClass);
    setText(text);
    return *this;
}

void Switcher::setValue(s32 value)
{
    if (value == m_nValue)
        return;
    m_nValue = value;
    invalidate(0);
}

void Switcher::changeValue(s32 value)
{
    if (value == m_nValue)
        return;
    setValue(value);
    sigValueChanged(value);
}

s32 Switcher::frameIndexOf(s32 animationIndex) const
{
    if (m_nAnimations <= 0 || m_nCount <= 0)
        return animationIndex;
    // The index and the animations come from skins as any 32-bit values: worked out in 64 bits
    // (which hold the largest product and sum) and kept within the index's range, whose ends
    // still draw the first and the last frame.
    const QX::GP::s64 index =
        animationIndex + QX::GP::s64(m_nAnimations) * (QX::GP::s64(m_nValue) - m_nStart) / m_nCount;
    return static_cast<s32>(std::clamp<QX::GP::s64>(index, INT32_MIN, INT32_MAX));
}

void Switcher::advance()
{
    changeValue(m_nValue + 1 == m_nStart + m_nCount ? m_nStart : m_nValue + 1);
}

void Switcher::onMouseEvent(int eventId, const MouseData& mouse)
{
    if (eventId == Button::eEvent_LeftClick)
        advance();
    else
        DETAIL::reportClick(*this, eventId, mouse);
}

bool Switcher::onKeyEvent(int eventId, void* keyData)
{
    if (eventId != QX::UIA::EVENT_KEY_DOWN || !keyData)
        return false;
    const auto* key = static_cast<const QX::UIA::tKeyDownEventData*>(keyData);
    if ((key->keyCode & QX::UIA::KEY_MASK) != QX::UIA::KEY_ENTER)
        return false;
    advance();
    return true;
}

void Switcher::applyStyle()
{
    m_nAnimations = getStyleValue<s32>("animations_for_range", m_nAnimations);
    DrawnTextPanel::applyStyle();
}
} // namespace QX::QWL
