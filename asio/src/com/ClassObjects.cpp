// Handing out class factories, and telling COM when the library may go.
#include "ClassFactory.h"
#include "ServerExports.h"
#include "ServerState.h"

#include <new>

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    // Cleared first, so that no failure leaves a caller's stale pointer behind.
    *ppv = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IClassFactory))
        return E_NOINTERFACE;
    for (int i = 0; i < g_factoryTemplateCount; ++i)
    {
        const tFactoryTemplate& row = g_factoryTemplates[i];
        if (!(*row.clsid == rclsid))
            continue;
        CClassFactory* factory = new (std::nothrow) CClassFactory(row);
        if (!factory)
            return E_OUTOFMEMORY;
        *ppv = static_cast<IClassFactory*>(factory);
        factory->AddRef();
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    const tServerState& state = serverState();
    return state.serverLockCount > 0 || state.liveObjectCount != 0 ? S_FALSE : S_OK;
}
