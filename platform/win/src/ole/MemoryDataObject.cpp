/*
 * An in-memory IDataObject. put stores bytes for each clipboard format, and every GetData copies
 * them into a fresh movable global block. Only requests for the content aspect, lindex -1 and
 * TYMED_HGLOBAL are served; enumeration, canonical formats, GetDataHere and advises are refused.
 * Public fields count calls (getDataCalls, queryCalls) and switch behaviours (getDataFails,
 * queryRefuses, mediumType, releaseThroughObject), so a drag can be driven against a target. The
 * object deletes itself on its last Release, so it must be created with new.
 */
#include "win/DragDriver.h"

#include "../com/SingleInterfaceQuery.h"

#include <cstring>

namespace
{
// Frees a block when the receiver releases the medium through it.
class BlockReleaser final : public IUnknown
{
public:
    explicit BlockReleaser(HGLOBAL block) : m_hBlock(block) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return qxwin::detail::querySingleInterface<IUnknown>(this, IID_IUnknown, riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nReferences; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_nReferences;
        if (left == 0)
        {
            // The block is freed here because a medium that has pUnkForRelease is released through
            // that object, not by GlobalFree on hGlobal.
            GlobalFree(m_hBlock);
            delete this;
        }
        return left;
    }

private:
    // The destructor is private, so the object ends only through Release.
    ~BlockReleaser() = default;
    HGLOBAL m_hBlock;
    // Starts at one reference: the one GetData places in pUnkForRelease.
    std::atomic<ULONG> m_nReferences{1};
};
} // namespace

namespace qxwin
{
void MemoryDataObject::put(CLIPFORMAT format, const void* data, SIZE_T size)
{
    const auto* first = static_cast<const unsigned char*>(data);
    // Replaces any bytes already held for the format. A size of zero stores an empty entry that
    // still counts as offered.
    m_formats[format].assign(first, first + size);
}

// Returns a copy of the bytes. An unknown format also gives an empty result, so it looks the same
// as a format put with no bytes.
std::vector<unsigned char> MemoryDataObject::bytes(CLIPFORMAT format) const
{
    const auto it = m_formats.find(format);
    return it == m_formats.end() ? std::vector<unsigned char>{} : it->second;
}

HRESULT MemoryDataObject::QueryInterface(REFIID riid, void** ppv)
{
    return detail::querySingleInterface<IDataObject>(this, IID_IDataObject, riid, ppv);
}

ULONG MemoryDataObject::AddRef()
{
    return ++m_nReferences;
}

ULONG MemoryDataObject::Release()
{
    const ULONG left = --m_nReferences;
    if (left == 0)
        delete this;
    return left;
}

// The checks run in a fixed order, so the first field that does not match decides the error. For
// example, a request with lindex 0 and the wrong tymed gets DV_E_LINDEX.
HRESULT MemoryDataObject::checkFormat(const FORMATETC* format) const
{
    if (!format)
        return E_INVALIDARG;
    if (format->dwAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (format->lindex != -1)
        return DV_E_LINDEX;
    if (!(format->tymed & TYMED_HGLOBAL))
        return DV_E_TYMED;
    if (m_formats.find(format->cfFormat) == m_formats.end())
        return DV_E_FORMATETC;
    return S_OK;
}

HRESULT MemoryDataObject::GetData(FORMATETC* format, STGMEDIUM* medium)
{
    // Counted before any check, so failed and malformed calls are counted too.
    ++getDataCalls;
    if (!medium)
        return E_POINTER;
    *medium = STGMEDIUM{};
    // The medium has already been zeroed, so even this failure leaves it fit for ReleaseStgMedium.
    if (getDataFails)
        return E_FAIL;
    const HRESULT check = checkFormat(format);
    if (FAILED(check))
        return check;
    const std::vector<unsigned char>& data = m_formats.at(format->cfFormat);
    // Each call gets its own block, which the caller owns through the medium.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, data.size());
    if (!block)
        return E_OUTOFMEMORY;
    if (void* target = GlobalLock(block))
    {
        std::memcpy(target, data.data(), data.size());
        GlobalUnlock(block);
    }
    // The type reported is mediumType, while hGlobal is always a GlobalAlloc block.
    medium->tymed = mediumType;
    medium->hGlobal = block;
    // A medium of another type is not the receiver's to free as global memory.
    const bool throughObject = releaseThroughObject || mediumType != TYMED_HGLOBAL;
    // With a releaser, ReleaseStgMedium calls its Release, which frees the block. Without one,
    // ReleaseStgMedium frees hGlobal itself.
    medium->pUnkForRelease = throughObject ? new BlockReleaser(block) : nullptr;
    return S_OK;
}

HRESULT MemoryDataObject::GetDataHere(FORMATETC*, STGMEDIUM*)
{
    return E_NOTIMPL;
}

HRESULT MemoryDataObject::QueryGetData(FORMATETC* format)
{
    ++queryCalls;
    const HRESULT check = checkFormat(format);
    if (FAILED(check))
        return check;
    // queryRefuses only turns a request that would succeed into S_FALSE; format errors still come
    // back first.
    return queryRefuses ? S_FALSE : S_OK;
}

HRESULT MemoryDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out)
{
    // ptd is cleared so that a caller reading out after the failure finds no device pointer.
    if (out)
        out->ptd = nullptr;
    return E_NOTIMPL;
}

HRESULT MemoryDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release)
{
    if (!format || !medium)
        return E_INVALIDARG;
    if (medium->tymed != TYMED_HGLOBAL)
        return DV_E_TYMED;
    // put copies the bytes, so the medium can be released right after this call.
    const void* data = GlobalLock(medium->hGlobal);
    if (!data)
        return E_INVALIDARG;
    // GlobalSize gives the block's full size, and that many bytes are stored.
    put(format->cfFormat, data, GlobalSize(medium->hGlobal));
    GlobalUnlock(medium->hGlobal);
    // With release TRUE the medium passes to this object; with FALSE the caller keeps it.
    if (release)
        ReleaseStgMedium(medium);
    return S_OK;
}

HRESULT MemoryDataObject::EnumFormatEtc(DWORD, IEnumFORMATETC** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT MemoryDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*)
{
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT MemoryDataObject::DUnadvise(DWORD)
{
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT MemoryDataObject::EnumDAdvise(IEnumSTATDATA** out)
{
    if (out)
        *out = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
}
} // namespace qxwin
