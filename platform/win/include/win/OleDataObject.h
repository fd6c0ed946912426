// Data objects: the interface through which drag-and-drop data is offered in formats and
// handed over in storage media, with the records that describe a format and a medium.
//
// Only media in global memory exist here (TYMED_HGLOBAL); the other kinds are named so that a
// caller can ask for them and be refused.
#pragma once

#include "win/ComInterfaces.h"
#include "win/GlobalMemory.h"

using CLIPFORMAT = WORD;

#define DVASPECT_CONTENT 1u
#define TYMED_NULL 0u
#define TYMED_HGLOBAL 1u
#define TYMED_FILE 2u
#define TYMED_ISTREAM 4u
#define DATADIR_GET 1u

#define DV_E_FORMATETC ((HRESULT)0x80040064L)
#define DV_E_TYMED ((HRESULT)0x80040069L)
#define DV_E_DVASPECT ((HRESULT)0x8004006BL)
#define DV_E_LINDEX ((HRESULT)0x80040068L)
#define OLE_E_ADVISENOTSUPPORTED ((HRESULT)0x80040003L)

// {0000010E-0000-0000-C000-000000000046}
constexpr IID IID_IDataObject = {
    0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// A target device; only "no device" (null) is used.
struct DVTARGETDEVICE;
// Enumerators and advise sinks are never offered here; they exist as names for the interface.
struct IEnumFORMATETC;
struct IEnumSTATDATA;
struct IAdviseSink;

struct FORMATETC
{
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

struct STGMEDIUM
{
    DWORD tymed;
    union
    {
        HGLOBAL hGlobal;
        LPVOID pointer;
    };
    // Released instead of freeing the medium when set.
    IUnknown* pUnkForRelease;
};

struct IDataObject : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium,
                                              BOOL release) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                              DWORD* connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** out) = 0;
};
using LPDATAOBJECT = IDataObject*;

// Frees a medium: its release object is released when it has one, else a global memory medium
// is freed. The record is emptied (TYMED_NULL) either way.
void ReleaseStgMedium(STGMEDIUM* medium);
