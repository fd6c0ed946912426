// The shell's drag-image service: a drop target hands it the drag's calls so that the image the
// source set up follows the pointer over the target's window.
//
// The stand-in's service shows nothing; it records the calls for tests and can be made
// unavailable, as it is on systems without it.
#pragma once

#include "win/Geometry.h"
#include "win/OleDataObject.h"

#include <vector>

// {4657278A-411B-11D2-839A-00C04FD918D0}
constexpr CLSID CLSID_DragDropHelper = {
    0x4657278A, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
// {4657278B-411B-11D2-839A-00C04FD918D0}
constexpr IID IID_IDropTargetHelper = {
    0x4657278B, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};

struct IDropTargetHelper : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE DragEnter(HWND target, IDataObject* data, POINT* point,
                                                DWORD effect) = 0;
    virtual HRESULT STDMETHODCALLTYPE DragLeave() = 0;
    virtual HRESULT STDMETHODCALLTYPE DragOver(POINT* point, DWORD effect) = 0;
    virtual HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, POINT* point, DWORD effect) = 0;
    virtual HRESULT STDMETHODCALLTYPE Show(BOOL show) = 0;
};

namespace qxwin
{
enum class eDragImageCall
{
    enter,
    leave,
    over,
    drop,
    show,
};

struct DragImageCall
{
    eDragImageCall call;
    HWND window; // enter only
    POINT point; // enter, over, drop
    DWORD effect;
    BOOL show; // show only
};

// While unavailable, creating the service fails with REGDB_E_CLASSNOTREG.
void setDragImageServiceAvailable(bool available);
// The calls made to any of the service's objects since the last take, in order.
std::vector<DragImageCall> takeDragImageCalls();
// The service's objects alive now.
int liveDragImageHelperCount();
} // namespace qxwin
