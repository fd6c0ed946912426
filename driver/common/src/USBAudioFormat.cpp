// What the sample-format codecs share: request checks, the span cursor and selection by format
// code.
#include "USBAudioFormatDetail.h"

#include <qorx4/AudioBuffer.h>

namespace USBAudioFormat
{
namespace DETAIL
{

// The DETAIL tables sized MAX_CHANNELS must hold every channel a ring can have, or the build fails
// here.
static_assert(MAX_CHANNELS >= AudioBuffer::MAX_CHANNELS);

// An empty request fits. With skipFailed, packets with a negative status are not checked at all.
bool packetsFitBuffer(const tIsocRequest& request, bool skipFailed)
{
    for (uint32_t i = 0; i < request.packetCount; ++i)
    {
        const tIsocPacket& packet = request.packets[i];
        if (skipFailed && packet.status < 0)
        {
            continue;
        }
        // Adding in 64 bits stops the sum from wrapping. For example, offset 0xFFFFFFF0 plus
        // length 0x20 would wrap to 0x10 in 32 bits and wrongly pass.
        if (uint64_t{packet.offset} + packet.length > request.bufferSize)
        {
            return false;
        }
    }
    return true;
}

bool isWellFormed(const tIsocRequest& request, bool skipFailed)
{
    if (request.packetCount != 0 && request.packets == nullptr)
    {
        return false;
    }
    // A null buffer is accepted only with size 0; then only packets of offset 0 and length 0 fit.
    if (request.buffer == nullptr && request.bufferSize != 0)
    {
        return false;
    }
    return packetsFitBuffer(request, skipFailed);
}

// Gets the next span by skipping unusable packets, then joining usable ones while each begins
// where the last ended. Unusable packets in between are passed over without ending the span. For
// example, usable packets (0,8), (8,8), (16,4) give one 20-byte span at offset 0.
bool SpanCursor::next(tSpan& span)
{
    const auto usable = [this](uint32_t p)
    { return !m_bSkipFailed || m_request.packets[p].status >= 0; };
    while (m_nPacket < m_request.packetCount && !usable(m_nPacket))
    {
        ++m_nPacket;
    }
    // Once every packet is used, each later call also returns false.
    if (m_nPacket == m_request.packetCount)
    {
        return false;
    }
    const uint32_t offset = m_request.packets[m_nPacket].offset;
    uint32_t end = offset + m_request.packets[m_nPacket].length;
    ++m_nPacket;
    while (m_nPacket < m_request.packetCount)
    {
        const tIsocPacket& packet = m_request.packets[m_nPacket];
        if (usable(m_nPacket))
        {
            if (packet.offset != end)
            {
                // Stopping here leaves m_nPacket on the packet that did not follow, so the next
                // call begins its span with it.
                break;
            }
            end += packet.length;
        }
        ++m_nPacket;
    }
    span = {m_request.buffer + offset, end - offset};
    return true;
}

} // namespace DETAIL

// Only Vemba0 and packed PCM24 carry three bytes per sample; every other code, known or not, gives
// four.
uint32_t bytesPerSample(uint32_t format)
{
    return format == FORMAT_VEMBA0 || format == FORMAT_PCM24_PACKED ? 3 : 4;
}

bool isKnownFormat(uint32_t format)
{
    switch (format)
    {
    case FORMAT_VEMBA0:
    case FORMAT_VEMBA2:
    case FORMAT_VEMBA3:
    case FORMAT_PCM24:
    case FORMAT_PCM24_PACKED:
        return true;
    default:
        return false;
    }
}

// An unknown format code returns false without opening the ring.
bool decode(uint32_t format, uint32_t channels, const tIsocRequest& request, AudioBuffer& ring)
{
    switch (format)
    {
    case FORMAT_VEMBA0:
        return decodeVemba0(channels, request, ring);
    case FORMAT_VEMBA2:
        return decodeVemba2(channels, request, ring);
    case FORMAT_VEMBA3:
        return decodeVemba3(channels, request, ring);
    case FORMAT_PCM24:
        return decodePCM24(channels, request, ring);
    case FORMAT_PCM24_PACKED:
        return decodePCM24Packed(channels, request, ring);
    default:
        return false;
    }
}

bool encode(uint32_t format, uint32_t channels, const tIsocRequest& request, AudioBuffer& ring)
{
    switch (format)
    {
    case FORMAT_VEMBA0:
        return encodeVemba0(channels, request, ring);
    case FORMAT_VEMBA2:
        return encodeVemba2(channels, request, ring);
    case FORMAT_VEMBA3:
        return encodeVemba3(channels, request, ring);
    case FORMAT_PCM24:
        return encodePCM24(channels, request, ring);
    case FORMAT_PCM24_PACKED:
        return encodePCM24Packed(channels, request, ring);
    default:
        return false;
    }
}

// Only Vemba2 and Vemba3 have their own silence writers; every other code, unknown ones included,
// gets the generic silence.
void fillSilence(uint32_t format, uint32_t channels, const tIsocRequest& request)
{
    switch (format)
    {
    case FORMAT_VEMBA2:
        silenceVemba2(channels, request);
        break;
    case FORMAT_VEMBA3:
        silenceVemba3(channels, request);
        break;
    default:
        silence(channels, request);
        break;
    }
}

} // namespace USBAudioFormat
