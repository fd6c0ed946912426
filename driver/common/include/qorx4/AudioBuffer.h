// A set of per-channel ring buffers of sample words sharing one read and one write position,
// with the copies between a ring and the slots of a shared client buffer and the mix of several
// client rings. No operation blocks or allocates except init.
#pragma once

#include <qorx4/SharedBuffer.h>

#include <cstdint>

class AudioBuffer
{
public:
    static constexpr uint32_t MAX_CHANNELS = 16;
    static constexpr uint32_t MIN_CAPACITY = 3;
    static constexpr uint32_t MAX_MIX_GROUP = 8;

    AudioBuffer() = default;
    ~AudioBuffer() { release(); }
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // Sizes the ring to channels arrays of capacity zeroed words; both positions become 0. A ring
    // that already has this shape keeps its arrays and contents. False, with the ring unchanged,
    // for more than MAX_CHANNELS channels or a capacity below MIN_CAPACITY; false, with the ring
    // emptied, when memory runs out.
    bool init(uint32_t channels, uint32_t capacity);
    // Frees every array; channel count and capacity become 0.
    void release();
    // Zeroes every sample, rewinds the read position and, when startOffset is below the
    // capacity, puts the write position there: startOffset frames of silence are ready to read.
    void clear(uint32_t startOffset);

    // Appends the period in the output slot that slotCounter names. Masked-off channels are
    // written as silence. Refused, with a debug message and nothing changed, when the period
    // does not fit into the free space: unread frames are never overwritten.
    bool copyFromOutput(const SharedClientBuffer& buffer, uint32_t slotCounter, bool advance);
    // Moves up to (frames - framesDone) frames into the input slot that slotCounter names,
    // starting at frame framesDone, and adds the number moved to framesDone (also when the
    // client has no input channels, so framesDone serves as the period clock).
    void copyToInput(const SharedClientBuffer& buffer, uint32_t slotCounter, uint32_t& framesDone,
                     bool advance);
    // Called on the mix ring for clientIndex 0 .. clientCount - 1 in one period: the first
    // client starts a new run of frames, later ones are added, the last one's sum is clipped to
    // 24 bits and completes the run. A client ring holding fewer than frames contributes
    // silence and is not read. False when this client's frames were not used.
    bool mix(AudioBuffer& clientRing, uint32_t frames, uint32_t clientIndex, uint32_t clientCount);
    // The same for the ringCount (1 .. MAX_MIX_GROUP) clients firstIndex .. firstIndex +
    // ringCount - 1 at once, in one pass over the frames: the run holds what mix() called for
    // each of them in order would leave. Returns the number of rings whose frames were used.
    uint32_t mixGroup(AudioBuffer* const* clientRings, uint32_t ringCount, uint32_t frames,
                      uint32_t firstIndex, uint32_t clientCount);

    uint32_t channelCount() const { return m_nChannels; }
    uint32_t capacity() const { return m_nCapacity; }
    uint32_t readPosition() const { return m_nReadPos; }
    uint32_t writePosition() const { return m_nWritePos; }
    // Frames ready to read; a ring holds at most capacity - 1.
    uint32_t fillLevel() const
    {
        return m_nWritePos >= m_nReadPos ? m_nWritePos - m_nReadPos
                                         : m_nWritePos + m_nCapacity - m_nReadPos;
    }
    // Frames that can be written without overwriting unread ones.
    uint32_t freeFrames() const { return m_nCapacity == 0 ? 0 : m_nCapacity - 1 - fillLevel(); }
    bool isEmpty() const { return m_nReadPos == m_nWritePos; }
    bool isFull() const
    {
        return m_nCapacity != 0 &&
               (m_nWritePos + 1 == m_nCapacity ? 0 : m_nWritePos + 1) == m_nReadPos;
    }

    // The array of channel ch (capacity words), or nullptr beyond the channel count.
    int32_t* channel(uint32_t ch) { return ch < m_nChannels ? m_arrChannels[ch] : nullptr; }
    const int32_t* channel(uint32_t ch) const
    {
        return ch < m_nChannels ? m_arrChannels[ch] : nullptr;
    }

    // Move the positions on by frames, wrapping at the capacity (used by the codecs).
    void advanceRead(uint32_t frames) { m_nReadPos = advanced(m_nReadPos, frames); }
    void advanceWrite(uint32_t frames) { m_nWritePos = advanced(m_nWritePos, frames); }

private:
    // The output step sums a mix straight into a request and keeps only what it leaves unread.
    friend class OutputMix;

    // position + frames, wrapped at the capacity; the common step of less than one lap needs no
    // division.
    uint32_t advanced(uint32_t position, uint32_t frames) const
    {
        if (frames < m_nCapacity)
        {
            const uint32_t toEnd = m_nCapacity - position;
            return frames < toEnd ? position + frames : frames - toEnd;
        }
        return m_nCapacity == 0
                   ? position
                   : static_cast<uint32_t>((uint64_t{position} + frames) % m_nCapacity);
    }
    void compactForMix(uint32_t frames);

    uint32_t m_nChannels = 0;
    uint32_t m_nCapacity = 0;
    uint32_t m_nReadPos = 0;
    uint32_t m_nWritePos = 0;
    int32_t* m_arrChannels[MAX_CHANNELS] = {};
};
