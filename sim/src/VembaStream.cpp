#include "sim/VembaStream.h"

#include <algorithm>
#include <cstring>

namespace QX::SIM
{

struct tVembaFrameCodec
{
    // The samples of count whole frames one after another, and their wrong markers.
    uint32_t (*decode)(const uint8_t* frames, size_t count, int32_t* samples, uint8_t markerXor);
    // Wrong markers among the frame's bytes from to to, of which bytes holds the first.
    uint32_t (*wrongMarkers)(const uint8_t* bytes, uint32_t from, uint32_t to, uint8_t markerXor);
    // count frames one after another.
    void (*encode)(const int32_t* samples, size_t count, uint8_t* frames, uint8_t markerXor);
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
// 4 Pairs h + i plus Pairs times the row. The counts are fixed per layout, so the loops unroll
// (asked for, as they run inside the loop over a packet's frames).
template <uint32_t Pairs>
uint32_t decodeFrame(const uint8_t* frame, int32_t* samples, uint8_t markerXor)
{
    uint32_t errors = 0;
#pragma GCC unroll 2
    for (uint32_t half = 0; half < 2; ++half)
    {
#pragma GCC unroll 4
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
#pragma GCC unroll 2
    for (uint32_t half = 0; half < 2; ++half)
    {
#pragma GCC unroll 4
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

// Whole frames in one call: the loop over them runs where the frame's layout is known.
template <uint32_t Pairs>
uint32_t decodeFrames(const uint8_t* frames, size_t count, int32_t* samples, uint8_t markerXor)
{
    uint32_t errors = 0;
    for (size_t k = 0; k < count; ++k)
        errors += decodeFrame<Pairs>(frames + k * 8 * Pairs, samples + k * 2 * Pairs, markerXor);
    return errors;
}

template <uint32_t Pairs>
void encodeFrames(const int32_t* samples, size_t count, uint8_t* frames, uint8_t markerXor)
{
    for (size_t k = 0; k < count; ++k)
        encodeFrame<Pairs>(samples + k * 2 * Pairs, frames + k * 8 * Pairs, markerXor);
}

template <uint32_t Pairs>
constexpr tVembaFrameCodec kCodec{decodeFrames<Pairs>, wrongMarkers<Pairs>, encodeFrames<Pairs>};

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
}

void VembaStreamReader::push(std::span<const uint8_t> bytes, const FrameSink& sink)
{
    if (bytes.empty())
        return;
    // A frame the bytes hold whole is read where it lies; the pieces of one cut by the edges of
    // the pushes are gathered until its last byte comes. Markers are counted as their bytes
    // come. The frames go to the sink together at the end, so that it is called once a push.
    const uint32_t frameBytes = m_layout.frameBytes();
    const uint32_t channels = m_layout.channels;
    // At most the frame under way and one more per whole frame's worth of bytes end here.
    const size_t most = (bytes.size() / frameBytes + 1) * channels;
    if (m_decoded.size() < most)
        m_decoded.resize(most);
    int32_t* decoded = m_decoded.data();
    size_t ended = 0;
    const uint8_t* at = bytes.data();
    size_t left = bytes.size();
    while (left != 0)
    {
        const uint32_t counter = m_counter;
        if (counter == 0 && left >= frameBytes)
        {
            // Whole frames where they lie (seen from their first byte, as every frame that begins
            // at counter 0 is): their markers are counted as they are decoded.
            const size_t whole = left / frameBytes;
            m_markerErrors +=
                m_codec->decode(at, whole, decoded + ended * channels, m_layout.markerXor);
            ended += whole;
            at += whole * frameBytes;
            left -= whole * frameBytes;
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
        // The gathered frame is whole: its markers were counted as its pieces came. One whose
        // first bytes came before a restart is only counted.
        m_counter = 0;
        if (m_frameWhole)
        {
            m_codec->decode(m_frame, 1, decoded + ended * channels, m_layout.markerXor);
            ++ended;
        }
        else
        {
            ++m_partialFrames;
        }
        m_frameWhole = true;
    }
    // Some byte of the frame under way was seen unless the last byte ended a frame.
    m_frameTouched = m_counter != 0;
    m_frames += ended;
    if (ended != 0 && sink)
        sink(std::span<const int32_t>(decoded, ended * channels));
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
    m_codec->encode(nextFrames(1), 1, m_frame, m_layout.markerXor);
}

const int32_t* VembaStreamWriter::nextFrames(size_t count)
{
    const size_t samples = count * m_layout.channels;
    if (m_samples.size() < samples)
        m_samples.resize(samples);
    std::fill_n(m_samples.begin(), samples, 0);
    if (m_source)
        m_source(std::span<int32_t>(m_samples.data(), samples));
    return m_samples.data();
}

void VembaStreamWriter::write(std::span<uint8_t> out)
{
    if (out.empty())
        return;
    // The frame under way was encoded as it began: the rest of it goes out first.
    const uint32_t frameBytes = m_layout.frameBytes();
    uint8_t* at = out.data();
    size_t left = out.size();
    const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(frameBytes - m_counter, left));
    std::memcpy(at, m_frame + m_counter, piece);
    at += piece;
    left -= piece;
    m_counter += piece;
    if (m_counter != frameBytes)
        return;
    // Then the frames that fit whole, encoded where they go, and the one the write ends in,
    // begun even when none of its bytes goes out yet: the source is asked for all of them once.
    const size_t whole = left / frameBytes;
    const int32_t* samples = nextFrames(whole + 1);
    m_codec->encode(samples, whole, at, m_layout.markerXor);
    at += whole * frameBytes;
    m_codec->encode(samples + whole * m_layout.channels, 1, m_frame, m_layout.markerXor);
    m_counter = static_cast<uint32_t>(left % frameBytes);
    std::memcpy(at, m_frame, m_counter);
}

} // namespace QX::SIM
