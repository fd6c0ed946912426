// Vemba3, PCM24 and PCM24Packed: frames of whole samples in channel order.
//
// Every packet starts a new frame; a partial frame at a packet's end is neither kept (decoding)
// nor consumed (encoding).
#include "USBAudioFormatDetail.h"

#include <qorx4/AudioBuffer.h>
#include <qorx4/CommonServices.h>

namespace USBAudioFormat
{
namespace
{
using namespace DETAIL;

// Vemba3: high, middle, low byte, then the channel number.
struct tVemba3Layout
{
    // Bytes per channel in a frame: a frame is channels x BYTES bytes, so four Vemba3 channels
    // take 16 bytes.
    static constexpr uint32_t BYTES = 4;
    // ROLES[b] is the role of byte b of each channel's group; the marker byte is written as the
    // channel number and checked on reading instead of merged into the sample.
    static constexpr eRole ROLES[BYTES] = {ROLE_HIGH, ROLE_MIDDLE, ROLE_LOW, ROLE_MARKER};
};

// PCM24: a zero byte, then the sample little-endian.
struct tPCM24Layout
{
    static constexpr uint32_t BYTES = 4;
    static constexpr eRole ROLES[BYTES] = {ROLE_ZERO, ROLE_LOW, ROLE_MIDDLE, ROLE_HIGH};
};

// PCM24Packed: the sample little-endian in three bytes.
struct tPCM24PackedLayout
{
    // Three bytes per channel, so two channels make a six-byte frame.
    static constexpr uint32_t BYTES = 3;
    static constexpr eRole ROLES[BYTES] = {ROLE_LOW, ROLE_MIDDLE, ROLE_HIGH};
};

// Channels go in order within a frame, and frame f reads index pos + f of each channel's array;
// the caller keeps pos .. pos + frames - 1 inside one run of the ring.
template <class LAYOUT>
void writeSampleFrames(uint8_t* out, int32_t* const* channel, uint32_t channels, uint32_t pos,
                       uint32_t frames)
{
    for (uint32_t f = 0; f < frames; ++f)
    {
        for (uint32_t ch = 0; ch < channels; ++ch, out += LAYOUT::BYTES)
        {
            const int32_t sample = channel[ch][pos + f];
            for (uint32_t b = 0; b < LAYOUT::BYTES; ++b)
            {
                out[b] = LAYOUT::ROLES[b] == ROLE_MARKER ? static_cast<uint8_t>(ch)
                                                         : sampleByte(LAYOUT::ROLES[b], sample);
            }
        }
    }
}

// Stores whole frames; stops before the first frame with a wrong marker and returns the number
// stored.
template <class LAYOUT>
uint32_t readSampleFrames(const uint8_t* in, int32_t* const* channel, uint32_t channels,
                          uint32_t pos, uint32_t frames)
{
    // Every marker of a frame is checked before any of its samples is stored, so a rejected frame
    // leaves slot pos + f untouched.
    for (uint32_t f = 0; f < frames; ++f)
    {
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            // Frame f, channel ch starts at (f x channels + ch) x BYTES; for two Vemba3 channels,
            // f = 1 and ch = 1 give (2 + 1) x 4 = 12.
            const uint8_t* bytes = in + (f * channels + ch) * LAYOUT::BYTES;
            for (uint32_t b = 0; b < LAYOUT::BYTES; ++b)
            {
                if (LAYOUT::ROLES[b] == ROLE_MARKER && bytes[b] != ch)
                {
                    return f;
                }
            }
        }
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            const uint8_t* bytes = in + (f * channels + ch) * LAYOUT::BYTES;
            // The merges fill the sample from zero; for layouts with no marker role the check
            // above never returns early, so all frames are stored.
            int32_t sample = 0;
            for (uint32_t b = 0; b < LAYOUT::BYTES; ++b)
            {
                sample = mergeSampleByte(LAYOUT::ROLES[b], sample, bytes[b]);
            }
            channel[ch][pos + f] = sample;
        }
    }
    return frames;
}

template <class LAYOUT>
bool decodeSamples(const char* name, uint32_t channels, const tIsocRequest& request,
                   AudioBuffer& buffer)
{
    // Zero channels would make frameBytes zero, and the division of left by it below would divide
    // by zero.
    if (channels == 0 || channels > MAX_CHANNELS)
    {
        return false;
    }
    RingSession session(buffer, channels);
    if (!session.isUsable() || !isWellFormed(request, true))
    {
        return false;
    }
    // An empty transfer succeeds without touching the ring.
    if (request.transferLength == 0)
    {
        return true;
    }
    tRing& ring = session.ring();
    // Checked before any byte is read, so the first frame has a free write slot to be assembled
    // in.
    if (ring.isFull())
    {
        commonDebugPrint("%s: sample buffer overrun! (frame %d)\n", name,
                         static_cast<int>(request.startFrame));
        return false;
    }

    const uint32_t frameBytes = channels * LAYOUT::BYTES;
    for (uint32_t p = 0; p < request.packetCount; ++p)
    {
        const tIsocPacket& packet = request.packets[p];
        // Packets with a negative status are skipped whole: their bytes are not decoded and no
        // frame is advanced for them.
        if (packet.status < 0)
        {
            continue;
        }
        const uint8_t* in = request.buffer + packet.offset;
        uint32_t left = packet.length;
        // k restarts in each packet, so a partial frame at the end of the previous packet is
        // dropped; its bytes stay in the write slot and are overwritten because the write position
        // was not advanced.
        uint32_t k = 0; // byte within the frame
        while (left > 0)
        {
            // The bulk path runs only at a frame boundary with at least one whole frame; for two
            // PCM24Packed channels (six bytes) and 20 bytes left, three frames go here and the
            // last two bytes go the byte path.
            if (k == 0 && left >= frameBytes)
            {
                const uint32_t fit = left / frameBytes;
                // The run bounds the frames to the stretch before the ring wraps, so
                // readSampleFrames can index pos + f directly.
                const uint32_t run = ring.writableInOneRun();
                const uint32_t stored = readSampleFrames<LAYOUT>(in, ring.channel, channels,
                                                                 ring.write, fit < run ? fit : run);
                if (stored > 0)
                {
                    ring.advanceWrite(stored);
                    in += stored * frameBytes;
                    left -= stored * frameBytes;
                    continue;
                }
                // No room or a wrong marker: the byte path below reports it at the right byte.
            }
            // For two Vemba3 channels, k = 6 gives ch = 1 and role index 2, the low byte.
            const uint32_t ch = k / LAYOUT::BYTES;
            const eRole role = LAYOUT::ROLES[k - ch * LAYOUT::BYTES];
            const uint8_t byte = *in++;
            --left;
            if (role == ROLE_MARKER)
            {
                if (byte != ch)
                {
                    // A wrong marker fails the whole request; frames stored earlier in it stay in
                    // the ring.
                    return false;
                }
            }
            else
            {
                // The sample is built in place in the write slot and becomes part of the ring only
                // when the frame completes and advanceWrite runs.
                int32_t& sample = ring.channel[ch][ring.write];
                sample = mergeSampleByte(role, sample, byte);
            }
            if (++k == frameBytes)
            {
                k = 0;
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

template <class LAYOUT>
bool encodeSamples(const char* name, uint32_t channels, const tIsocRequest& request,
                   AudioBuffer& buffer)
{
    if (channels == 0 || channels > MAX_CHANNELS)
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
    // An empty ring is caught below at a frame boundary, not up front.
    tRing& ring = session.ring();

    const uint32_t frameBytes = channels * LAYOUT::BYTES;
    for (uint32_t p = 0; p < request.packetCount; ++p)
    {
        const tIsocPacket& packet = request.packets[p];
        // Packets are encoded whatever their status, unlike in decoding.
        uint8_t* out = request.buffer + packet.offset;
        uint32_t left = packet.length;
        uint32_t k = 0; // byte within the frame
        while (left > 0)
        {
            if (k == 0)
            {
                const uint32_t fit = left / frameBytes;
                const uint32_t run = ring.readableInOneRun();
                // If three frames fit but only two lie before the ring wraps, two are written and
                // the loop continues from the wrapped read position.
                const uint32_t frames = fit < run ? fit : run;
                if (frames > 0)
                {
                    writeSampleFrames<LAYOUT>(out, ring.channel, channels, ring.read, frames);
                    ring.advanceRead(frames);
                    out += frames * frameBytes;
                    left -= frames * frameBytes;
                    continue;
                }
                // Frames is zero either because the ring is empty, which fails, or because less
                // than a frame is left in the packet, which the byte path fills with the start of
                // the frame at the read position.
                if (ring.isEmpty())
                {
                    commonDebugPrint("%s: output buffer underrun! (frame %d)\n", name,
                                     static_cast<int>(request.startFrame));
                    return false;
                }
            }
            // The byte path reads the frame at the read position without advancing it; a frame cut
            // off at a packet's end leaves the read position in place, so the next packet sends
            // that frame again from its start.
            const uint32_t ch = k / LAYOUT::BYTES;
            const eRole role = LAYOUT::ROLES[k - ch * LAYOUT::BYTES];
            *out++ = role == ROLE_MARKER ? static_cast<uint8_t>(ch)
                                         : sampleByte(role, ring.channel[ch][ring.read]);
            --left;
            if (++k == frameBytes)
            {
                k = 0;
                // The read position moves only once a whole frame has been written.
                ring.advanceRead(1);
            }
        }
    }
    return true;
}

} // namespace

// Each entry point picks a layout and the name shown in the overrun and underrun messages.
bool decodeVemba3(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring)
{
    return decodeSamples<tVemba3Layout>("USBAudioFormat::decodeVemba3", channels, request, ring);
}

bool decodePCM24(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring)
{
    return decodeSamples<tPCM24Layout>("USBAudioFormat::decodePCM24", channels, request, ring);
}

bool decodePCM24Packed(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring)
{
    return decodeSamples<tPCM24PackedLayout>("USBAudioFormat::decodePCM24Packed", channels, request,
                                             ring);
}

bool encodeVemba3(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring)
{
    return encodeSamples<tVemba3Layout>("USBAudioFormat::encodeVemba3", channels, request, ring);
}

bool encodePCM24(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring)
{
    return encodeSamples<tPCM24Layout>("USBAudioFormat::encodePCM24", channels, request, ring);
}

bool encodePCM24Packed(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring)
{
    return encodeSamples<tPCM24PackedLayout>("USBAudioFormat::encodePCM24Packed", channels, request,
                                             ring);
}

} // namespace USBAudioFormat
