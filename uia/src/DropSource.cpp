/*
 * Decides from mouse events whether a left-button press becomes a drag. handleMouseEvent answers 0
 * when no press is tracked, 1 while a press is held as a possible click, and 2 once movement
 * beyond the click slop, and past the drag delay if one is set, starts the drag. A press time of 0
 * means no press is tracked.
 */
#include "qx/uia/DropSource.h"

#include "qx/uia/Events.h"

#include "win/Performance.h"

namespace QX::UIA
{
namespace
{
constexpr u32 kLeftButton = 1;
constexpr u32 kActionUp = 2;
constexpr u32 kActionDoubleClick = 3;
// A movement up to this squared distance (about 2.6 pixels) is still a click.
constexpr s64 kClickSlopSquared = 7;

// Milliseconds from the performance counter, split into whole seconds and remainder so count *
// 1000 is never formed: frequency 10,000,000 and count 25,000,000 give 2000 + 500 = 2500.
s32 counterMilliseconds()
{
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    if (frequency.QuadPart <= 0)
        return 0;
    const s64 seconds = count.QuadPart / frequency.QuadPart;
    const s64 rest = count.QuadPart % frequency.QuadPart;
    // The 32-bit count wraps; differences of it stay right (handleMouseEvent).
    return static_cast<s32>(static_cast<u32>(seconds * 1000 + rest * 1000 / frequency.QuadPart));
}
} // namespace

DropSource::~DropSource() = default;

void DropSource::setDragDelay(int milliseconds)
{
    m_nDragDelay = milliseconds;
}

int DropSource::handleMouseEvent(int eventId, const MouseEventData* mouse)
{
    switch (eventId)
    {
    case EVENT_MOUSE_BUTTON:
        // Only a left press that is neither a release nor a double click starts tracking, and only
        // when enabled and canStartDrag agrees.
        if (mouse && mouse->button == kLeftButton && mouse->action != kActionUp &&
            mouse->action != kActionDoubleClick && m_bEnabled && canStartDrag(mouse))
        {
            m_nPressX = mouse->x;
            m_nPressY = mouse->y;
            m_nPressTime = counterMilliseconds();
            return 1;
        }
        m_nPressTime = 0;
        return 0;
    case EVENT_MOUSE_LEAVE:
        m_nPressTime = 0;
        return 0;
    case EVENT_MOUSE_DRAG:
    case EVENT_MOUSE_MOVE:
    {
        if (m_nPressTime == 0 || !mouse)
            return 0;
        const s64 dx = mouse->x - m_nPressX;
        const s64 dy = mouse->y - m_nPressY;
        // dx 2 and dy 1 give 5 and stay a click; dx 2 and dy 2 give 8 and go on.
        if (dx * dx + dy * dy <= kClickSlopSquared)
            return 1;
        // Unsigned, so that the difference stays right where the 32-bit count wraps.
        const u32 elapsed =
            static_cast<u32>(counterMilliseconds()) - static_cast<u32>(m_nPressTime);
        // A delay of 0 or less lets movement alone start the drag.
        if (m_nDragDelay > 0 && elapsed < static_cast<u32>(m_nDragDelay))
            return 1;
        m_nPressTime = 0;
        return 2;
    }
    default:
        return 0;
    }
}
} // namespace QX::UIA
