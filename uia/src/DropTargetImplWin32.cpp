/*
 * Registers a window as an OLE drop target and turns the OLE drag calls into DropEventData records
 * dispatched to the window's owner. The constructor starts OLE, creates the drag image helper if
 * the system offers one and registers the window; the destructor undoes each step that succeeded.
 * DragEnter holds a reference to the data until DragLeave, Drop or the next DragEnter, and each
 * enter or move goes through dragOverStep to dispatchDragOver.
 */
#include "qx/uia/detail/DropTargetImplWin32.h"

#include "qx/uia/DropEventData.h"
#include "qx/uia/KeyCodes.h"
#include "qx/uia/detail/WindowImplWin32.h"

#include "win/ComCreation.h"
#include "win/ComInit.h"
#include "win/Keyboard.h"
#include "win/WindowPosition.h"

namespace QX::UIA::DETAIL
{
namespace
{
// Maps the MK_ key-state bits to the library's modifier flags; mouse-button bits are dropped.
u32 modifiersOf(DWORD keyState)
{
    u32 modifiers = 0;
    if (keyState & MK_SHIFT)
        modifiers |= KEY_SHIFT;
    if (keyState & MK_CONTROL)
        modifiers |= KEY_CTRL;
    if (keyState & MK_ALT)
        modifiers |= KEY_ALT;
    return modifiers;
}
} // namespace

DropTargetImplWin32::DropTargetImplWin32(WindowImplWin32* window)
    : m_pWindow(window), m_hWnd(window->getHandle())
{
    m_bOleStarted = SUCCEEDED(OleInitialize(nullptr));
    if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDropTargetHelper, reinterpret_cast<void**>(&m_pDragImage))))
        m_pDragImage = nullptr;
    m_bRegistered = SUCCEEDED(RegisterDragDrop(m_hWnd, this));
}

DropTargetImplWin32::~DropTargetImplWin32()
{
    if (m_pDragImage)
        m_pDragImage->Release();
    m_pDragImage = nullptr;
    releaseData();
    if (m_bRegistered)
        RevokeDragDrop(m_hWnd);
    if (m_bOleStarted)
        OleUninitialize();
}

HRESULT DropTargetImplWin32::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!(riid == IID_IUnknown || riid == IID_IDropTarget))
        return E_NOINTERFACE;
    *ppv = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
}

ULONG DropTargetImplWin32::AddRef()
{
    return ++m_nReferences;
}

ULONG DropTargetImplWin32::Release()
{
    // The count stops at zero, and reaching zero does not delete the object.
    if (m_nReferences > 0)
        --m_nReferences;
    return m_nReferences;
}

HRESULT DropTargetImplWin32::DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                       DWORD* effect)
{
    if (m_pDragImage)
    {
        POINT imagePoint{point.x, point.y};
        m_pDragImage->DragEnter(m_hWnd, data, &imagePoint, effect ? *effect : 0);
    }
    // The reference is taken before the old data is released, so entering again with the same
    // object does not drop it.
    if (data)
        data->AddRef();
    releaseData(); // one left behind by a drag that never said goodbye
    m_pData = data;
    dragOverStep(keyState, point, effect);
    return S_OK;
}

HRESULT DropTargetImplWin32::DragOver(DWORD keyState, POINTL point, DWORD* effect)
{
    if (m_pDragImage)
    {
        POINT imagePoint{point.x, point.y};
        m_pDragImage->DragOver(&imagePoint, effect ? *effect : 0);
    }
    dragOverStep(keyState, point, effect);
    return S_OK;
}

HRESULT DropTargetImplWin32::DragLeave()
{
    if (m_pDragImage)
        m_pDragImage->DragLeave();
    releaseData();
    dispatchDragLeave(nullptr);
    return S_OK;
}

HRESULT DropTargetImplWin32::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect)
{
    if (m_pDragImage)
    {
        POINT imagePoint{point.x, point.y};
        m_pDragImage->Drop(data, &imagePoint, effect ? *effect : 0);
    }
    releaseData();
    // A drop without data counts as leaving and refuses the drop.
    if (!data)
    {
        dispatchDragLeave(nullptr);
        if (effect)
            *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    // The effect reported back is the one dispatchDrop leaves in the record, taken from the last
    // accepted drag-over.
    DropEventData record = makeRecord(*data, keyState, point, effect ? *effect : 0);
    dispatchDrop(&record);
    dispatchDragLeave(&record);
    if (effect)
        *effect = record.effect;
    return S_OK;
}

void DropTargetImplWin32::showDragImage(bool show)
{
    if (m_pDragImage)
        m_pDragImage->Show(show ? TRUE : FALSE);
}

void DropTargetImplWin32::dragOverStep(DWORD keyState, POINTL point, DWORD* effect)
{
    WindowBase* owner = m_pWindow->getOwner();
    // Without data, an owner or an effect pointer the answer is DROPEFFECT_NONE.
    if (!m_pData || !owner || !effect)
    {
        if (effect)
            *effect = DROPEFFECT_NONE;
        return;
    }
    // The owner is both the window checked against in-process data and the target; a refused offer
    // answers DROPEFFECT_NONE.
    DropEventData record = makeRecord(*m_pData, keyState, point, *effect);
    *effect = dispatchDragOver(owner, &record, owner) ? record.effect : DROPEFFECT_NONE;
}

void DropTargetImplWin32::releaseData()
{
    if (m_pData)
        m_pData->Release();
    m_pData = nullptr;
}

DropEventData DropTargetImplWin32::makeRecord(IDataObject& data, DWORD keyState, POINTL point,
                                              DWORD allowed)
{
    // OLE gives screen coordinates; the record carries client coordinates of this window.
    POINT client{point.x, point.y};
    ScreenToClient(m_hWnd, &client);
    return DropEventData(client.x, client.y, modifiersOf(keyState), data, allowed);
}
} // namespace QX::UIA::DETAIL
