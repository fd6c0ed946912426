// Silence of the formats: zero samples, with the marker bytes the device checks where the format
// has them. Sent while no client is active, before the stream has settled and in place of a
// request whose encoding failed.
#include "USBAudioFormatDetail.h"

#include <cstring>

namespace USBAudioFormat
{
namespace
{
using namespace DETAIL;

// The bytes of a packet that lie inside the request's buffer.
uint32_t lengthInBuffer(const tIsocRequest& request, const tIsocPacket& packet)
{
    if (packet.offset >= request.bufferSize)
    {
        return 0;
    }
    const uint32_t room = request.bufferSize - packet.offset;
    return packet.length < room ? packet.length : room;
}

// Zeroes the transfer buffer and every packet (the packets may reach past the transfer length
// when a request carries at least one frame per packet), never past the buffer's end.
void zeroRequest(const tIsocRequest& request)
{
    if (request.buffer == nullptr || (request.packetCount != 0 && request.packets == nullptr))
    {
        return;
    }
    uint32_t end = request.transferLength;
    for (uint32_t p = 0; p < request.packetCount; ++p)
    {
        const uint32_t packetEnd =
            request.packets[p].offset + lengthInBuffer(request, request.packets[p]);
        end = packetEnd > end ? packetEnd : end;
    }
    end = end < request.bufferSize ? end : request.bufferSize;
    std::memset(request.buffer, 0, end);
}

bool hasPackets(const tIsocRequest& request)
{
    return request.buffer != nullptr && request.packets != nullptr;
}

} // namespace

void silence(uint32_t, const tIsocRequest& request)
{
    zeroRequest(request);
}

void silenceVemba2(uint32_t channels, const tIsocRequest& request)
{
    zeroRequest(request);
    const uint32_t pairs = channels / 2;
    if (pairs == 0 || channels > MAX_CHANNELS || !hasPackets(request))
    {
        return;
    }
    // In the byte order of the encoder, a packet starts 2c bytes before the odd channels' marker
    // row; the marker rows follow every 4c bytes, odd and even channels in turn.
    for (uint32_t p = 0; p < request.packetCount; ++p)
    {
        const tIsocPacket& packet = request.packets[p];
        const uint32_t length = lengthInBuffer(request, packet);
        uint8_t* bytes = request.buffer + packet.offset;
        uint32_t parity = 1;
        for (uint32_t row = 2 * pairs; row < length; row += 4 * pairs, parity ^= 1)
        {
            for (uint32_t j = 0; j < pairs && row + j < length; ++j)
            {
                bytes[row + j] = static_cast<uint8_t>(2 * j + parity);
            }
        }
    }
}

void silenceVemba3(uint32_t channels, const tIsocRequest& request)
{
    zeroRequest(request);
    if (channels == 0 || channels > MAX_CHANNELS || !hasPackets(request))
    {
        return;
    }
    // Every packet starts a frame; the fourth byte of each sample carries its channel number.
    for (uint32_t p = 0; p < request.packetCount; ++p)
    {
        const tIsocPacket& packet = request.packets[p];
        const uint32_t length = lengthInBuffer(request, packet);
        uint8_t* bytes = request.buffer + packet.offset;
        uint32_t ch = 0;
        for (uint32_t marker = 3; marker < length; marker += 4)
        {
            bytes[marker] = static_cast<uint8_t>(ch);
            ch = ch + 1 == channels ? 0 : ch + 1;
        }
    }
}

} // namespace USBAudioFormat
