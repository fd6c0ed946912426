#pragma once
// The device's own reading and writing of its streaming format (format code 2): per frame, for
// c = channels / 2 channel pairs, 8c bytes in four rows of c bytes: high, middle and low bytes and
// a marker of the even channels, then the same four rows of the odd channels. A byte counter n
// runs over the stream and wraps at 8c; byte n has the role (n / c) mod 4 (0 high, 1 middle,
// 2 low, 3 marker) and belongs to channel 2 (n mod c) + n / 4c.
//
// The two directions differ in where a stream starts inside a frame and in the marker values:
// the host's output stream starts at n = 5c and marks channel ch with ch; the device's input stream
// starts at n = 3c and marks channel ch with ch XOR 1. Every packet carries whole frames' worth of
// bytes, so every packet starts at the same counter value and frames straddle packets.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace QX::SIM
{

struct tVembaLayout
{
    uint32_t channels = 4;
    uint32_t startCounter = 0; // counter value of a stream's first byte
    uint8_t markerXor = 0;     // marker of channel ch = ch XOR markerXor

    uint32_t pairs() const { return channels / 2; }
    uint32_t frameBytes() const { return 8 * pairs(); }
    uint32_t role(uint32_t n) const { return (n / pairs()) % 4; }
    uint32_t channel(uint32_t n) const { return 2 * (n % pairs()) + n / (4 * pairs()); }
    uint8_t marker(uint32_t channel) const { return static_cast<uint8_t>(channel ^ markerXor); }
};

// What the host sends to the device.
tVembaLayout hostToDeviceLayout(uint32_t channels);
// What the device sends to the host.
tVembaLayout deviceToHostLayout(uint32_t channels);

constexpr uint32_t kVembaMaxChannels = 8;

// How frames of one layout are read and written (VembaStream.cpp).
struct tVembaFrameCodec;

constexpr uint32_t kVembaMaxFrameBytes = 4 * kVembaMaxChannels;

// Decodes a stream into frames of sign-extended 24-bit samples.
class VembaStreamReader
{
public:
    // The whole frames a push ended, one after another, layout().channels samples each.
    using FrameSink = std::function<void(std::span<const int32_t> frames)>;

    explicit VembaStreamReader(const tVembaLayout& layout);

    // The next byte is the first of a stream; a frame begun before is dropped.
    void restart();
    // Hands the frames the bytes end to the sink in one call, once they are all counted.
    void push(std::span<const uint8_t> bytes, const FrameSink& sink);

    const tVembaLayout& layout() const { return m_layout; }
    uint64_t frames() const { return m_frames; }               // whole frames decoded
    uint64_t markerErrors() const { return m_markerErrors; }   // marker bytes of the wrong value
    uint64_t partialFrames() const { return m_partialFrames; } // frames seen only in part
    void clearCounts();

private:
    tVembaLayout m_layout;
    const tVembaFrameCodec* m_codec;
    uint32_t m_counter = 0;
    bool m_frameWhole = false;                 // the current frame was seen from its first byte
    bool m_frameTouched = false;               // some byte of the current frame was seen
    uint8_t m_frame[kVembaMaxFrameBytes] = {}; // the bytes of a frame cut by a push's edges
    std::vector<int32_t> m_decoded;            // the frames a push ends, kept from push to push
    uint64_t m_frames = 0;
    uint64_t m_markerErrors = 0;
    uint64_t m_partialFrames = 0;
};

// Encodes frames into a stream; asks its source for each frame as the frame begins, for all the
// frames that begin in one write at once.
class VembaStreamWriter
{
public:
    // Fills frames, one after another, layout().channels samples each, zero when asked.
    using FrameSource = std::function<void(std::span<int32_t> frames)>;

    VembaStreamWriter(const tVembaLayout& layout, FrameSource source);

    // The next byte is the first of a stream; the source is asked for the frame it lands in.
    void restart();
    void write(std::span<uint8_t> out);

    const tVembaLayout& layout() const { return m_layout; }

private:
    // Asks the source for the next count frames: their samples.
    const int32_t* nextFrames(size_t count);

    tVembaLayout m_layout;
    const tVembaFrameCodec* m_codec;
    FrameSource m_source;
    uint32_t m_counter = 0;
    std::vector<int32_t> m_samples; // the frames a write begins, kept from write to write
    uint8_t m_frame[kVembaMaxFrameBytes] = {}; // the frame under way
};

} // namespace QX::SIM
