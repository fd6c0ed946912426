// DllRegisterServer and DllUnregisterServer: the registration workers for this library, with the
// libraries up, and a message box when a worker fails.
#include "ModuleLock.h"
#include "Registration.h"
#include "ServerExports.h"
#include "ServerState.h"

#include "qxasio/DriverClassId.h"

#include "win/Libraries.h"
#include "win/MessageBox.h"

#include <cstdio>
#include <vector>

namespace
{
constexpr HRESULT kFailed = static_cast<HRESULT>(0xFFFFFFFF);
// The class's entries could not be written or removed.
constexpr HRESULT kClassEntriesFailed = static_cast<HRESULT>(0x80040201); // SELFREG_E_CLASS

// The full Win32 path of this library, however long.
std::u16string thisModulePath()
{
    std::vector<char16_t> buffer(512);
    for (;;)
    {
        const DWORD length = GetModuleFileNameW(serverState().moduleInstance, buffer.data(),
                                                static_cast<DWORD>(buffer.size()));
        if (length < buffer.size())
            return std::u16string(buffer.data(), length);
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

tRegistration thisServer()
{
    return {CLSID_QorxAsioDriver, thisModulePath(), kAsioProductName, kAsioProductName,
            u"Apartment"};
}

void reportFailure(const char* format, int result)
{
    char text[64] = {};
    std::snprintf(text, sizeof text, format, result);
    const std::u16string wide(text, text + std::char_traits<char>::length(text));
    MessageBoxW(nullptr, wide.c_str(), kAsioProductName, MB_OK);
}

HRESULT runWorker(int (*worker)(const tRegistration&), const char* failureFormat)
{
    ScopedModuleLock lock;
    if (!lock.locked())
        return kFailed;
    const int result = worker(thisServer());
    if (result != 0)
    {
        reportFailure(failureFormat, result);
        return result == kRegistryWriteFailed ? kClassEntriesFailed : kFailed;
    }
    return S_OK;
}
} // namespace

HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return runWorker(&registerServer, "DllRegisterServer failed with %d!");
}

HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return runWorker(&unregisterServer, "DllUnregisterServer failed with %d!");
}
