// The class object of the drag-image service (win/DragImages.h), a system class.
#pragma once

#include "win/ComInterfaces.h"

namespace qxwin::detail
{
// *ppv is null on failure; REGDB_E_CLASSNOTREG while the service is made unavailable.
HRESULT getDragDropHelperClassObject(REFIID riid, void** ppv);
} // namespace qxwin::detail
