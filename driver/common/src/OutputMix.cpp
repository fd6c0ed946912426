#include "USBAudioFormatDetail.h"

#include <qorx4/CommonServices.h>
#include <qorx4/KernelPaths.h>
#include <qorx4/OutputMix.h>

#include <algorithm>
#include <bit>

bool OutputMix::encode(uint32_t format, uint32_t channels,
                       const USBAudioFormat::tIsocRequest& request)
{
    if (m_nClients == 1 && m_nGrouped == 1)
    {
        return USBAudioFormat::encode(format, channels, request, *m_group[0]);
    }
    // On the 128-bit paths the mix ring's passes, channel by channel, cost less than summing four
    // channels' frames at a time; with AVX2 the straight way is the cheaper one.
    if (format == USBAudioFormat::FORMAT_VEMBA2 && channels == 4 &&
        KernelPaths::active() == KernelPaths::PATH_AVX2 && encodeStraight(request))
    {
        return true;
    }
    if (m_nGrouped != 0)
    {
        mixGroup();
    }
    return USBAudioFormat::encode(format, channels, request, m_mixRing);
}

void OutputMix::mixGroup()
{
    m_mixRing.mixGroup(m_group, m_nGrouped, m_nFrames, m_nMixed, m_nClients);
    m_nMixed += m_nGrouped;
    m_nGrouped = 0;
}

namespace
{

using namespace USBAudioFormat::DETAIL;

constexpr uint32_t CHANNELS = 4;

// What the straight way knows of a request once it is known to go that way.
struct tStraightMix
{
    AudioBuffer* used[AudioBuffer::MAX_MIX_GROUP]; // the rings that hold the period
    tMixRuns runs;                                 // where their period begins in every channel
    uint32_t usedCount;
    uint32_t unwrapped; // frames of the period before the first of the used rings wraps
    uint32_t pending;   // frames waiting in the mix ring before the period
    tVemba2Span span;
};

// The mix's frames from .. to - 1 as run(frame, runs, offset, count) in pieces that wrap no
// client ring: one piece unless a ring wraps before `to`.
template <typename RUN>
void forPieces(const tStraightMix& mix, uint32_t from, uint32_t to, RUN&& run)
{
    if (from >= to)
    {
        return;
    }
    const uint32_t pending = mix.pending;
    if (to - pending <= mix.unwrapped)
    {
        run(from, mix.runs, from - pending, to - from);
        return;
    }
    uint32_t position[AudioBuffer::MAX_MIX_GROUP];
    for (uint32_t k = 0; k < mix.usedCount; ++k)
    {
        const uint32_t at = mix.used[k]->readPosition() + (from - pending);
        const uint32_t capacity = mix.used[k]->capacity();
        position[k] = at >= capacity ? at - capacity : at;
    }
    for (uint32_t frame = from; frame < to;)
    {
        uint32_t count = to - frame;
        tMixRuns piece;
        for (uint32_t k = 0; k < mix.usedCount; ++k)
        {
            const AudioBuffer& ring = *mix.used[k];
            count = std::min(count, ring.capacity() - position[k]);
            for (uint32_t ch = 0; ch < CHANNELS; ++ch)
            {
                piece[ch][k] = ring.channel(ch) + position[k];
            }
        }
        run(frame, piece, 0, count);
        frame += count;
        for (uint32_t k = 0; k < mix.usedCount; ++k)
        {
            const uint32_t next = position[k] + count;
            position[k] = next == mix.used[k]->capacity() ? 0 : next;
        }
    }
}

// The mix's frames from .. to - 1 summed into the compacted mix ring (frame i at word i).
void mixIntoRing(const tStraightMix& mix, int32_t* const* ring, uint32_t from, uint32_t to)
{
    forPieces(mix, from, to,
              [&](uint32_t frame, const tMixRuns& at, uint32_t offset, uint32_t count)
              { mixFourChannelFrames(ring, frame, at, mix.usedCount, offset, count); });
}

// The straight way in pieces, for every request it takes, on the compacted mix ring: the frames
// the request consumes as whole frames from the run are summed straight into them, in a piece per
// stretch that wraps no client ring; the others (frame 0 when nothing waited, the tail's frame and
// any after it) are summed into the mix ring, and read from there.
__attribute__((noinline)) void encodeInPieces(const tStraightMix& mix, int32_t* const* ring,
                                              uint32_t frames)
{
    const tVemba2Span& span = mix.span;
    const uint32_t pending = mix.pending;
    const uint32_t end = pending + frames;
    const uint32_t consumed = span.framesConsumed();
    const uint32_t straightFrom = std::max(pending, 1u);
    const uint32_t straightTo = std::max(straightFrom, std::min(consumed, end));
    mixIntoRing(mix, ring, pending, straightFrom);
    mixIntoRing(mix, ring, straightTo, end);

    writeVemba2FourChannelHead(span.out, ring, 0);
    const uint32_t waitingWhole = std::min(pending, consumed);
    if (waitingWhole > 1)
    {
        writeVemba2FourChannelFrames(span.frameOut(1), ring, 1, waitingWhole - 1);
    }
    forPieces(mix, straightFrom, straightTo,
              [&](uint32_t frame, const tMixRuns& at, uint32_t offset, uint32_t count) {
                  writeVemba2FourChannelMixedFrames(span.frameOut(frame), at, mix.usedCount, offset,
                                                    count);
              });
    if (span.tail != 0)
    {
        writeVemba2FourChannelTail(span.frameOut(consumed), ring, consumed, span.tail);
    }
}

// The usual request, which finishes the frame the last one began and begins another, when that
// frame waits alone: the mix ring is not compacted. The head is read from the waiting frame where
// it is, before any word is written; the frames that stay for the next request (the tail's and
// any after it) go where compacting would have put them. The frames up to the tail's are summed
// straight into the request, the tail's into both, in one kernel call unless a client ring wraps.
void encodeAfterOneWaiting(const tStraightMix& mix, int32_t* const* ring, uint32_t headPos,
                           uint32_t frames)
{
    const tVemba2Span& span = mix.span;
    const uint32_t consumed = span.framesConsumed();
    const tVemba2MixEnds ends{ring, span.out, headPos, consumed, span.tail};
    // The straight way runs on the AVX2 path only, and a span's tail is less than a frame.
    const tMixedEndsKernel endsKernel = mixedEndsKernelAvx2(mix.usedCount);
    forPieces(mix, 1, consumed + 1,
              [&](uint32_t frame, const tMixRuns& at, uint32_t offset, uint32_t count)
              {
                  uint8_t* const out = span.frameOut(frame);
                  if (frame + count <= consumed)
                  {
                      writeVemba2FourChannelMixedFrames(out, at, mix.usedCount, offset, count);
                      return;
                  }
                  if (count >= 8 && endsKernel != nullptr)
                  {
                      endsKernel(out, at, offset, count, ends);
                      return;
                  }
                  writeVemba2FourChannelHead(span.out, ring, headPos);
                  writeVemba2FourChannelMixedFrames(out, at, mix.usedCount, offset, count - 1);
                  mixFourChannelFrames(ring, consumed, at, mix.usedCount, offset + count - 1, 1);
                  writeVemba2FourChannelTail(span.frameOut(consumed), ring, consumed, span.tail);
              });
    // Frames behind the tail's, of which the device's own requests leave none.
    if (consumed < frames)
    {
        mixIntoRing(mix, ring, consumed + 1, 1 + frames);
    }
}

} // namespace

// The mix's frames are numbered from the mix ring's read position as if it were compacted: the
// frames still waiting there (usually the one the last request began) come first, the period's
// run follows. The request reads frame 0 for its head, whole frames from 1 on and the tail's
// frame, which stays in the mix ring for the next request with any frames after it.
bool OutputMix::encodeStraight(const USBAudioFormat::tIsocRequest& request)
{
    AudioBuffer& mixRing = m_mixRing;
    const uint32_t frames = m_nFrames;
    if (m_nClients < 2 || m_nMixed != 0 || m_nGrouped != m_nClients ||
        mixRing.m_nChannels != CHANNELS || frames == 0 || frames >= mixRing.m_nCapacity ||
        mixRing.m_nReadPos >= mixRing.m_nCapacity || mixRing.m_nWritePos >= mixRing.m_nCapacity)
    {
        return false;
    }
    // Frames that would not fit beside the run are dropped, with a message, by the mix ring's way.
    tStraightMix mix;
    mix.pending = mixRing.fillLevel();
    if (mix.pending > mixRing.m_nCapacity - 1 - frames ||
        !planVemba2FourChannelSpan(request, mix.span) ||
        mix.span.framesRead() > mix.pending + frames)
    {
        return false;
    }
    if (mix.pending == 1 && mix.span.tail != 0 && mix.span.framesConsumed() == frames &&
        encodeSteady(mix.span.out, mix.span.tail))
    {
        return true;
    }
    // A short ring contributes silence and is not read, which is said once the request is known
    // to go this way. A ring's fields are read into locals first: a store into the runs could
    // otherwise be taken for one into a ring's channel table, and make it be read again.
    uint32_t usedCount = 0;
    uint32_t unwrapped = frames;
    uint32_t shortRings = 0; // bit k for m_group[k]
    for (uint32_t k = 0; k < m_nGrouped; ++k)
    {
        AudioBuffer& ring = *m_group[k];
        const uint32_t read = ring.m_nReadPos;
        const uint32_t write = ring.m_nWritePos;
        const uint32_t capacity = ring.m_nCapacity;
        int32_t* const ch0 = ring.m_arrChannels[0];
        int32_t* const ch1 = ring.m_arrChannels[1];
        int32_t* const ch2 = ring.m_arrChannels[2];
        int32_t* const ch3 = ring.m_arrChannels[3];
        if (ring.m_nChannels < CHANNELS)
        {
            return false;
        }
        const uint32_t fill = write >= read ? write - read : write + capacity - read;
        if (fill < frames)
        {
            shortRings |= 1u << k;
            continue;
        }
        mix.runs[0][usedCount] = ch0 + read;
        mix.runs[1][usedCount] = ch1 + read;
        mix.runs[2][usedCount] = ch2 + read;
        mix.runs[3][usedCount] = ch3 + read;
        mix.used[usedCount] = &ring;
        unwrapped = std::min(unwrapped, capacity - read);
        ++usedCount;
    }
    mix.usedCount = usedCount;
    mix.unwrapped = unwrapped;
    if (mix.usedCount == 0)
    {
        return false;
    }
    for (uint32_t rings = shortRings; rings != 0; rings &= rings - 1)
    {
        commonDebugPrint("AudioBuffer::mix: output buffer underrun! (needed: %d, available: %d)\n",
                         static_cast<int>(frames),
                         static_cast<int>(m_group[std::countr_zero(rings)]->fillLevel()));
    }

    const uint32_t end = mix.pending + frames;
    const uint32_t consumed = mix.span.framesConsumed();
    if (mix.pending == 1 && mix.span.tail != 0)
    {
        encodeAfterOneWaiting(mix, mixRing.m_arrChannels, mixRing.m_nReadPos, frames);
    }
    else
    {
        mixRing.compactForMix(frames);
        encodeInPieces(mix, mixRing.m_arrChannels, frames);
    }

    for (uint32_t k = 0; k < mix.usedCount; ++k)
    {
        // frames < fill < capacity: the period wraps the ring at most once.
        AudioBuffer& ring = *mix.used[k];
        const uint32_t next = ring.m_nReadPos + frames;
        ring.m_nReadPos = next >= ring.m_nCapacity ? next - ring.m_nCapacity : next;
    }
    // Frame i of the mix is word i of the ring either way.
    mixRing.m_nReadPos = consumed;
    mixRing.m_nWritePos = end;
    return true;
}

// The request of a stream in its steady state: the frame the last request began waits alone in the
// mix ring, the request finishes it, consumes the period and begins the next frame, and every
// client's ring holds the period without wrapping. That is the request encodeAfterOneWaiting
// writes with one kernel call; here the runs are set up, the kernel called and the positions moved
// on without the general way's pieces and tables. Any other request (a short ring, one with fewer
// channels, a ring that wraps in the period, fewer than eight frames) is left to the general way.
bool OutputMix::encodeSteady(uint8_t* spanOut, uint32_t tail)
{
    const uint32_t frames = m_nFrames;
    const uint32_t count = m_nGrouped;
    const tMixedEndsKernel kernel = mixedEndsKernelAvx2(count);
    if (frames < 8 || kernel == nullptr)
    {
        return false;
    }
    const int32_t* runs[CHANNELS][AudioBuffer::MAX_MIX_GROUP];
    for (uint32_t k = 0; k < count; ++k)
    {
        const AudioBuffer& ring = *m_group[k];
        const uint32_t read = ring.m_nReadPos;
        const uint32_t write = ring.m_nWritePos;
        const uint32_t capacity = ring.m_nCapacity;
        // With the period before the end of the arrays, a write position behind the read
        // position leaves at least the period to read.
        if (ring.m_nChannels < CHANNELS || frames > capacity - read ||
            (write >= read && write - read < frames))
        {
            return false;
        }
        runs[0][k] = ring.m_arrChannels[0] + read;
        runs[1][k] = ring.m_arrChannels[1] + read;
        runs[2][k] = ring.m_arrChannels[2] + read;
        runs[3][k] = ring.m_arrChannels[3] + read;
    }
    AudioBuffer& mixRing = m_mixRing;
    const tVemba2MixEnds ends{mixRing.m_arrChannels, spanOut, mixRing.m_nReadPos, frames, tail};
    kernel(spanOut + VEMBA2_HEAD_BYTES, runs, 0, frames, ends);
    for (uint32_t k = 0; k < count; ++k)
    {
        // As the general way moves them on, from where each ring's position is now.
        AudioBuffer& ring = *m_group[k];
        const uint32_t next = ring.m_nReadPos + frames;
        ring.m_nReadPos = next >= ring.m_nCapacity ? next - ring.m_nCapacity : next;
    }
    // The tail's frame is word `frames` of the mix ring, as if it had been compacted.
    mixRing.m_nReadPos = frames;
    mixRing.m_nWritePos = frames + 1;
    return true;
}
