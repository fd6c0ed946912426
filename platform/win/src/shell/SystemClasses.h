// The COM classes that the system itself provides, found without the registry.
#pragma once

#include "win/ComInterfaces.h"

namespace qxwin::detail
{
bool isSystemClass(REFCLSID rclsid);
// The class object of a system class; *ppv is null on failure.
HRESULT getSystemClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
} // namespace qxwin::detail
