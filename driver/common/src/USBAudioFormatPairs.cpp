// Vemba0 and Vemba2: channel pairs interleaved by byte rows.
//
// With c = channels / 2, a frame is two halves of `rows` rows of c bytes each: the first half
// carries the even channels 0, 2, ..., the second half the odd ones, and within a half row 0 holds
// the high bytes, row 1 the middle bytes, row 2 the low bytes and, in Vemba2, row 3 the markers,
// one byte per channel of the half in order. A byte counter runs over the request's packets without
// restarting at packet boundaries, so a frame begun at the end of one request is finished by the
// next; each request starts the counter at a fixed place inside a frame.
#include "USBAudioFormatDetail.h"

#include <qorx4/AudioBuffer.h>
#include <qorx4/CommonServices.h>

#include <cstring>

namespace USBAudioFormat
{
namespace
{
using namespace DETAIL;

struct tPairFraming
{
    uint32_t pairs;      // c
    uint32_t halfBytes;  // rows x c
    uint32_t frameBytes; // 2 x rows x c
};

// Largest frame: eight channel pairs of four rows.
constexpr uint32_t MAX_PAIR_FRAME_BYTES = 8 * MAX_CHANNELS / 2;

struct tPairByte
{
    uint8_t channel;
    eRole role;
};

// Channel and role of byte n of a frame.
inline tPairByte pairByteAt(const tPairFraming& framing, uint32_t n)
{
    const bool odd = n >= framing.halfBytes;
    const uint32_t inHalf = odd ? n - framing.halfBytes : n;
    const uint32_t row = inHalf / framing.pairs;
    const uint32_t pair = inHalf - row * framing.pairs;
    return {static_cast<uint8_t>(2 * pair + (odd ? 1u : 0u)), static_cast<eRole>(row)};
}

// Writes whole frames read from the ring's arrays at pos .. pos + frames - 1.
template <uint32_t ROWS>
void writePairFrames(uint32_t pairs, uint8_t* out, int32_t* const* channel, uint32_t pos,
                     uint32_t frames)
{
    if (ROWS == 4 && pairs == 2)
    {
        if (frames == 1)
        {
            writeVemba2FourChannelFrame(out, channel, pos);
            return;
        }
        writeVemba2FourChannelFrames(out, channel, pos, frames);
        return;
    }
    const uint32_t half = ROWS * pairs;
    for (uint32_t f = 0; f < frames; ++f, out += 2 * half)
    {
        for (uint32_t j = 0; j < pairs; ++j)
        {
            const uint32_t even = static_cast<uint32_t>(channel[2 * j][pos + f]);
            const uint32_t odd = static_cast<uint32_t>(channel[2 * j + 1][pos + f]);
            out[j] = static_cast<uint8_t>(even >> 16);
            out[pairs + j] = static_cast<uint8_t>(even >> 8);
            out[2 * pairs + j] = static_cast<uint8_t>(even);
            out[half + j] = static_cast<uint8_t>(odd >> 16);
            out[half + pairs + j] = static_cast<uint8_t>(odd >> 8);
            out[half + 2 * pairs + j] = static_cast<uint8_t>(odd);
            if constexpr (ROWS == 4)
            {
                out[3 * pairs + j] = static_cast<uint8_t>(2 * j);
                out[half + 3 * pairs + j] = static_cast<uint8_t>(2 * j + 1);
            }
        }
    }
}

// Stores whole frames into the ring's arrays at pos .. ; stops before the first frame with a
// wrong marker and returns the number stored.
template <uint32_t ROWS>
uint32_t readPairFrames(uint32_t pairs, const uint8_t* in, int32_t* const* channel, uint32_t pos,
                        uint32_t frames)
{
    const uint32_t half = ROWS * pairs;
    for (uint32_t f = 0; f < frames; ++f, in += 2 * half)
    {
        if constexpr (ROWS == 4)
        {
            // The device marks channel ch with ch ^ 1.
            for (uint32_t j = 0; j < pairs; ++j)
            {
                if (in[3 * pairs + j] != ((2 * j) ^ 1u) ||
                    in[half + 3 * pairs + j] != ((2 * j + 1) ^ 1u))
                {
                    return f;
                }
            }
        }
        for (uint32_t j = 0; j < pairs; ++j)
        {
            channel[2 * j][pos + f] = sampleFromBytes(in[j], in[pairs + j], in[2 * pairs + j]);
            channel[2 * j + 1][pos + f] =
                sampleFromBytes(in[half + j], in[half + pairs + j], in[half + 2 * pairs + j]);
        }
    }
    return frames;
}

// A channel count that leaves no channel pair (c = 0) would divide by zero.
bool isPairChannelCount(uint32_t channels)
{
    return channels >= 2 && channels <= MAX_CHANNELS;
}

template <uint32_t ROWS>
bool decodePairs(const char* name, uint32_t channels, const tIsocRequest& request,
                 AudioBuffer& buffer)
{
    if (!isPairChannelCount(channels))
    {
        return false;
    }
    RingSession session(buffer, channels);
    if (!session.isUsable() || !isWellFormed(request, true))
    {
        return false;
    }
    if (request.transferLength == 0)
    {
        return true;
    }
    tRing& ring = session.ring();
    if (ring.isFull())
    {
        commonDebugPrint("%s: sample buffer overrun! (frame %d)\n", name,
                         static_cast<int>(request.startFrame));
        return false;
    }

    const uint32_t pairs = channels / 2;
    const uint32_t frameBytes = 2 * ROWS * pairs;
    tPairByte layout[MAX_PAIR_FRAME_BYTES];
    for (uint32_t n = 0; n < frameBytes; ++n)
    {
        layout[n] = pairByteAt({pairs, ROWS * pairs, frameBytes}, n);
    }
    // The request's first bytes finish the frame whose leading rows ended the previous request.
    uint32_t n = (ROWS - 1) * pairs;
    SpanCursor spans(request, true);
    tSpan span;
    while (spans.next(span))
    {
        const uint8_t* in = span.bytes;
        uint32_t left = span.length;
        while (left > 0)
        {
            if (n == 0 && left >= frameBytes)
            {
                const uint32_t fit = left / frameBytes;
                const uint32_t run = ring.writableInOneRun();
                const uint32_t stored = readPairFrames<ROWS>(pairs, in, ring.channel, ring.write,
                                                             fit < run ? fit : run);
                if (stored > 0)
                {
                    ring.advanceWrite(stored);
                    in += stored * frameBytes;
                    left -= stored * frameBytes;
                    continue;
                }
                // No room or a wrong marker: the byte path below reports it at the right byte.
            }
            const tPairByte at = layout[n];
            const uint8_t byte = *in++;
            --left;
            if (at.role == ROLE_MARKER)
            {
                if (byte != (at.channel ^ 1u))
                {
                    return false;
                }
            }
            else
            {
                int32_t& sample = ring.channel[at.channel][ring.write];
                sample = mergeSampleByte(at.role, sample, byte);
            }
            if (++n == frameBytes)
            {
                n = 0;
                // Unread frames are never overwritten: the frame is kept only while there is room.
                if (ring.isFull())
                {
                    commonDebugPrint("%s: sample buffer overrun! (frame %d)\n", name,
                                     static_cast<int>(request.startFrame));
                    return false;
                }
                ring.advanceWrite(1);
            }
        }
    }
    return true;
}

// PAIRS fixes the channel-pair count at compile time (0: channels / 2), so that the device's
// own four channels get a frame size the compiler knows.
template <uint32_t ROWS, uint32_t PAIRS = 0>
bool encodePairs(const char* name, uint32_t channels, const tIsocRequest& request,
                 AudioBuffer& buffer)
{
    if (!isPairChannelCount(channels))
    {
        return false;
    }
    RingSession session(buffer, channels);
    if (!session.isUsable() || !isWellFormed(request, false))
    {
        return false;
    }
    if (request.transferLength == 0)
    {
        return true;
    }
    tRing& ring = session.ring();
    // The request's first bytes finish the frame at the read position, which the previous request
    // began: it has to be there, or the read position would pass the write position.
    if (ring.isEmpty())
    {
        commonDebugPrint("%s: output buffer underrun! (frame %d)\n", name,
                         static_cast<int>(request.startFrame));
        return false;
    }

    const uint32_t pairs = PAIRS != 0 ? PAIRS : channels / 2;
    const uint32_t frameBytes = 2 * ROWS * pairs;
    uint32_t n = (ROWS + 1) * pairs;
    SpanCursor spans(request, false);
    tSpan span;
    while (spans.next(span))
    {
        uint8_t* out = span.bytes;
        uint32_t left = span.length;
        while (left > 0)
        {
            if (n == 0)
            {
                const uint32_t fit = left / frameBytes;
                const uint32_t run = ring.readableInOneRun();
                const uint32_t frames = fit < run ? fit : run;
                if (frames > 0)
                {
                    writePairFrames<ROWS>(pairs, out, ring.channel, ring.read, frames);
                    ring.advanceRead(frames);
                    out += frames * frameBytes;
                    left -= frames * frameBytes;
                    continue;
                }
                if (ring.isEmpty())
                {
                    commonDebugPrint("%s: output buffer underrun! (frame %d)\n", name,
                                     static_cast<int>(request.startFrame));
                    return false;
                }
            }
            // Part of a frame: the frame at the read position is laid out whole and the bytes
            // from counter n on are taken.
            uint8_t whole[MAX_PAIR_FRAME_BYTES];
            writePairFrames<ROWS>(pairs, whole, ring.channel, ring.read, 1);
            const uint32_t take = frameBytes - n < left ? frameBytes - n : left;
            std::memcpy(out, whole + n, take);
            out += take;
            left -= take;
            n += take;
            if (n == frameBytes)
            {
                n = 0;
                ring.advanceRead(1);
            }
        }
    }
    return true;
}

} // namespace

bool decodeVemba0(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring)
{
    return decodePairs<3>("USBAudioFormat::decodeVemba0", channels, request, ring);
}

bool decodeVemba2(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring)
{
    return decodePairs<4>("USBAudioFormat::decodeVemba2", channels, request, ring);
}

bool encodeVemba0(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring)
{
    return encodePairs<3>("USBAudioFormat::encodeVemba0", channels, request, ring);
}

bool encodeVemba2(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring)
{
    const char* name = "USBAudioFormat::encodeVemba2";
    if (channels == 4)
    {
        return encodeVemba2FourChannelSpan(request, ring) ||
               encodePairs<4, 2>(name, channels, request, ring);
    }
    return encodePairs<4>(name, channels, request, ring);
}

} // namespace USBAudioFormat
