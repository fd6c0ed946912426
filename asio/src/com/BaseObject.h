// The aggregation-aware base of the server's COM objects.
//
// A CUnknown owns the reference count. Its non-delegating unknown (nonDelegatingUnknown()) is
// the IUnknown that controls the object's life: the aggregating object holds it, or, when the
// object stands alone, it is the object's identity and its outer unknown. The public IUnknown
// operations of every interface of the object forward to the outer unknown (getOwner()).
#pragma once

#include "win/ComInterfaces.h"

#include <atomic>

class INonDelegatingUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

// Counts the server's live objects, which keep the library loaded (DllCanUnloadNow).
class CBaseObject
{
public:
    explicit CBaseObject(const char* name);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    // For diagnostics only.
    const char* objectName() const { return m_name; }

private:
    const char* m_name;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject
{
public:
    // outer: the aggregating object's unknown, or null for an object of its own.
    CUnknown(const char* name, IUnknown* outer);
    ~CUnknown() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    IUnknown* getOwner() const { return m_outer; }
    IUnknown* nonDelegatingUnknown() { return &m_nonDelegating; }

private:
    // The non-delegating unknown as a genuine IUnknown, so that callers holding it call through
    // an object of the type they see.
    class NonDelegatingUnknown final : public IUnknown
    {
    public:
        explicit NonDelegatingUnknown(CUnknown& object) : m_object(object) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
        {
            return m_object.NonDelegatingQueryInterface(riid, ppv);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return m_object.NonDelegatingAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return m_object.NonDelegatingRelease(); }

    private:
        CUnknown& m_object;
    };

    NonDelegatingUnknown m_nonDelegating{*this};
    IUnknown* m_outer;
    std::atomic<ULONG> m_refCount{0};
};
