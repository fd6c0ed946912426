#include "sim/VembaStream.h"

#include <algorithm>

namespace QX::SIM
{

tVembaLayout hostToDeviceLayout(uint32_t channels)
{
    return tVembaLayout{channels, 5 * (channels / 2), 0};
}

tVembaLayout deviceToHostLayout(uint32_t channels)
{
    return tVembaLayout{channels, 3 * (channels / 2), 1};
}

namespace
{
tVembaLayout clampedLayout(tVembaLayout layout)
{
    layout.channels = std::clamp<uint32_t>(layout.channels & ~1u, 2, kVembaMaxChannels);
    return layout;
}
} // namespace

tVembaByteMap::tVembaByteMap(const tVembaLayout& layout)
{
    for (uint32_t n = 0; n < layout.frameBytes(); ++n)
    {
        channel[n] = static_cast<uint8_t>(layout.channel(n));
        role[n] = static_cast<uint8_t>(layout.role(n));
    }
}

VembaStreamReader::VembaStreamReader(const tVembaLayout& layout)
    : m_layout(clampedLayout(layout)), m_map(m_layout)
{
    restart();
}

void VembaStreamReader::restart()
{
    if (m_frameTouched)
        ++m_partialFrames;
    m_frameTouched = false;
    m_counter = m_layout.startCounter % m_layout.frameBytes();
    m_frameWhole = m_counter == 0;
    std::fill(std::begin(m_samples), std::end(m_samples), 0);
}

void VembaStreamReader::push(std::span<const uint8_t> bytes, const FrameSink& sink)
{
    if (bytes.empty())
        return;
    // The counter and the marker errors found are kept in locals while the bytes are read: stored
    // in the object, every sample written would make the compiler load and store them again byte
    // by byte. The counts are up to date whenever a frame goes to the sink.
    const uint32_t frameBytes = m_layout.frameBytes();
    uint32_t counter = m_counter;
    uint64_t markerErrors = 0;
    for (const uint8_t b : bytes)
    {
        const uint32_t ch = m_map.channel[counter];
        int32_t& sample = m_samples[ch];
        switch (m_map.role[counter])
        {
        case 0:
            sample = static_cast<int32_t>(static_cast<int8_t>(b)) * 65536;
            break;
        case 1:
            sample = (sample & ~0xFF00) | (b << 8);
            break;
        case 2:
            sample = (sample & ~0xFF) | b;
            break;
        default:
            if (b != m_layout.marker(ch))
                ++markerErrors;
            break;
        }
        if (++counter == frameBytes)
        {
            counter = 0;
            m_markerErrors += markerErrors;
            markerErrors = 0;
            if (m_frameWhole)
            {
                ++m_frames;
                if (sink)
                    sink(std::span<const int32_t>(m_samples, m_layout.channels));
            }
            else
            {
                ++m_partialFrames;
            }
            m_frameWhole = true;
        }
    }
    m_counter = counter;
    m_markerErrors += markerErrors;
    // Some byte of the frame under way was seen unless the last byte ended a frame.
    m_frameTouched = counter != 0;
}

void VembaStreamReader::clearCounts()
{
    m_frames = 0;
    m_markerErrors = 0;
    m_partialFrames = 0;
}

VembaStreamWriter::VembaStreamWriter(const tVembaLayout& layout, FrameSource source)
    : m_layout(clampedLayout(layout)), m_map(m_layout), m_source(std::move(source))
{
    restart();
}

void VembaStreamWriter::restart()
{
    m_counter = m_layout.startCounter % m_layout.frameBytes();
    nextFrame();
}

void VembaStreamWriter::nextFrame()
{
    std::fill(std::begin(m_samples), std::end(m_samples), 0);
    if (m_source)
        m_source(std::span<int32_t>(m_samples, m_layout.channels));
}

void VembaStreamWriter::write(std::span<uint8_t> out)
{
    // The counter is kept in a local while the bytes are written (see VembaStreamReader::push).
    const uint32_t frameBytes = m_layout.frameBytes();
    uint32_t counter = m_counter;
    for (uint8_t& b : out)
    {
        const uint32_t ch = m_map.channel[counter];
        const uint32_t sample = static_cast<uint32_t>(m_samples[ch]);
        switch (m_map.role[counter])
        {
        case 0:
            b = static_cast<uint8_t>(sample >> 16);
            break;
        case 1:
            b = static_cast<uint8_t>(sample >> 8);
            break;
        case 2:
            b = static_cast<uint8_t>(sample);
            break;
        default:
            b = m_layout.marker(ch);
            break;
        }
        if (++counter == frameBytes)
        {
            counter = 0;
            nextFrame();
        }
    }
    m_counter = counter;
}

} // namespace QX::SIM
