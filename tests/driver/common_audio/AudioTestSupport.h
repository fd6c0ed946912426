// Helpers of the ring tests: a shared client buffer in ordinary memory, ring positions set up
// directly, and a recorder for the library's debug messages.
#pragma once

#include <qorx4/AudioBuffer.h>
#include <qorx4/CommonServices.h>
#include <qorx4/SharedBuffer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A shared buffer with a valid header for the given shape, checked as a mapping would check it.
class TestSharedBuffer
{
public:
    TestSharedBuffer(uint32_t inputs, uint32_t outputs, uint32_t frames)
        : m_words(sharedBufferSize(inputs, outputs, frames) / 4, 0)
    {
        header().size = static_cast<uint32_t>(sharedBufferSize(inputs, outputs, frames));
        header().frames = frames;
        header().inputs = inputs;
        header().outputs = outputs;
        header().inputMask = 0xFFFFFFFF;
        header().outputMask = 0xFFFFFFFF;
        tSharedBufferGeometry geometry{};
        EXPECT_TRUE(checkSharedBuffer(m_words.data(), m_words.size() * 4, frames, inputs, outputs,
                                      geometry));
        m_buffer = SharedClientBuffer(m_words.data(), geometry);
    }

    tSharedBufferHeader& header()
    {
        return *reinterpret_cast<tSharedBufferHeader*>(m_words.data());
    }
    const SharedClientBuffer& view() const { return m_buffer; }

    // A value that tells slot, channel and frame apart.
    static int32_t pattern(uint32_t slot, uint32_t ch, uint32_t frame)
    {
        return static_cast<int32_t>(0x100000 * (slot % 4 + 1) + 0x1000 * (ch + 1) + frame);
    }
    // Fills every slot with pattern().
    void fillPattern()
    {
        const tSharedBufferGeometry& g = m_buffer.geometry();
        for (uint32_t slot = 0; slot < 4; ++slot)
        {
            for (uint32_t ch = 0; ch < g.inputs + g.outputs; ++ch)
            {
                for (uint32_t i = 0; i < g.frames; ++i)
                {
                    m_buffer.channel(slot, ch)[i] = pattern(slot, ch, i);
                }
            }
        }
    }

private:
    std::vector<uint32_t> m_words;
    SharedClientBuffer m_buffer;
};

// Puts a ring's positions at (read, write) without touching its samples.
inline void setPositions(AudioBuffer& ring, uint32_t read, uint32_t write)
{
    ring.advanceRead((ring.capacity() - ring.readPosition() + read) % ring.capacity());
    ring.advanceWrite((ring.capacity() - ring.writePosition() + write) % ring.capacity());
}

// Gives every sample of the ring a value that tells channel and position apart.
inline int32_t sentinel(uint32_t ch, uint32_t position)
{
    return -static_cast<int32_t>(0x10000 * (ch + 1) + position) - 1;
}
inline void fillSentinels(AudioBuffer& ring)
{
    for (uint32_t ch = 0; ch < ring.channelCount(); ++ch)
    {
        for (uint32_t i = 0; i < ring.capacity(); ++i)
        {
            ring.channel(ch)[i] = sentinel(ch, i);
        }
    }
}

// Every sample of every channel, for before/after comparisons.
inline std::vector<std::vector<int32_t>> samplesOf(const AudioBuffer& ring)
{
    std::vector<std::vector<int32_t>> samples;
    for (uint32_t ch = 0; ch < ring.channelCount(); ++ch)
    {
        samples.emplace_back(ring.channel(ch), ring.channel(ch) + ring.capacity());
    }
    return samples;
}

// Collects the library's debug messages while a test runs.
class DebugMessages
{
public:
    DebugMessages()
    {
        messages().clear();
        setCommonServices({nullptr, nullptr, [](const char* m) { messages().emplace_back(m); }});
    }
    ~DebugMessages() { setCommonServices({nullptr, nullptr, nullptr}); }

    static std::vector<std::string>& messages()
    {
        static std::vector<std::string> list;
        return list;
    }
    bool any(const std::string& part) const
    {
        for (const std::string& m : messages())
        {
            if (m.find(part) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }
    size_t count() const { return messages().size(); }
};
