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

uint32_t AudioBuffer::mixGroup(AudioBuffer* const* clientRings, uint32_t ringCount, uint32_t frames,
                               uint32_t firstIndex, uint32_t clientCount)
{
    if (ringCount == 0 || ringCount > MAX_MIX_GROUP || firstIndex >= clientCount ||
        ringCount > clientCount - firstIndex)
    {
        return 0;
    }
    if (frames >= m_nCapacity)
    {
        for (uint32_t k = 0; k < ringCount; ++k)
        {
            commonDebugPrint("AudioBuffer::mix: mix buffer too small! (capacity: %d, needed: %d)\n",
                             static_cast<int>(m_nCapacity) - 1, static_cast<int>(frames));
        }
        return 0;
    }
    const bool startsRun = firstIndex == 0;
    const bool endsRun = firstIndex + ringCount == clientCount;
    if (startsRun)
    {
        compactForMix(frames);
    }

    // The rings that hold the period; a short one contributes silence and is not read.
    AudioBuffer* used[MAX_MIX_GROUP];
    tMixSource sources[MAX_MIX_GROUP];
    uint32_t usedCount = 0;
    bool allChannels = true;
    for (uint32_t k = 0; k < ringCount; ++k)
    {
        AudioBuffer& ring = *clientRings[k];
        const uint32_t available = ring.fillLevel();
        if (available < frames)
        {
            commonDebugPrint(
                "AudioBuffer::mix: output buffer underrun! (needed: %d, available: %d)\n",
                static_cast<int>(frames), static_cast<int>(available));
            continue;
        }
        used[usedCount] = &ring;
        sources[usedCount++] = {ring.m_arrChannels, ring.m_nReadPos};
        allChannels = allChannels && ring.m_nChannels >= m_nChannels;
    }

    // The period in pieces that wrap no ring, the same for every channel: each ring wraps at
    // most once, since frames is below every capacity.
    uint32_t dstPos = m_nWritePos;
    for (uint32_t remaining = frames; remaining != 0;)
    {
        uint32_t count = std::min(remaining, m_nCapacity - dstPos);
        for (uint32_t k = 0; k < usedCount; ++k)
        {
            count = std::min(count, used[k]->m_nCapacity - sources[k].position);
        }
        if (allChannels)
        {
            mixSum(m_arrChannels, dstPos, sources, usedCount, m_nChannels, count, startsRun,
                   endsRun);
        }
        else
        {
            // A ring without a channel contributes silence to it.
            for (uint32_t ch = 0; ch < m_nChannels; ++ch)
            {
                tMixSource present[MAX_MIX_GROUP];
                uint32_t presentCount = 0;
                for (uint32_t k = 0; k < usedCount; ++k)
                {
                    if (ch < used[k]->m_nChannels)
                    {
                        present[presentCount++] = {sources[k].channels + ch, sources[k].position};
                    }
                }
                mixSum(m_arrChannels + ch, dstPos, present, presentCount, 1, count, startsRun,
                       endsRun);
            }
        }
        remaining -= count;
        dstPos = dstPos + count == m_nCapacity ? 0 : dstPos + count;
        for (uint32_t k = 0; k < usedCount; ++k)
        {
            const uint32_t next = sources[k].position + count;
            sources[k].position = next == used[k]->m_nCapacity ? 0 : next;
        }
    }
    for (uint32_t k = 0; k < usedCount; ++k)
    {
        used[k]->advanceRead(frames);
    }
    if (endsRun)
    {
        advanceWrite(frames);
    }
    return usedCount;
}

bool AudioBuffer::mix(AudioBuffer& clientRing, uint32_t frames, uint32_t clientIndex,
                      uint32_t clientCount)
{
    AudioBuffer* const ring = &clientRing;
    return mixGroup(&ring, 1, frames, clientIndex, clientCount) == 1;
}
