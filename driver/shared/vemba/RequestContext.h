// The context every request of the protocol device carries: what a waiting request is
// waiting for.
#pragma once

#include <km/Wdf.h>

namespace Vemba
{

struct RequestContext
{
    // A device message request: the id of the reply it waits for. An event read: 1 when it
    // wants the time-stamped form, 0 otherwise.
    ULONG value;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(RequestContext, getRequestContext)

// Gives the device's requests this context (from the device's request-attribute slot).
inline void setRequestContextType(WDF_OBJECT_ATTRIBUTES& attributes)
{
    WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(&attributes, RequestContext);
}

} // namespace Vemba
