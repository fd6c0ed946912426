// The device's own OUT requests: Vemba2 with four channels, the packets one after the other in
// the buffer, and the ring holding every frame the request touches. Such a request is one span
// that begins inside a frame (its first bytes finish the frame at the read position), carries
// whole frames and ends inside the next frame, which stays at the read position for the next
// request. It is encoded with one look at the packets and straight runs of frames instead of the
// general span walk; every other request, and every one that could fail part way, takes the
// general path, which gives the same bytes.
#include "USBAudioFormatDetail.h"

#include <cstring>

namespace USBAudioFormat::DETAIL
{
namespace
{

constexpr uint32_t CHANNELS = 4;
constexpr uint32_t FRAME_BYTES = 16;
// Where a request starts counting inside a frame: behind the rows and markers of the even half
// and the high row of the odd one.
constexpr uint32_t START_BYTE = 10;

// The buffer bytes the packets cover when they follow each other and all lie inside the buffer;
// 0 otherwise.
uint32_t oneSpanLength(const tIsocRequest& request)
{
    if (request.packetCount == 0 || request.packets == nullptr || request.buffer == nullptr)
    {
        return 0;
    }
    uint64_t end = request.packets[0].offset;
    for (uint32_t p = 0; p < request.packetCount; ++p)
    {
        const tIsocPacket& packet = request.packets[p];
        if (packet.offset != end)
        {
            return 0;
        }
        end += packet.length;
    }
    return end <= request.bufferSize ? static_cast<uint32_t>(end - request.packets[0].offset) : 0;
}

// Up to 15 bytes, without a call for the usual lengths.
inline void copyPart(uint8_t* out, const uint8_t* from, uint32_t bytes)
{
    if (bytes == FRAME_BYTES - START_BYTE)
    {
        std::memcpy(out, from, FRAME_BYTES - START_BYTE);
        return;
    }
    if (bytes >= 8)
    {
        std::memcpy(out, from, 8);
        std::memcpy(out + bytes - 8, from + bytes - 8, 8);
        return;
    }
    for (uint32_t i = 0; i < bytes; ++i)
    {
        out[i] = from[i];
    }
}

} // namespace

bool encodeVemba2FourChannelSpan(const tIsocRequest& request, AudioBuffer& ring)
{
    if (request.transferLength == 0 || ring.channelCount() < CHANNELS || ring.capacity() < 2 ||
        ring.readPosition() >= ring.capacity() || ring.writePosition() >= ring.capacity())
    {
        return false;
    }
    const uint32_t length = oneSpanLength(request);
    if (length == 0)
    {
        return false;
    }
    const uint32_t head = length < FRAME_BYTES - START_BYTE ? length : FRAME_BYTES - START_BYTE;
    const bool headEndsFrame = head == FRAME_BYTES - START_BYTE;
    const uint32_t whole = (length - head) / FRAME_BYTES;
    const uint32_t tail = (length - head) % FRAME_BYTES;
    // Frames read: the one the head finishes (or begins to), the whole ones, the one the tail
    // begins.
    const uint32_t needed = (headEndsFrame ? 1 : 0) + whole + (tail != 0 ? 1 : 0);
    if (ring.fillLevel() < (needed > 0 ? needed : 1))
    {
        return false;
    }

    int32_t* const channel[CHANNELS] = {ring.channel(0), ring.channel(1), ring.channel(2),
                                        ring.channel(3)};
    const uint32_t capacity = ring.capacity();
    uint32_t read = ring.readPosition();
    uint8_t* out = request.buffer + request.packets[0].offset;
    uint8_t frame[FRAME_BYTES];

    writeVemba2FourChannelFrameByPath(frame, channel, read);
    copyPart(out, frame + START_BYTE, head);
    out += head;
    if (!headEndsFrame)
    {
        return true;
    }
    read = read + 1 == capacity ? 0 : read + 1;
    for (uint32_t left = whole; left != 0;)
    {
        const uint32_t run = left < capacity - read ? left : capacity - read;
        writeVemba2FourChannelFrames(out, channel, read, run);
        out += run * FRAME_BYTES;
        left -= run;
        read = read + run == capacity ? 0 : read + run;
    }
    if (tail != 0)
    {
        writeVemba2FourChannelFrameByPath(frame, channel, read);
        copyPart(out, frame, tail);
    }
    ring.advanceRead(1 + whole);
    return true;
}

} // namespace USBAudioFormat::DETAIL
