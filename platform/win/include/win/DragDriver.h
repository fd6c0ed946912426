// Test tools of OLE drag and drop: the drag loop as the window under the pointer sees it, and a
// data object that holds its formats in memory.
#pragma once

#include "win/OleDragDrop.h"

#include <atomic>
#include <map>
#include <vector>

namespace qxwin
{
// Plays the part of OLE's drag loop on the target side: as the pointer moves over screen points,
// the drop target of the window under it (the window itself or its nearest ancestor with one)
// gets DragEnter, DragOver and DragLeave, and Drop at the end. Call it on the windows' thread.
class DragDriver
{
public:
    // The drag of a data object (referenced while the drag lasts) with the effects the source
    // allows.
    DragDriver(IDataObject* data, DWORD allowedEffects);
    // An unfinished drag is cancelled.
    ~DragDriver();
    DragDriver(const DragDriver&) = delete;
    DragDriver& operator=(const DragDriver&) = delete;

    // The pointer moved to a screen point with the key state (MK_*): a new target gets
    // DragEnter after the previous one got DragLeave, the same target DragOver. Answers the
    // effect the target chose, DROPEFFECT_NONE over no target.
    DWORD moveTo(POINT screen, DWORD keyState);
    // The button went up: the current target gets Drop whatever it answered last (a test looks
    // at what a target does with a refused drag too). Answers the target's effect,
    // DROPEFFECT_NONE without a target. The drag is over.
    DWORD drop(DWORD keyState);
    // Esc: the current target gets DragLeave. The drag is over.
    void cancel();

    // The window whose drop target the pointer is over, or null.
    HWND targetWindow() const { return m_hTargetWindow; }

private:
    void leave();

    IDataObject* m_pData;
    DWORD m_nAllowedEffects;
    HWND m_hTargetWindow = nullptr;
    IDropTarget* m_pTarget = nullptr; // referenced while it is the current target
    POINT m_lastPoint{0, 0};
};

// A data object with its formats in memory, each given in global memory by GetData as a new
// block that the caller releases (ReleaseStgMedium). Reference counted; made with one reference.
class MemoryDataObject final : public IDataObject
{
public:
    MemoryDataObject() = default;

    // Holds the bytes as the data of the format, replacing earlier ones.
    void put(CLIPFORMAT format, const void* data, SIZE_T size);
    // The bytes held for a format (SetData stores there too); empty when none.
    std::vector<unsigned char> bytes(CLIPFORMAT format) const;

    // Faults for tests: QueryGetData answers S_FALSE although the format is held; GetData
    // fails; GetData answers a medium of another type (the memory block is still given and
    // released); media come with a release object instead of being freed by the receiver.
    bool queryRefuses = false;
    bool getDataFails = false;
    DWORD mediumType = TYMED_HGLOBAL;
    bool releaseThroughObject = false;

    // How often each was called, and the references held now.
    int queryCalls = 0;
    int getDataCalls = 0;
    ULONG references() const { return m_nReferences; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                      DWORD* connection) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** out) override;

private:
    ~MemoryDataObject() = default;
    HRESULT checkFormat(const FORMATETC* format) const;

    std::atomic<ULONG> m_nReferences{1};
    std::map<CLIPFORMAT, std::vector<unsigned char>> m_formats;
};
} // namespace qxwin
