// The generic class factory and the table of classes the server offers.
#pragma once

#include "BaseObject.h"

// One class of the server: the factory creates its objects through create, which returns the
// new object's non-delegating part (null when it cannot be made) and may report a failure in
// *result.
struct tFactoryTemplate
{
    const char* name;
    const CLSID* clsid;
    CUnknown* (*create)(IUnknown* outer, HRESULT* result);
};

// The server's classes, walked by DllGetClassObject.
extern const tFactoryTemplate g_factoryTemplates[];
extern const int g_factoryTemplateCount;

class CClassFactory final : public IClassFactory
{
public:
    explicit CClassFactory(const tFactoryTemplate& row) : m_template(row) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~CClassFactory() = default;

    // A plain integer: the factory is used on its apartment's thread.
    int m_refCount = 0;
    const tFactoryTemplate& m_template;
};
