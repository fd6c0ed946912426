// The task allocator, through which COM hands memory from callee to caller, and the identifier
// text it returns.
#pragma once

#include "win/BaseTypes.h"
#include "win/GuidText.h"

// Memory the receiver frees with CoTaskMemFree. A null pointer is left alone.
LPVOID CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(LPVOID memory);

// The braced, upper-case text of an identifier ("{XXXXXXXX-...}"), in memory from
// CoTaskMemAlloc; E_OUTOFMEMORY (and a null text) when it cannot be allocated.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* text);
