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
// and the high row of the odd one; the rest of that frame is the request's head.
constexpr uint32_t START_BYTE = 10;
constexpr uint32_t HEAD_BYTES = FRAME_BYTES - START_BYTE;
static_assert(HEAD_BYTES == VEMBA2_HEAD_BYTES);

} // namespace

void writeVemba2FourChannelHead(uint8_t* out, int32_t* const* channel, uint32_t pos)
{
    uint8_t frame[FRAME_BYTES];
    writeVemba2FourChannelFrameByPath(frame, channel, pos);
    std::memcpy(out, frame + START_BYTE, HEAD_BYTES);
}

void writeVemba2FourChannelTail(uint8_t* out, int32_t* const* channel, uint32_t pos, uint32_t bytes)
{
    uint8_t frame[FRAME_BYTES];
    writeVemba2FourChannelFrameByPath(frame, channel, pos);
    copyFramePart(out, frame, bytes);
}

bool encodeVemba2FourChannelSpan(const tIsocRequest& request, AudioBuffer& ring)
{
    if (request.transferLength == 0 || ring.channelCount() < CHANNELS || ring.capacity() < 2 ||
        ring.readPosition() >= ring.capacity() || ring.writePosition() >= ring.capacity())
    {
        return false;
    }
    int32_t* const channel[CHANNELS] = {ring.channel(0), ring.channel(1), ring.channel(2),
                                        ring.channel(3)};
    tVemba2Span span{};
    if (!planVemba2FourChannelSpan(request, span))
    {
        // A request too short to finish the frame at the read position only begins to.
        const uint32_t length = oneSpanLength(request);
        if (length == 0 || ring.fillLevel() < 1)
        {
            return false;
        }
        uint8_t frame[FRAME_BYTES];
        writeVemba2FourChannelFrameByPath(frame, channel, ring.readPosition());
        uint8_t* const out = request.buffer + request.packets[0].offset;
        for (uint32_t i = 0; i < length; ++i)
        {
            out[i] = frame[START_BYTE + i];
        }
        return true;
    }
    // Frames read: the one the head finishes, the whole ones, the one the tail begins.
    if (ring.fillLevel() < span.framesRead())
    {
        return false;
    }

    const uint32_t capacity = ring.capacity();
    uint32_t read = ring.readPosition();
    uint8_t* out = span.out;
    writeVemba2FourChannelHead(out, channel, read);
    out += HEAD_BYTES;
    read = read + 1 == capacity ? 0 : read + 1;
    for (uint32_t left = span.whole; left != 0;)
    {
        const uint32_t run = left < capacity - read ? left : capacity - read;
        writeVemba2FourChannelFrames(out, channel, read, run);
        out += run * FRAME_BYTES;
        left -= run;
        read = read + run == capacity ? 0 : read + run;
    }
    if (span.tail != 0)
    {
        writeVemba2FourChannelTail(out, channel, read, span.tail);
    }
    ring.advanceRead(1 + span.whole);
    return true;
}

} // namespace USBAudioFormat::DETAIL
