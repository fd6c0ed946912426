#include "USBAudioFormatDetail.h"

#include <qorx4/CommonServices.h>
#include <qorx4/KernelPaths.h>
#include <qorx4/OutputMix.h>

#include <algorithm>
#include <bit>

void OutputMix::add(AudioBuffer& clientRing)
{
    // Rings wait until the group is full or encode comes, which encodes a single client's ring as
    // it is.
    if (m_nGrouped == AudioBuffer::MAX_MIX_GROUP)
    {
        mixGroup();
    }
    m_group[m_nGrouped++] = &clientRing;
}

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

// The mix's frames are numbered from the mix ring's read position once it is compacted: the
// frames still waiting there (usually the one the last request began) come first, the period's
// run follows. The request reads frame 0 for its head, whole frames from 1 on and the tail's
// frame. The run's frames that the request consumes as whole frames are summed straight into
// them; the others (frame 0 when nothing waited, the tail's frame and any after it) are summed
// into the mix ring as mixGroup would, and read from there.
bool OutputMix::encodeStraight(const USBAudioFormat::tIsocRequest& request)
{
    using namespace USBAudioFormat::DETAIL;
    constexpr uint32_t CHANNELS = 4;
    AudioBuffer& mix = m_mixRing;
    const uint32_t frames = m_nFrames;
    if (m_nClients < 2 || m_nMixed != 0 || m_nGrouped != m_nClients ||
        mix.m_nChannels != CHANNELS || frames == 0 || frames >= mix.m_nCapacity ||
        mix.m_nReadPos >= mix.m_nCapacity || mix.m_nWritePos >= mix.m_nCapacity)
    {
        return false;
    }
    // Frames that would not fit beside the run are dropped, with a message, by the mix ring's way.
    const uint32_t pending = mix.fillLevel();
    tVemba2Span span{};
    if (pending > mix.m_nCapacity - 1 - frames || !planVemba2FourChannelSpan(request, span) ||
        span.framesRead() > pending + frames)
    {
        return false;
    }
    // The rings that hold the period, and where their period begins in every channel; a short
    // one contributes silence and is not read, which is said once the request is known to go this
    // way.
    AudioBuffer* used[AudioBuffer::MAX_MIX_GROUP];
    tMixRuns runs;
    uint32_t usedCount = 0;
    uint32_t shortRings = 0; // bit k for m_group[k]
    // Frames of the period before the first of the used rings wraps.
    uint32_t unwrapped = frames;
    for (uint32_t k = 0; k < m_nGrouped; ++k)
    {
        AudioBuffer& ring = *m_group[k];
        if (ring.m_nChannels < CHANNELS)
        {
            return false;
        }
        if (ring.fillLevel() >= frames)
        {
            const uint32_t read = ring.m_nReadPos;
            runs[0][usedCount] = ring.m_arrChannels[0] + read;
            runs[1][usedCount] = ring.m_arrChannels[1] + read;
            runs[2][usedCount] = ring.m_arrChannels[2] + read;
            runs[3][usedCount] = ring.m_arrChannels[3] + read;
            used[usedCount++] = &ring;
            unwrapped = std::min(unwrapped, ring.m_nCapacity - read);
        }
        else
        {
            shortRings |= 1u << k;
        }
    }
    if (usedCount == 0)
    {
        return false;
    }
    for (uint32_t rings = shortRings; rings != 0; rings &= rings - 1)
    {
        commonDebugPrint("AudioBuffer::mix: output buffer underrun! (needed: %d, available: %d)\n",
                         static_cast<int>(frames),
                         static_cast<int>(m_group[std::countr_zero(rings)]->fillLevel()));
    }
    mix.compactForMix(frames);

    // Runs frames from .. to - 1 of the mix as run(frame, runs, offset, count) in pieces that wrap
    // no client ring: one piece unless a ring wraps before `to`.
    const auto forPieces = [&](uint32_t from, uint32_t to, auto&& run)
    {
        if (from >= to)
        {
            return;
        }
        if (to - pending <= unwrapped)
        {
            run(from, runs, from - pending, to - from);
            return;
        }
        uint32_t position[AudioBuffer::MAX_MIX_GROUP];
        for (uint32_t k = 0; k < usedCount; ++k)
        {
            const uint32_t at = used[k]->m_nReadPos + (from - pending);
            const uint32_t capacity = used[k]->m_nCapacity;
            position[k] = at >= capacity ? at - capacity : at;
        }
        for (uint32_t frame = from; frame < to;)
        {
            uint32_t count = to - frame;
            tMixRuns piece;
            for (uint32_t k = 0; k < usedCount; ++k)
            {
                count = std::min(count, used[k]->m_nCapacity - position[k]);
                for (uint32_t ch = 0; ch < CHANNELS; ++ch)
                {
                    piece[ch][k] = used[k]->m_arrChannels[ch] + position[k];
                }
            }
            run(frame, piece, 0, count);
            frame += count;
            for (uint32_t k = 0; k < usedCount; ++k)
            {
                const uint32_t next = position[k] + count;
                position[k] = next == used[k]->m_nCapacity ? 0 : next;
            }
        }
    };
    const auto intoRing = [&](uint32_t frame, const tMixRuns& at, uint32_t offset, uint32_t count)
    { mixFourChannelFrames(mix.m_arrChannels, frame, at, usedCount, offset, count); };
    const auto intoRequest =
        [&](uint32_t frame, const tMixRuns& at, uint32_t offset, uint32_t count)
    { writeVemba2FourChannelMixedFrames(span.frameOut(frame), at, usedCount, offset, count); };

    const uint32_t end = pending + frames;
    const uint32_t consumed = span.framesConsumed();
    const uint32_t straightFrom = std::max(pending, 1u);
    const uint32_t straightTo = std::max(straightFrom, std::min(consumed, end));
    forPieces(pending, straightFrom, intoRing);
    forPieces(straightTo, end, intoRing);

    int32_t* const channel[CHANNELS] = {mix.m_arrChannels[0], mix.m_arrChannels[1],
                                        mix.m_arrChannels[2], mix.m_arrChannels[3]};
    writeVemba2FourChannelHead(span.out, channel, 0);
    const uint32_t waitingWhole = std::min(pending, consumed);
    if (waitingWhole > 1)
    {
        writeVemba2FourChannelFrames(span.frameOut(1), channel, 1, waitingWhole - 1);
    }
    forPieces(straightFrom, straightTo, intoRequest);
    if (span.tail != 0)
    {
        writeVemba2FourChannelTail(span.frameOut(consumed), channel, consumed, span.tail);
    }

    for (uint32_t k = 0; k < usedCount; ++k)
    {
        used[k]->advanceRead(frames);
    }
    mix.advanceWrite(frames);
    mix.advanceRead(consumed);
    return true;
}
