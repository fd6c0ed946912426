// A small in-process COM server: one class whose objects only count themselves, so that the COM
// calls can be watched from outside.
#include "TestServerClass.h"

#include <atomic>
#include <new>

namespace
{
// Module-wide counts that DllCanUnloadNow and TestServerObjectCount read; they are shared by every
// object and factory in this copy of the library.
std::atomic<int> g_objects{0};
std::atomic<int> g_serverLocks{0};

class TestObject final : public IUnknown
{
public:
    TestObject() { ++g_objects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!(riid == IID_IUnknown))
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

private:
    ~TestObject() { --g_objects; }
    // Starts at 0, so whoever creates the object must take the first reference.
    std::atomic<ULONG> m_refs{0};
};

class TestFactory final : public IClassFactory
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!(riid == IID_IUnknown) && !(riid == IID_IClassFactory))
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The nothrow form lets a failed allocation return E_OUTOFMEMORY instead of throwing
        // across the COM boundary.
        TestObject* object = new (std::nothrow) TestObject;
        if (!object)
            return E_OUTOFMEMORY;
        // The extra reference keeps the object alive through QueryInterface. If the query is
        // refused, the Release drops the count to 0 and deletes the object; on success the caller
        // is left holding exactly one reference.
        object->AddRef();
        const HRESULT result = object->QueryInterface(riid, ppv);
        object->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        // Only locks count here, so an unbalanced LockServer(FALSE) would drive the count below
        // zero.
        g_serverLocks += lock ? 1 : -1;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{0};
};
} // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!(rclsid == CLSID_TestServerObject))
        return CLASS_E_CLASSNOTAVAILABLE;
    TestFactory* factory = new (std::nothrow) TestFactory;
    if (!factory)
        return E_OUTOFMEMORY;
    factory->AddRef();
    const HRESULT result = factory->QueryInterface(riid, ppv);
    factory->Release();
    return result;
}

extern "C" HRESULT DllCanUnloadNow()
{
    // The server can unload only when no object is alive and no lock is held.
    return g_objects == 0 && g_serverLocks == 0 ? S_OK : S_FALSE;
}

extern "C" int TestServerObjectCount()
{
    return g_objects;
}
