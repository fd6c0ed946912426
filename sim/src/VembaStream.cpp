#include "sim/VembaStream.h"

#include <algorithm>
#include <cstddef>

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

template <uint32_t Pairs>
const uint8_t* VembaStreamReader::pushFrames(const uint8_t* at, const uint8_t* end,
                                             const FrameSink& sink)
{
    // A frame is two halves (even channels, then odd), each of four rows of Pairs bytes: high,
    // middle and low bytes, then markers. Read a frame at a time, the samples come out as the byte
    // loop builds them, and the counts stay up to date whenever a frame goes to the sink.
    constexpr uint32_t frameBytes = 8 * Pairs;
    while (end - at >= static_cast<std::ptrdiff_t>(frameBytes))
    {
        uint64_t markerErrors = 0;
        for (uint32_t half = 0; half < 2; ++half)
        {
            for (uint32_t i = 0; i < Pairs; ++i)
            {
                const uint8_t* p = at + half * 4 * Pairs + i;
                const uint32_t ch = 2 * i + half;
                m_samples[ch] = static_cast<int32_t>(static_cast<int8_t>(p[0])) * 65536 |
                                (p[Pairs] << 8) | p[2 * Pairs];
                markerErrors += p[3 * Pairs] != m_layout.marker(ch);
            }
        }
        at += frameBytes;
        m_markerErrors += markerErrors;
        endFrame(sink);
    }
    return at;
}

void VembaStreamReader::endFrame(const FrameSink& sink)
{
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
    const uint8_t* at = bytes.data();
    const uint8_t* const end = at + bytes.size();
    while (at != end)
    {
        // Whole frames from a frame's first byte on are read a frame at a time.
        if (counter == 0 && end - at >= static_cast<std::ptrdiff_t>(frameBytes))
        {
            switch (m_layout.pairs())
            {
            case 1:
                at = pushFrames<1>(at, end, sink);
                break;
            case 2:
                at = pushFrames<2>(at, end, sink);
                break;
            case 3:
                at = pushFrames<3>(at, end, sink);
                break;
            default:
                at = pushFrames<4>(at, end, sink);
                break;
            }
            continue;
        }
        const uint8_t b = *at++;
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
            endFrame(sink);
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

template <uint32_t Pairs> uint8_t* VembaStreamWriter::writeFrames(uint8_t* at, uint8_t* end)
{
    // The rows of a frame as the byte loop writes them (see VembaStreamReader::pushFrames).
    constexpr uint32_t frameBytes = 8 * Pairs;
    while (end - at >= static_cast<std::ptrdiff_t>(frameBytes))
    {
        for (uint32_t half = 0; half < 2; ++half)
        {
            for (uint32_t i = 0; i < Pairs; ++i)
            {
                uint8_t* p = at + half * 4 * Pairs + i;
                const uint32_t ch = 2 * i + half;
                const uint32_t sample = static_cast<uint32_t>(m_samples[ch]);
                p[0] = static_cast<uint8_t>(sample >> 16);
                p[Pairs] = static_cast<uint8_t>(sample >> 8);
                p[2 * Pairs] = static_cast<uint8_t>(sample);
                p[3 * Pairs] = m_layout.marker(ch);
            }
        }
        at += frameBytes;
        nextFrame();
    }
    return at;
}

void VembaStreamWriter::write(std::span<uint8_t> out)
{
    // The counter is kept in a local while the bytes are written (see VembaStreamReader::push).
    const uint32_t frameBytes = m_layout.frameBytes();
    uint32_t counter = m_counter;
    uint8_t* at = out.data();
    uint8_t* const end = at + out.size();
    while (at != end)
    {
        // Whole frames from a frame's first byte on are written a frame at a time.
        if (counter == 0 && end - at >= static_cast<std::ptrdiff_t>(frameBytes))
        {
            switch (m_layout.pairs())
            {
            case 1:
                at = writeFrames<1>(at, end);
                break;
            case 2:
                at = writeFrames<2>(at, end);
                break;
            case 3:
                at = writeFrames<3>(at, end);
                break;
            default:
                at = writeFrames<4>(at, end);
                break;
            }
            continue;
        }
        uint8_t& b = *at++;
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
