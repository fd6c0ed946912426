// One unsolicited device event as the protocol device hands it to the open handles, and the
// copies a handle keeps of events that no read took.
#pragma once

#include <km/Nt.h>

#include <cstddef>

namespace Vemba
{

struct USBEventData
{
    // Where the payload lies.
    static constexpr UCHAR STORAGE_POINTER = 'P';  // at pPayload, owned by someone else
    static constexpr UCHAR STORAGE_EMBEDDED = 'E'; // right behind the fixed part
    // The fixed part before the payload of an embedded record.
    static constexpr size_t FIXED_SIZE = 32;

    // Links in a handle's list of queued events.
    USBEventData* pNext;
    USBEventData* pPrev;
    ULONGLONG arrivalTime; // performance-counter ticks when the message arrived
    ULONG value;           // reported only for EVENT_ID_WITH_VALUE
    USHORT payloadLength;
    UCHAR storage; // STORAGE_POINTER or STORAGE_EMBEDDED
    UCHAR id;
    union
    {
        const UCHAR* pPayload;    // STORAGE_POINTER
        UCHAR embeddedPayload[8]; // STORAGE_EMBEDDED: the first bytes of the payload
    };

    // A record that refers to a payload held elsewhere (a message buffer, say), valid as long
    // as that payload is. The pointer is needed even for an empty payload: a pointer record
    // without one is invalid data.
    static USBEventData describe(UCHAR id, const UCHAR* payload, USHORT payloadLength,
                                 ULONGLONG arrivalTime, ULONG value = 0);

    // The payload bytes, or null when the record is neither a pointer record with a payload
    // pointer nor an embedded record.
    const UCHAR* payload() const;

    // A pool copy with its payload embedded, unlinked; null (with a diagnostic) when no pool
    // is left. Free it with destroy.
    static USBEventData* clone(const USBEventData& event);
    static void destroy(USBEventData* event);
};

static_assert(offsetof(USBEventData, embeddedPayload) == USBEventData::FIXED_SIZE);
static_assert(sizeof(USBEventData) == 40);

} // namespace Vemba
