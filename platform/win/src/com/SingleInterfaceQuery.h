// QueryInterface of a COM object that has one interface of its own.
#pragma once

#include "win/ComInterfaces.h"

namespace qxwin::detail
{
// Answers IUnknown and the object's own interface (IID `own`) with the object as TInterface and
// a new reference; any other interface with E_NOINTERFACE and a null output.
template <class TInterface>
HRESULT querySingleInterface(TInterface* self, REFIID own, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!(riid == IID_IUnknown || riid == own))
        return E_NOINTERFACE;
    *ppv = self;
    self->AddRef();
    return S_OK;
}
} // namespace qxwin::detail
