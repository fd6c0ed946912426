// The OLE drop target of one window: it hands the drag's calls to the shell's drag-image
// service and turns them into the drag and drop events of the window (DropEventData.h).
#pragma once

#include "qx/uia/Types.h"

#include "win/DragImages.h"
#include "win/OleDragDrop.h"

namespace QX::UIA
{
struct DropEventData;

namespace DETAIL
{
class WindowImplWin32;

class DropTargetImplWin32 final : public IDropTarget
{
public:
    // Starts OLE, asks for the drag-image service (none when it is not there) and registers as
    // the drop target of the window's handle.
    explicit DropTargetImplWin32(WindowImplWin32* window);
    // Releases the service and a data object still held, revokes the registration, ends OLE.
    ~DropTargetImplWin32();
    DropTargetImplWin32(const DropTargetImplWin32&) = delete;
    DropTargetImplWin32& operator=(const DropTargetImplWin32&) = delete;

    // Only IUnknown and IDropTarget. The window implementation owns the object: the
    // references are only counted.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                        DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL point,
                                   DWORD* effect) override;

    // Hides the drag image while the window paints, and shows it again.
    void showDragImage(bool show);

    bool isRegistered() const { return m_bRegistered; }
    u32 getReferenceCount() const { return m_nReferences; }

private:
    void dragOverStep(DWORD keyState, POINTL point, DWORD* effect);
    void releaseData();
    DropEventData makeRecord(IDataObject& data, DWORD keyState, POINTL point, DWORD allowed);

    IDropTargetHelper* m_pDragImage = nullptr;
    IDataObject* m_pData = nullptr;
    WindowImplWin32* m_pWindow;
    HWND m_hWnd;
    u32 m_nReferences = 0;
    bool m_bOleStarted = false;
    bool m_bRegistered = false;
};
} // namespace DETAIL
} // namespace QX::UIA
