/*
 * Keeps audio as one int32_t array per channel, allocated through commonAllocate and used as a
 * ring, with a read and a write position shared by every channel. init sizes or reuses the arrays,
 * release frees them, and clear zeroes them. copyFromOutput writes one client slot's output frames
 * at the write position. copyToInput moves frames from the read position into a client's input
 * slot and may take several calls, counted in framesDone. Each copy moves its position only when
 * advance is set, so copying and advancing can happen at different times.
 */
#include <qorx4/AudioBuffer.h>
#include <qorx4/CommonServices.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

bool AudioBuffer::init(uint32_t channels, uint32_t capacity)
{
    // Bad arguments are refused before anything is freed, so the current arrays stay in place.
    if (channels > MAX_CHANNELS || capacity < MIN_CAPACITY)
    {
        return false;
    }
    // Same shape: the arrays are reused with their old samples, and only the positions restart.
    if (channels == m_nChannels && capacity == m_nCapacity)
    {
        m_nReadPos = 0;
        m_nWritePos = 0;
        return true;
    }

    release();
    // This check comes after release(), so a capacity whose byte size overflows size_t leaves the
    // buffer empty with no channels.
    if (capacity > SIZE_MAX / sizeof(int32_t))
    {
        return false;
    }
    const size_t bytes = size_t{capacity} * sizeof(int32_t);
    m_nCapacity = capacity;
    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        auto* array = static_cast<int32_t*>(commonAllocate(bytes));
        if (array == nullptr)
        {
            release();
            return false;
        }
        std::memset(array, 0, bytes);
        m_arrChannels[ch] = array;
        m_nChannels = ch + 1;
    }
    m_nChannels = channels;
    m_nReadPos = 0;
    m_nWritePos = 0;
    return true;
}

void AudioBuffer::release()
{
    for (int32_t*& array : m_arrChannels)
    {
        commonRelease(array);
        array = nullptr;
    }
    m_nChannels = 0;
    m_nCapacity = 0;
    m_nReadPos = 0;
    m_nWritePos = 0;
}

void AudioBuffer::clear(uint32_t startOffset)
{
    for (uint32_t ch = 0; ch < m_nChannels; ++ch)
    {
        std::memset(m_arrChannels[ch], 0, size_t{m_nCapacity} * sizeof(int32_t));
    }
    m_nReadPos = 0;
    // An offset at or past the capacity leaves the write position where it was.
    if (startOffset < m_nCapacity)
    {
        m_nWritePos = startOffset;
    }
}

bool AudioBuffer::copyFromOutput(const SharedClientBuffer& buffer, uint32_t slotCounter,
                                 bool advance)
{
    const tSharedBufferGeometry& geometry = buffer.geometry();
    const uint32_t needed = geometry.frames;
    // The frames of one slot must be fewer than the capacity.
    if (needed >= m_nCapacity)
    {
        commonDebugPrint(
            "AudioBuffer::copyFromOutput: output buffer too large! (capacity: %d, needed: %d)\n",
            static_cast<int>(m_nCapacity) - 1, static_cast<int>(needed));
        return false;
    }
    // Compared with the free space whether or not the copy wraps: the read position may lie
    // just ahead of the write position.
    const uint32_t available = freeFrames();
    if (needed > available)
    {
        commonDebugPrint("AudioBuffer::copyFromOutput: output buffer overrun! (capacity: %d, "
                         "available: %d, needed: %d)\n",
                         static_cast<int>(m_nCapacity) - 1, static_cast<int>(available),
                         static_cast<int>(needed));
        return false;
    }

    // The copy is split at the end of the ring. With capacity 1024, write position 1000 and 64
    // frames, first is 24 frames at 1000..1023 and rest is 40 frames at 0..39.
    const uint32_t first = std::min(needed, m_nCapacity - m_nWritePos);
    const uint32_t rest = needed - first;
    const uint32_t mask = buffer.outputMask(); // read once: the client may change it meanwhile
    const uint32_t copied = std::min(geometry.outputs, m_nChannels);
    for (uint32_t ch = 0; ch < m_nChannels; ++ch)
    {
        int32_t* ring = m_arrChannels[ch];
        if (ch < copied && (mask >> ch & 1u) != 0)
        {
            const int32_t* slot = buffer.outputChannel(slotCounter, ch);
            std::memcpy(ring + m_nWritePos, slot, size_t{first} * sizeof(int32_t));
            std::memcpy(ring, slot + first, size_t{rest} * sizeof(int32_t));
        }
        else
        {
            // Masked-off channels, and ring channels the client has none for, play silence.
            std::memset(ring + m_nWritePos, 0, size_t{first} * sizeof(int32_t));
            std::memset(ring, 0, size_t{rest} * sizeof(int32_t));
        }
    }
    // Without advance the frames are stored, but the write position does not move until
    // advanceWrite is called.
    if (advance)
    {
        advanceWrite(needed);
    }
    return true;
}

void AudioBuffer::copyToInput(const SharedClientBuffer& buffer, uint32_t slotCounter,
                              uint32_t& framesDone, bool advance)
{
    const tSharedBufferGeometry& geometry = buffer.geometry();
    if (framesDone >= geometry.frames)
    {
        return;
    }
    // Example: a slot of 256 frames, framesDone 200 and a fill level of 100 give count 56.
    // framesDone becomes 256, and the next call for this slot returns at once.
    const uint32_t count = std::min(geometry.frames - framesDone, fillLevel());
    if (count == 0)
    {
        return;
    }

    const uint32_t first = std::min(count, m_nCapacity - m_nReadPos);
    const uint32_t rest = count - first;
    const uint32_t mask = buffer.inputMask();
    const uint32_t copied = std::min(geometry.inputs, m_nChannels);
    // Masked-off channels, and slot channels past copied, are not written.
    for (uint32_t ch = 0; ch < copied; ++ch)
    {
        if ((mask >> ch & 1u) == 0)
        {
            continue;
        }
        int32_t* slot = buffer.inputChannel(slotCounter, ch) + framesDone;
        const int32_t* ring = m_arrChannels[ch];
        std::memcpy(slot, ring + m_nReadPos, size_t{first} * sizeof(int32_t));
        std::memcpy(slot + first, ring, size_t{rest} * sizeof(int32_t));
    }
    framesDone += count;
    if (advance)
    {
        advanceRead(count);
    }
}
