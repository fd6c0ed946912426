#include <qorx4/AudioBuffer.h>
#include <qorx4/CommonServices.h>
#include <qorx4/Mixer.h>

#include <algorithm>
#include <cstring>

// Moves the frames still waiting in the mix ring to the start of every array, so that the
// period's run begins right behind them and never wraps. Should they leave no room for the run,
// the oldest are dropped rather than overwritten in place.
void AudioBuffer::compactForMix(uint32_t frames)
{
    constexpr uint32_t SMALL_MOVE = 4;
    uint32_t pending = fillLevel();
    uint32_t start = m_nReadPos;
    const uint32_t room = m_nCapacity - 1 - frames;
    if (pending > room)
    {
        commonDebugPrint(
            "AudioBuffer::mix: mix buffer overrun! (capacity: %d, pending: %d, needed: %d)\n",
            static_cast<int>(m_nCapacity) - 1, static_cast<int>(pending), static_cast<int>(frames));
        start = (start + (pending - room)) % m_nCapacity;
        pending = room;
    }
    if (pending != 0 && start != 0)
    {
        if (start + pending > m_nCapacity)
        {
            for (uint32_t ch = 0; ch < m_nChannels; ++ch)
            {
                int32_t* array = m_arrChannels[ch];
                std::rotate(array, array + start, array + m_nCapacity);
            }
        }
        else if (pending <= SMALL_MOVE)
        {
            // Usually the one frame that an OUT request began and the next one finishes: moved
            // word by word, channels inside, which costs less than a memmove call per channel.
            for (uint32_t i = 0; i < pending; ++i)
            {
                for (uint32_t ch = 0; ch < m_nChannels; ++ch)
                {
                    m_arrChannels[ch][i] = m_arrChannels[ch][start + i];
                }
            }
        }
        else
        {
            for (uint32_t ch = 0; ch < m_nChannels; ++ch)
            {
                int32_t* array = m_arrChannels[ch];
                std::memmove(array, array + start, size_t{pending} * sizeof(int32_t));
            }
        }
    }
    m_nReadPos = 0;
    m_nWritePos = pending;
}

namespace
{
using tMixKernel = void (*)(int32_t* dst, const int32_t* src, uint32_t count);

void copyRun(int32_t* dst, const int32_t* src, uint32_t count)
{
    std::memcpy(dst, src, size_t{count} * sizeof(int32_t));
}

// The first of several clients starts the sum, middle ones add to it, the last one's sum is
// clipped; a single client is copied clipped.
tMixKernel mixKernel(bool first, bool last)
{
    if (first)
    {
        return last ? mixCopyClipped : copyRun;
    }
    return last ? mixAddClipped : mixAdd;
}
} // namespace

bool AudioBuffer::mix(AudioBuffer& clientRing, uint32_t frames, uint32_t clientIndex,
                      uint32_t clientCount)
{
    if (clientIndex >= clientCount)
    {
        return false;
    }
    if (frames >= m_nCapacity)
    {
        commonDebugPrint("AudioBuffer::mix: mix buffer too small! (capacity: %d, needed: %d)\n",
                         static_cast<int>(m_nCapacity) - 1, static_cast<int>(frames));
        return false;
    }
    const bool first = clientIndex == 0;
    const bool last = clientIndex + 1 == clientCount;
    if (first)
    {
        compactForMix(frames);
    }

    const uint32_t available = clientRing.fillLevel();
    if (available < frames)
    {
        commonDebugPrint("AudioBuffer::mix: output buffer underrun! (needed: %d, available: %d)\n",
                         static_cast<int>(frames), static_cast<int>(available));
        // The run still has to be defined: a short first client starts it as silence, and a
        // short last client still clips what the others summed.
        if (first)
        {
            zeroRun(m_nWritePos, frames);
        }
        else if (last)
        {
            for (uint32_t ch = 0; ch < m_nChannels; ++ch)
            {
                const uint32_t head = std::min(frames, m_nCapacity - m_nWritePos);
                mixClip(m_arrChannels[ch] + m_nWritePos, head);
                mixClip(m_arrChannels[ch], frames - head);
            }
        }
        if (last)
        {
            advanceWrite(frames);
        }
        return false;
    }

    const tMixKernel kernel = mixKernel(first, last);
    // The period as runs that wrap neither ring, the same for every channel: each ring wraps at
    // most once, since frames is below both capacities.
    struct tRun
    {
        uint32_t dst, src, count;
    } runs[3];
    uint32_t runCount = 0;
    uint32_t dstPos = m_nWritePos;
    uint32_t srcPos = clientRing.m_nReadPos;
    for (uint32_t remaining = frames; remaining != 0;)
    {
        const uint32_t count =
            std::min({remaining, m_nCapacity - dstPos, clientRing.m_nCapacity - srcPos});
        runs[runCount++] = {dstPos, srcPos, count};
        remaining -= count;
        dstPos += count;
        srcPos += count;
        dstPos = dstPos == m_nCapacity ? 0 : dstPos;
        srcPos = srcPos == clientRing.m_nCapacity ? 0 : srcPos;
    }
    for (uint32_t ch = 0; ch < m_nChannels; ++ch)
    {
        int32_t* dst = m_arrChannels[ch];
        const int32_t* src = clientRing.channel(ch);
        for (uint32_t r = 0; r < runCount; ++r)
        {
            const tRun& run = runs[r];
            if (src != nullptr)
            {
                kernel(dst + run.dst, src + run.src, run.count);
            }
            else if (first)
            {
                std::memset(dst + run.dst, 0, size_t{run.count} * sizeof(int32_t));
            }
            else if (last)
            {
                mixClip(dst + run.dst, run.count);
            }
        }
    }
    clientRing.advanceRead(frames);
    if (last)
    {
        advanceWrite(frames);
    }
    return true;
}
