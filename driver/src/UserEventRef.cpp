/*
 * Holds one kernel reference to a user-supplied event, taken by handle in attach and dropped by
 * release or the destructor.
 */
#include "UserEventRef.h"

NTSTATUS UserEventRef::attach(HANDLE hEvent)
{
    release();
    PVOID object = nullptr;
    NTSTATUS status = ObReferenceObjectByHandle(hEvent, EVENT_ALL_ACCESS, *ExEventObjectType,
                                                UserMode, &object, nullptr);
    if (!NT_SUCCESS(status))
    {
        // Every failed lookup reports this one status, whatever the lookup returned.
        return STATUS_INVALID_HANDLE;
    }
    m_pEvent = static_cast<PKEVENT>(object);
    return STATUS_SUCCESS;
}

void UserEventRef::release()
{
    if (m_pEvent != nullptr)
    {
        ObfDereferenceObject(m_pEvent);
        m_pEvent = nullptr;
    }
}
