#include "ClassFactory.h"

#include "ServerState.h"

HRESULT STDMETHODCALLTYPE CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IClassFactory)
    {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CClassFactory::AddRef()
{
    return static_cast<ULONG>(++m_refCount);
}

ULONG STDMETHODCALLTYPE CClassFactory::Release()
{
    const int count = --m_refCount;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // Nothing is handed back unless an object is.
    *ppv = nullptr;
    // An aggregating object asks for the non-delegating unknown and nothing else.
    if (outer && !(riid == IID_IUnknown))
        return E_NOINTERFACE;

    HRESULT result = S_OK;
    CUnknown* object = m_template.create(outer, &result);
    if (!object)
        return E_OUTOFMEMORY;
    if (FAILED(result))
    {
        delete object;
        return result;
    }
    // The hold taken here is given back after the query, so a failed query leaves no object.
    object->NonDelegatingAddRef();
    result = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return result;
}

HRESULT STDMETHODCALLTYPE CClassFactory::LockServer(BOOL lock)
{
    if (lock)
        ++serverState().serverLockCount;
    else
        --serverState().serverLockCount;
    return S_OK;
}
