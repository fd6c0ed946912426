// Creating objects of in-process COM servers.
//
// The system's own classes (the shell link, win/ShellLink.h) are always there. Any other class
// is found through the registry: the default value of
// HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32 is the Win32 path of its server library.
// The first request for one of its classes loads the library (LoadLibraryW) and keeps it loaded
// until CoFreeUnusedLibraries finds that its DllCanUnloadNow answers S_OK. Only in-process
// servers exist here: a request without CLSCTX_INPROC_SERVER finds no class. A registry that
// cannot be read fails a request with its error as a result (HRESULT_FROM_WIN32(ERROR_CANTREAD)),
// never with REGDB_E_CLASSNOTREG.
#pragma once

#include "win/ComInterfaces.h"

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL                                                                                 \
    (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8L)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)

// The class object of a class (DllGetClassObject of its server). COM must be started on the
// calling thread (CO_E_NOTINITIALIZED otherwise). *ppv is null on every failure.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv);

// A new object of a class: its class factory's CreateInstance. pUnkOuter aggregates the object
// (riid must then be IID_IUnknown, as the server decides). *ppv is null on every failure.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);

// Unloads every loaded server whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

namespace qxwin
{
// The servers loaded now, in the order they were loaded: for tests.
int loadedComServerCount();
bool isComServerLoaded(HMODULE module);
} // namespace qxwin
