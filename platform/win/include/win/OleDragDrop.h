// OLE drag and drop, the target's side: the drop target interface, the effects, and the
// registration of a window's drop target.
//
// OLE keeps one drop target per window, holding a reference to it while it is registered. The
// drag loop (qxwin::DragDriver for tests) calls the target of the window under the pointer on
// that window's thread.
#pragma once

#include "win/Geometry.h"
#include "win/OleDataObject.h"

#define DROPEFFECT_NONE 0u
#define DROPEFFECT_COPY 1u
#define DROPEFFECT_MOVE 2u
#define DROPEFFECT_LINK 4u
#define DROPEFFECT_SCROLL 0x80000000u

// The Alt key in a drag's key state, beside MK_SHIFT and MK_CONTROL (win/Keyboard.h).
#define MK_ALT 0x0020u

#define DRAGDROP_E_NOTREGISTERED ((HRESULT)0x80040100L)
#define DRAGDROP_E_ALREADYREGISTERED ((HRESULT)0x80040101L)
#define DRAGDROP_E_INVALIDHWND ((HRESULT)0x80040102L)

// {00000122-0000-0000-C000-000000000046}
constexpr IID IID_IDropTarget = {
    0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct POINTL
{
    LONG x;
    LONG y;
};

// Points are in screen coordinates; effect carries the effects the source allows in, and the
// target's choice out.
struct IDropTarget : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                                DWORD* effect) = 0;
    virtual HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
    virtual HRESULT STDMETHODCALLTYPE DragLeave() = 0;
    virtual HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL point,
                                           DWORD* effect) = 0;
};
using LPDROPTARGET = IDropTarget*;

// Makes target the drop target of the window (AddRef). E_OUTOFMEMORY when OLE was not started on
// the thread, as on Windows; DRAGDROP_E_INVALIDHWND for a window that is gone;
// DRAGDROP_E_ALREADYREGISTERED when the window has one.
HRESULT RegisterDragDrop(HWND window, LPDROPTARGET target);
// Forgets the window's drop target (Release); DRAGDROP_E_NOTREGISTERED when it has none.
HRESULT RevokeDragDrop(HWND window);

namespace qxwin
{
// The drop target registered for the window, or null (no reference is added).
IDropTarget* registeredDropTarget(HWND window);
} // namespace qxwin
