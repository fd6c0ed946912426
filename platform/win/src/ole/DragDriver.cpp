/*
 * Delivers one drag session to registered drop targets. moveTo finds the target under the pointer,
 * walking up through the parents of child windows, and sends DragEnter, DragOver or DragLeave as
 * the target changes. drop sends Drop to the current target, and cancel or destruction sends
 * DragLeave. The driver holds a reference to the data object for its whole life, and one to the
 * current target from a successful DragEnter until the following leave or drop. Drop receives the
 * point from the latest moveTo.
 */
#include "win/DragDriver.h"

#include "win/WindowLongs.h"
#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

namespace
{
// The window's drop target, or its nearest ancestor's (with that window).
IDropTarget* dropTargetAt(HWND window, HWND& owner)
{
    // Up through the parents of child windows; a top-level window's owner is no ancestor.
    for (; window;
         window = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr)
    {
        // registeredDropTarget lends the pointer without a reference; moveTo AddRefs the target it
        // keeps.
        if (IDropTarget* target = qxwin::registeredDropTarget(window))
        {
            owner = window;
            return target;
        }
    }
    owner = nullptr;
    return nullptr;
}
} // namespace

namespace qxwin
{
DragDriver::DragDriver(IDataObject* data, DWORD allowedEffects)
    : m_pData(data), m_nAllowedEffects(allowedEffects)
{
    if (m_pData)
        m_pData->AddRef();
}

// cancel runs first, so a driver destroyed mid-drag sends DragLeave before it lets go of the data.
DragDriver::~DragDriver()
{
    cancel();
    if (m_pData)
        m_pData->Release();
}

DWORD DragDriver::moveTo(POINT screen, DWORD keyState)
{
    m_lastPoint = screen;
    HWND window = nullptr;
    // A point over no window finds no target, and the current target is then left.
    IDropTarget* target = dropTargetAt(WindowFromPoint(screen), window);
    const POINTL point{screen.x, screen.y};
    DWORD effect = m_nAllowedEffects;
    // Only the same target on the same window gets DragOver. The same object registered on another
    // window counts as a new target and gets DragLeave, then DragEnter.
    if (target && target == m_pTarget && window == m_hTargetWindow)
    {
        m_pTarget->DragOver(keyState, point, &effect);
        return effect;
    }
    leave();
    if (!target)
        return DROPEFFECT_NONE;
    m_pTarget = target;
    m_pTarget->AddRef();
    m_hTargetWindow = window;
    // effect starts as the allowed effects, and the target may narrow it.
    if (FAILED(m_pTarget->DragEnter(m_pData, keyState, point, &effect)))
    {
        // A target that refuses the enter is not asked again until the pointer comes back.
        m_pTarget->Release();
        m_pTarget = nullptr;
        m_hTargetWindow = nullptr;
        return DROPEFFECT_NONE;
    }
    return effect;
}

DWORD DragDriver::drop(DWORD keyState)
{
    if (!m_pTarget)
        return DROPEFFECT_NONE;
    DWORD effect = m_nAllowedEffects;
    // The target is cleared before Drop runs, so a later cancel or the destructor sends no
    // DragLeave to it.
    IDropTarget* target = m_pTarget;
    m_pTarget = nullptr;
    m_hTargetWindow = nullptr;
    target->Drop(m_pData, keyState, POINTL{m_lastPoint.x, m_lastPoint.y}, &effect);
    target->Release();
    return effect;
}

void DragDriver::cancel()
{
    leave();
}

void DragDriver::leave()
{
    if (!m_pTarget)
        return;
    // The members are cleared before DragLeave, so a reentrant leave finds no target and returns.
    IDropTarget* target = m_pTarget;
    m_pTarget = nullptr;
    m_hTargetWindow = nullptr;
    target->DragLeave();
    target->Release();
}
} // namespace qxwin
