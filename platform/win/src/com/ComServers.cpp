// The in-process servers that COM has loaded, found through the classes root of the registry.
#include "win/ComCreation.h"
#include "win/ComInit.h"
#include "win/Errors.h"
#include "win/GuidText.h"
#include "win/Libraries.h"
#include "win/Registry.h"

#include "../shell/SystemClasses.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace
{
struct tServer
{
    HMODULE module = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr; // a server without it stays loaded
};

struct tServers
{
    // Recursive: a server may create objects of other servers while it is being called.
    std::recursive_mutex lock;
    std::vector<tServer> loaded;
};

tServers& servers()
{
    static tServers* instance = new tServers; // lives until the process ends
    return *instance;
}

template <class F> F exportOf(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// What a failed registry read means for a class: a missing key or value is a class that is not
// registered; a registry that cannot be read says nothing about the class, and fails as itself.
HRESULT classLookupFailure(LSTATUS status)
{
    return status == ERROR_FILE_NOT_FOUND ? REGDB_E_CLASSNOTREG : HRESULT_FROM_WIN32(status);
}

// The Win32 path of a class's server, from the classes root.
HRESULT findServerPath(REFCLSID rclsid, std::u16string& path)
{
    OLECHAR text[39] = {};
    StringFromGUID2(rclsid, text, 39);
    const std::u16string keyPath = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
    HKEY key = nullptr;
    const LSTATUS opened =
        RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (opened != ERROR_SUCCESS)
        return classLookupFailure(opened);
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size);
    std::u16string value;
    if (status == ERROR_SUCCESS && type == REG_SZ)
    {
        value.resize(size / sizeof(char16_t));
        status = RegQueryValueExW(key, nullptr, nullptr, &type,
                                  reinterpret_cast<LPBYTE>(value.data()), &size);
        value.resize(size / sizeof(char16_t));
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return classLookupFailure(status);
    if (type != REG_SZ)
        return REGDB_E_CLASSNOTREG;
    // Up to the terminator, whether or not the writer stored one.
    path = value.substr(0, value.find(u'\0'));
    return path.empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

// The loaded server of a path, loading it the first time. Called with the lock held.
HRESULT serverFor(const std::u16string& path, tServer& out)
{
    tServers& table = servers();
    const HMODULE module = LoadLibraryW(path.c_str());
    if (!module)
        return HRESULT_FROM_WIN32(GetLastError());
    const auto known = std::find_if(table.loaded.begin(), table.loaded.end(),
                                    [&](const tServer& server) { return server.module == module; });
    if (known != table.loaded.end())
    {
        FreeLibrary(module); // COM holds one load of each server
        out = *known;
        return S_OK;
    }
    tServer server;
    server.module = module;
    server.getClassObject = exportOf<LPFNGETCLASSOBJECT>(module, "DllGetClassObject");
    server.canUnloadNow = exportOf<LPFNCANUNLOADNOW>(module, "DllCanUnloadNow");
    if (!server.getClassObject)
    {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    table.loaded.push_back(server);
    out = server;
    return S_OK;
}
} // namespace

namespace qxwin
{
int loadedComServerCount()
{
    tServers& table = servers();
    std::lock_guard guard(table.lock);
    return static_cast<int>(table.loaded.size());
}

bool isComServerLoaded(HMODULE module)
{
    tServers& table = servers();
    std::lock_guard guard(table.lock);
    return std::any_of(table.loaded.begin(), table.loaded.end(),
                       [&](const tServer& server) { return server.module == module; });
}
} // namespace qxwin

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (qxwin::comInitCount() == 0)
        return CO_E_NOTINITIALIZED;
    if (!(dwClsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    if (qxwin::detail::isSystemClass(rclsid))
        return qxwin::detail::getSystemClassObject(rclsid, riid, ppv);
    std::u16string path;
    HRESULT result = findServerPath(rclsid, path);
    if (FAILED(result))
        return result;
    tServers& table = servers();
    std::lock_guard guard(table.lock);
    tServer server;
    result = serverFor(path, server);
    if (FAILED(result))
        return result;
    result = server.getClassObject(rclsid, riid, ppv);
    if (FAILED(result))
        *ppv = nullptr;
    return result;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT result = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                      reinterpret_cast<LPVOID*>(&factory));
    if (FAILED(result))
        return result;
    if (!factory)
        return E_UNEXPECTED;
    result = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    if (FAILED(result))
        *ppv = nullptr;
    return result;
}

void CoFreeUnusedLibraries()
{
    tServers& table = servers();
    std::lock_guard guard(table.lock);
    for (auto it = table.loaded.begin(); it != table.loaded.end();)
    {
        if (it->canUnloadNow && it->canUnloadNow() == S_OK)
        {
            const HMODULE module = it->module;
            it = table.loaded.erase(it);
            FreeLibrary(module);
        }
        else
        {
            ++it;
        }
    }
}
