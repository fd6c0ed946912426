// The detector that decides when a mouse press becomes a drag: a left press that the source
// agrees to is held pending until the pointer has moved far enough, and long enough after the
// press, to start the drag.
#pragma once

#include "qx/uia/Types.h"

namespace QX::UIA
{
struct MouseEventData;

class DropSource
{
public:
    DropSource() = default;
    virtual ~DropSource();

    // Whether a drag may start from a left press at that point.
    virtual bool canStartDrag(const MouseEventData* mouse) = 0;
    // How long after the press a drag may start at the earliest.
    virtual void setDragDelay(int milliseconds);

    // For EVENT_MOUSE_BUTTON, EVENT_MOUSE_LEAVE, EVENT_MOUSE_DRAG and EVENT_MOUSE_MOVE (of the
    // moves only x and y are read): 0 not for the detector, 1 a press is pending (the event is
    // the detector's), 2 start the drag now.
    int handleMouseEvent(int eventId, const MouseEventData* mouse);

protected:
    s32 m_nPressX = 0;
    s32 m_nPressY = 0;
    s32 m_nPressTime = 0; // ms of the performance counter; 0: no press pending
    s32 m_nDragDelay = 0; // ms
    bool m_bEnabled = true;
};
} // namespace QX::UIA
