/*
 * Writes one USBEventData into a request's output buffer in a fixed field order, then completes
 * the request. TruncatingWriter keeps a running offset, so each field lands right after the
 * previous one and whatever lies past the buffer's end is dropped, never overrun.
 */
#include "vemba/FillRequest.h"

#include "Diagnostics.h"

#include <qorx4/ControlRecords.h>

#include <algorithm>
#include <cstring>

namespace Vemba
{

namespace
{

// Appends to a buffer and cuts off what does not fit.
class TruncatingWriter
{
public:
    TruncatingWriter(void* buffer, size_t length)
        : m_pBuffer(static_cast<UCHAR*>(buffer)), m_nLength(length)
    {
    }

    void put(const void* data, size_t length)
    {
        // This copies at most the space left. For example, in an 8-byte buffer with 5 bytes
        // already written, a 10-byte put copies 3 bytes, and every later put copies 0.
        size_t take = std::min(length, m_nLength - m_nWritten);
        std::memcpy(m_pBuffer + m_nWritten, data, take);
        m_nWritten += take;
    }

    size_t written() const { return m_nWritten; }

private:
    UCHAR* m_pBuffer;
    size_t m_nLength;
    size_t m_nWritten = 0;
};

} // namespace

void fillRequest(WDFREQUEST request, const USBEventData& event, bool timestamped)
{
    PVOID buffer = nullptr;
    size_t length = 0;
    if (!NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, 0, &buffer, &length)) ||
        buffer == nullptr)
    {
        // A request without an output buffer still succeeds, with 0 bytes.
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 0);
        return;
    }

    TruncatingWriter writer(buffer, length);
    const bool withValue = event.id == EVENT_ID_WITH_VALUE;
    if (timestamped)
    {
        tEventHeader header{};
        header.tag = EVENT_HEADER_TAG;
        // eventSize counts what follows the header, with 1 for the id. For example, a value event
        // with a 10-byte payload gives 1 + 4 + 10 = 15, even if truncation later cuts the record
        // short.
        header.eventSize = 1 + (withValue ? sizeof(ULONG) : 0) + event.payloadLength;
        header.arrivalTime = event.arrivalTime;
        writer.put(&header, sizeof(header));
    }
    writer.put(&event.id, sizeof(event.id));
    if (withValue)
    {
        writer.put(&event.value, sizeof(event.value));
    }
    // An event without payload still tells the reader which event came (and when), so the
    // fixed part is returned in every case.
    const UCHAR* payload = event.payload();
    if (payload == nullptr)
    {
        reportDiagnostic("Vemba::USBDevice::fillRequest: invalid event data!\n");
    }
    else
    {
        writer.put(payload, event.payloadLength);
    }
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, writer.written());
}

} // namespace Vemba
