#include "sim/VembaStream.h"

#include <algorithm>
#include <cstring>

namespace QX::SIM
{

struct tVembaFrameCodec
{
    // The samples of a whole frame, and its wrong markers.
    uint32_t (*decode)(const uint8_t* frame, int32_t* samples, uint8_t markerXor);
    // Wrong markers among the frame's bytes from to to, of which bytes holds the first.
    uint32_t (*wrongMarkers)(const uint8_t* bytes, uint32_t from, uint32_t to, uint8_t markerXor);
    void (*encode)(const int32_t* samples, uint8_t* frame, uint8_t markerXor);
};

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

// A frame of Pairs channel pairs is two halves (the even channels, then the odd), each of four
// rows of Pairs bytes: high, middle and low bytes, then markers. Channel 2i + h has its bytes at
// 4 Pairs h + i plus Pairs times the row. The counts are fixed per layout, so the loops unroll.
template <uint32_t Pairs>
uint32_t decodeFrame(const uint8_t* frame, int32_t* samples, uint8_t markerXor)
{
    uint32_t errors = 0;
    for (uint32_t half = 0; half < 2; ++half)
    {
        for (uint32_t i = 0; i < Pairs; ++i)
        {
            const uint8_t* p = frame + half * 4 * Pairs + i;
            const uint32_t ch = 2 * i + half;
            samples[ch] = static_cast<int32_t>(static_cast<int8_t>(p[0])) * 65536 |
                          (p[Pairs] << 8) | p[2 * Pairs];
            errors += p[3 * Pairs] != static_cast<uint8_t>(ch ^ markerXor);
        }
    }
    return errors;
}

// The wrong markers among a frame's bytes from to to (bytes[0] is the frame's byte from).
template <uint32_t Pairs>
uint32_t wrongMarkers(const uint8_t* bytes, uint32_t from, uint32_t to, uint8_t markerXor)
{
    uint32_t errors = 0;
    for (uint32_t half = 0; half < 2; ++half)
    {
        for (uint32_t i = 0; i < Pairs; ++i)
        {
            const uint32_t at = half * 4 * Pairs + 3 * Pairs + i;
            const uint8_t marker = static_cast<uint8_t>((2 * i + half) ^ markerXor);
            if (at >= from && at < to && bytes[at - from] != marker)
                ++errors;
        }
    }
    return errors;
}

template <uint32_t Pairs>
void encodeFrame(const int32_t* samples, uint8_t* frame, uint8_t markerXor)
{
    for (uint32_t half = 0; half < 2; ++half)
    {
        for (uint32_t i = 0; i < Pairs; ++i)
        {
            uint8_t* p = frame + half * 4 * Pairs + i;
            const uint32_t ch = 2 * i + half;
            const uint32_t sample = static_cast<uint32_t>(samples[ch]);
            p[0] = static_cast<uint8_t>(sample >> 16);
            p[Pairs] = static_cast<uint8_t>(sample >> 8);
            p[2 * Pairs] = static_cast<uint8_t>(sample);
            p[3 * Pairs] = static_cast<uint8_t>(ch ^ markerXor);
        }
    }
}

template <uint32_t Pairs>
constexpr tVembaFrameCodec kCodec{decodeFrame<Pairs>, wrongMarkers<Pairs>, encodeFrame<Pairs>};

const tVembaFrameCodec* codecFor(const tVembaLayout& layout)
{
    switch (layout.pairs())
    {
    case 1:
        return &kCodec<1>;
    case 2:
        return &kCodec<2>;
    case 3:
        return &kCodec<3>;
    default:
        return &kCodec<4>;
    }
}
} // namespace

VembaStreamReader::VembaStreamReader(const tVembaLayout& layout)
    : m_layout(clampedLayout(layout)), m_codec(codecFor(m_layout))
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
    // A frame the bytes hold whole is read where it lies; the pieces of one cut by the edges of
    // the pushes are gathered until its last byte comes. Markers are counted as their bytes
    // come, so the counts are up to date after every push and whenever a frame goes to the sink.
    const uint32_t frameBytes = m_layout.frameBytes();
    const uint8_t* at = bytes.data();
    size_t left = bytes.size();
    while (left != 0)
    {
        const uint32_t counter = m_counter;
        if (counter == 0 && left >= frameBytes)
        {
            // A whole frame where it lies: its markers are counted as it is decoded.
            const uint32_t errors = m_codec->decode(at, m_samples, m_layout.markerXor);
            m_markerErrors += errors;
            at += frameBytes;
            left -= frameBytes;
            endFrame(sink);
            continue;
        }
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(frameBytes - counter, left));
        m_markerErrors += m_codec->wrongMarkers(at, counter, counter + piece, m_layout.markerXor);
        std::memcpy(m_frame + counter, at, piece);
        at += piece;
        left -= piece;
        m_counter = counter + piece;
        if (m_counter != frameBytes)
            break;
        // The gathered frame is whole: its markers were counted as its pieces came.
        m_counter = 0;
        if (m_frameWhole)
            m_codec->decode(m_frame, m_samples, m_layout.markerXor);
        endFrame(sink);
    }
    // Some byte of the frame under way was seen unless the last byte ended a frame.
    m_frameTouched = m_counter != 0;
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

void VembaStreamReader::clearCounts()
{
    m_frames = 0;
    m_markerErrors = 0;
    m_partialFrames = 0;
}

VembaStreamWriter::VembaStreamWriter(const tVembaLayout& layout, FrameSource source)
    : m_layout(clampedLayout(layout)), m_codec(codecFor(m_layout)), m_source(std::move(source))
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
    m_codec->encode(m_samples, m_frame, m_layout.markerXor);
}

void VembaStreamWriter::write(std::span<uint8_t> out)
{
    // The frame under way is encoded as it begins; its bytes go out a piece at a time, the rest
    // of it or all of it.
    const uint32_t frameBytes = m_layout.frameBytes();
    uint8_t* at = out.data();
    size_t left = out.size();
    while (left != 0)
    {
        const uint32_t counter = m_counter;
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(frameBytes - counter, left));
        std::memcpy(at, m_frame + counter, piece);
        at += piece;
        left -= piece;
        m_counter = counter + piece;
        if (m_counter == frameBytes)
        {
            m_counter = 0;
            nextFrame();
        }
    }
}

} // namespace QX::SIM
