// Identifiers as registry text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include "win/Guid.h"
#include "win/HResult.h"

using CLSID = GUID;
using REFCLSID = const CLSID&;
using LPCLSID = CLSID*;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)

// Reads an identifier from its braced text (hexadecimal digits in either case). Other text gives
// CO_E_CLASSSTRING and a zero identifier; program identifiers are not looked up here.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);

// Writes the braced text in upper case with its terminator: the characters written (39), or 0
// when text cannot hold them.
int StringFromGUID2(const GUID& guid, LPOLESTR text, int capacity);
