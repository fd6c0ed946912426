#include "BaseObject.h"

#include "ServerState.h"

CBaseObject::CBaseObject(const char* name) : m_name(name)
{
    ++serverState().liveObjectCount;
}

CBaseObject::~CBaseObject()
{
    --serverState().liveObjectCount;
}

CUnknown::CUnknown(const char* name, IUnknown* outer)
    : CBaseObject(name), m_outer(outer ? outer : &m_nonDelegating)
{
}

CUnknown::~CUnknown() = default;

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown)
    {
        *ppv = &m_nonDelegating;
        NonDelegatingAddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef()
{
    const ULONG count = ++m_refCount;
    return count > 1 ? count : 1;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease()
{
    const ULONG count = --m_refCount;
    if (count == 0)
    {
        // The destruction may reach this object's unknown again (an aggregated part releasing
        // its hold on the outer one); the count of 1 keeps that from deleting it twice.
        m_refCount = 1;
        delete this;
        return 0;
    }
    return count > 1 ? count : 1;
}
