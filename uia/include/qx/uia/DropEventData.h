// Drag and drop events: the record of EVENT_DRAG_OVER, EVENT_DROP and EVENT_DRAG_LEAVE, and the
// dispatch of a window's drop target that remembers which target accepted the drag.
#pragma once

#include "qx/uia/Types.h"

#include "win/OleDataObject.h"

namespace QX::UIA
{
class ClipBoardFormat;
class EventTarget;
class WindowBase;

struct DropEventData
{
    DropEventData(s32 x, s32 y, u32 modifiers, IDataObject& dataObject, u32 allowedEffects)
        : x(x), y(y), modifiers(modifiers), dataObject(dataObject), allowedEffects(allowedEffects)
    {
    }

    // Reads the format's data out of the data object (global memory only); whether it did.
    bool getData(ClipBoardFormat& format) const;

    s32 x; // client coordinates of the target window
    s32 y;
    u32 modifiers; // KEY_SHIFT, KEY_CTRL, KEY_ALT
    IDataObject& dataObject;
    u32 effect = 0;                         // out: the chosen DROPEFFECT
    u32 allowedEffects;                     // in: what the source allows
    EventTarget* acceptingTarget = nullptr; // out: who takes the drop
};

// Offers the drag to target (EVENT_DRAG_OVER), unless it carries in-process data that started
// in another window; remembers the target that accepted it and its effect, and tells the
// target remembered before, when it differs, that the drag left it. Whether it was accepted.
bool dispatchDragOver(WindowBase* window, DropEventData* record, EventTarget* target);
// The remembered target gets EVENT_DROP (when its effect is not none) and EVENT_DRAG_LEAVE;
// the remembered state is cleared. The drop's answer.
bool dispatchDrop(DropEventData* record);
// The remembered target, when there is one, gets EVENT_DRAG_LEAVE; the state is cleared.
bool dispatchDragLeave(DropEventData* record);
} // namespace QX::UIA
