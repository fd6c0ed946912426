// The context every request of the protocol device carries: what a waiting request is
// waiting for, and a link for the requests taken out of a queue under a lock and completed
// once it is released.
#pragma once

#include <km/Wdf.h>

namespace Vemba
{

struct RequestContext
{
    // A device message request: the id of the reply it waits for. An event read: 1 when it
    // wants the time-stamped form, 0 otherwise.
    ULONG value;
    // The next request of a RequestChain.
    WDFREQUEST next;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(RequestContext, getRequestContext)

// Gives the device's requests this context (from the device's request-attribute slot).
inline void setRequestContextType(WDF_OBJECT_ATTRIBUTES& attributes)
{
    WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(&attributes, RequestContext);
}

// Requests taken out of their queue while a lock is held, in the order taken, linked through
// their contexts (no allocation at dispatch level); they are completed after the lock is
// released, never under it.
class RequestChain
{
public:
    // False for a request without a context, which cannot be chained.
    bool append(WDFREQUEST request)
    {
        RequestContext* context = getRequestContext(request);
        if (context == nullptr)
        {
            return false;
        }
        context->next = nullptr;
        if (m_hTail != nullptr)
        {
            getRequestContext(m_hTail)->next = request;
        }
        else
        {
            m_hHead = request;
        }
        m_hTail = request;
        return true;
    }
    // The oldest request, or null.
    WDFREQUEST take()
    {
        WDFREQUEST request = m_hHead;
        if (request != nullptr)
        {
            RequestContext* context = getRequestContext(request);
            m_hHead = context->next;
            context->next = nullptr;
            if (m_hHead == nullptr)
            {
                m_hTail = nullptr;
            }
        }
        return request;
    }
    bool empty() const { return m_hHead == nullptr; }

private:
    WDFREQUEST m_hHead = nullptr;
    WDFREQUEST m_hTail = nullptr;
};

} // namespace Vemba
