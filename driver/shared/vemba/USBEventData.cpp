/*
 * Builds and copies the event records that device messages become. describe makes a pointer record
 * that borrows the caller's payload, and payload() hands out the bytes according to the storage
 * mark. clone allocates a pool record with the payload placed right after the 32-byte fixed part,
 * so the copy outlives the message buffer; destroy frees it.
 */
#include "vemba/USBEventData.h"

#include "Diagnostics.h"
#include "PoolObject.h"

#include <algorithm>
#include <cstring>

namespace Vemba
{

USBEventData USBEventData::describe(UCHAR id, const UCHAR* payload, USHORT payloadLength,
                                    ULONGLONG arrivalTime, ULONG value)
{
    USBEventData event{};
    event.arrivalTime = arrivalTime;
    event.value = value;
    event.payloadLength = payloadLength;
    event.storage = STORAGE_POINTER;
    event.id = id;
    event.pPayload = payload;
    return event;
}

const UCHAR* USBEventData::payload() const
{
    if (storage == STORAGE_EMBEDDED)
    {
        return reinterpret_cast<const UCHAR*>(this) + FIXED_SIZE;
    }
    if (storage == STORAGE_POINTER)
    {
        return pPayload;
    }
    return nullptr;
}

USBEventData* USBEventData::clone(const USBEventData& event)
{
    // Never smaller than the struct: a 3-byte payload needs 35 bytes but gets 40, and a 20-byte
    // payload gets 52.
    size_t size = std::max(sizeof(USBEventData), FIXED_SIZE + event.payloadLength);
    auto* copy = static_cast<USBEventData*>(allocateDriverPool(size));
    if (copy == nullptr)
    {
        reportDiagnostic("Vemba::USBEventData::clone: out of memory!\n");
        return nullptr;
    }
    if (event.storage == STORAGE_EMBEDDED)
    {
        std::memcpy(copy, &event, size);
    }
    else if (event.storage == STORAGE_POINTER && event.pPayload != nullptr)
    {
        // The fixed part is copied first, then the borrowed bytes go behind it, and the storage
        // mark is switched to embedded.
        std::memcpy(copy, &event, FIXED_SIZE);
        copy->storage = STORAGE_EMBEDDED;
        std::memcpy(reinterpret_cast<UCHAR*>(copy) + FIXED_SIZE, event.pPayload,
                    event.payloadLength);
    }
    else
    {
        // A record without a usable payload stays what it was, so that a read of the copy
        // ends where a read of the original would.
        std::memcpy(copy, &event, sizeof(USBEventData));
    }
    // A copy is never on a list, whatever links the original had.
    copy->pNext = nullptr;
    copy->pPrev = nullptr;
    return copy;
}

void USBEventData::destroy(USBEventData* event)
{
    freeDriverPool(event);
}

} // namespace Vemba
