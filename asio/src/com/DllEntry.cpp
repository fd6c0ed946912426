// The library's entry: records its module instance when it is loaded and clears it when it goes.
// The platform's loader has no entry call of its own, so the load and unload hooks make it.
// The loader has no resource section either: the load hook registers the linked resources under
// the library's handle, where a resource section would have put them.
#include "ServerState.h"

#include "registerLinkedResources.h"

#include "win/Libraries.h"

namespace
{
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        serverState().moduleInstance = instance;
    else if (reason == DLL_PROCESS_DETACH)
        serverState().moduleInstance = nullptr;
    return TRUE;
}

__attribute__((constructor)) void onLibraryLoaded()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&onLibraryLoaded), &self);
    registerLinkedResources(self);
    DllMain(self, DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void onLibraryUnloaded()
{
    DllMain(serverState().moduleInstance, DLL_PROCESS_DETACH, nullptr);
}
} // namespace
