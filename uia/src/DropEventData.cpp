/*
 * Reads drag data through OLE and keeps, for the whole process, which event target accepted the
 * last drag-over offer and with which effect. dispatchDragOver runs on each move and may replace
 * the remembered target, sending EVENT_DRAG_LEAVE to the one it replaces. dispatchDrop and
 * dispatchDragLeave end the drag and clear what was remembered.
 */
#include "qx/uia/DropEventData.h"

#include "qx/uia/ClipBoardFormat.h"
#include "qx/uia/EventTarget.h"
#include "qx/uia/Events.h"
#include "qx/uia/InternalClipBoardFormat.h"
#include "qx/uia/WindowBase.h"

#include "win/OleDragDrop.h"

namespace QX::UIA
{
namespace
{
// The drag's state for the whole process, on the window thread: the target that accepted the
// last offer and the effect it chose.
EventTarget* g_pRememberedTarget = nullptr;
u32 g_nRememberedEffect = 0;
} // namespace

// Fills format only when the data is offered as global memory under the format's id; the medium is
// released after the read whether or not it worked.
bool DropEventData::getData(ClipBoardFormat& format) const
{
    FORMATETC wanted{format.getFormatId(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (dataObject.QueryGetData(&wanted) != S_OK)
        return false;
    STGMEDIUM medium{};
    if (FAILED(dataObject.GetData(&wanted, &medium)))
        return false;
    bool read = false;
    if (medium.tymed == TYMED_HGLOBAL)
        read = format.readGlobal(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return read;
}

bool dispatchDragOver(WindowBase* window, DropEventData* record, EventTarget* target)
{
    EventTarget* previous = g_pRememberedTarget;
    g_pRememberedTarget = nullptr;
    g_nRememberedEffect = 0;

    bool offer = true;
    InternalClipBoardFormat inProcess;
    // Data from a drag started in this process names its source window and is offered only to that
    // window; other data is offered to any target.
    if (record->getData(inProcess) && inProcess.getSourceWindow())
        offer = window && inProcess.getSourceWindow()->getHandle() == window->getHandle();

    bool accepted = false;
    if (offer && target && target->dispatchEvent(EVENT_DRAG_OVER, record) &&
        record->acceptingTarget)
    {
        g_pRememberedTarget = record->acceptingTarget;
        // The scroll bit is dropped from the remembered effect.
        g_nRememberedEffect = record->effect & ~DROPEFFECT_SCROLL;
        accepted = true;
    }
    // The old target hears EVENT_DRAG_LEAVE when nothing, or another target, accepted this move.
    if (previous && previous != g_pRememberedTarget)
        previous->dispatchEvent(EVENT_DRAG_LEAVE, nullptr);
    return accepted;
}

bool dispatchDrop(DropEventData* record)
{
    EventTarget* target = g_pRememberedTarget;
    g_pRememberedTarget = nullptr;
    bool answer = false;
    if (target)
    {
        // The effect chosen at the last drag-over replaces the one passed in; a zero effect skips
        // the drop but still sends the leave.
        record->effect = g_nRememberedEffect;
        if (record->effect != 0)
            answer = target->dispatchEvent(EVENT_DROP, record);
        target->dispatchEvent(EVENT_DRAG_LEAVE, nullptr);
    }
    g_nRememberedEffect = 0;
    return answer;
}

bool dispatchDragLeave(DropEventData* record)
{
    EventTarget* target = g_pRememberedTarget;
    g_pRememberedTarget = nullptr;
    g_nRememberedEffect = 0;
    return target && target->dispatchEvent(EVENT_DRAG_LEAVE, record);
}
} // namespace QX::UIA
