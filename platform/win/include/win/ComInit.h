// Starting and stopping COM and OLE on a thread. The stand-in keeps a count per thread: the
// first call on a thread answers S_OK, each further one S_FALSE, and every successful call is
// balanced by one uninitialisation.
#pragma once

#include "win/HResult.h"

#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_MULTITHREADED 0x0u

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
// COM with the OLE services, counted apart from CoInitialize: S_OK only when neither was started
// on the thread before.
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();

namespace qxwin
{
// The calling thread's counts, for tests.
int comInitCount();
int oleInitCount();
} // namespace qxwin
