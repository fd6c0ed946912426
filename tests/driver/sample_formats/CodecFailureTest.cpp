// How the codecs fail: rings that run full or dry (also in the middle of a request), wrong
// markers, channel counts and requests they cannot work with. A failed call keeps what it did
// before the failure and never corrupts the ring.
#include "CodecTestSupport.h"

using namespace fmtmodel;
using namespace USBAudioFormat;

namespace
{

constexpr uint32_t CHANNELS = 4;

class CodecFailure : public CodecTest
{
};

uint32_t frameBytesOf(uint32_t format, uint32_t channels = CHANNELS)
{
    return uint32_t(frameLayout(format, channels).size());
}

// The device sends more frames than the ring has room for: the frames that fit are kept, the
// unread ones are never overwritten, and the call fails with the overrun message.
TEST_F(CodecFailure, DecoderStopsWhenTheRingFillsUpMidRequest)
{
    for (uint32_t format : ALL_FORMATS)
    {
        SCOPED_TRACE(formatName(format));
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(CHANNELS, 5)); // holds 4 frames
        const Frame unread = {11, -22, 33, -44};
        pushFrames(ring, {unread});

        const uint32_t frameBytes = frameBytesOf(format);
        const std::vector<uint32_t> lengths = {3 * frameBytes, 3 * frameBytes};
        const auto frames = makeFrames(8, CHANNELS, scrambledSample);
        Request request = Request::withPackets(lengths);
        request.setPacketBytes(deviceStream(format, CHANNELS, frames, lengths, 0));

        EXPECT_FALSE(decodeWith(format, CHANNELS, request.view(), ring));
        const auto got = readableFrames(ring);
        ASSERT_EQ(got.size(), 4u) << "the frames that fit are kept";
        EXPECT_EQ(got[0], unread);
        for (uint32_t f = continuousCounter(format) ? 2 : 1; f < got.size(); ++f)
        {
            EXPECT_EQ(got[f], frames[f - 1]);
        }
        EXPECT_EQ(takeMessages(),
                  std::vector<std::string>{codecName("decode", format) +
                                           ": sample buffer overrun! (frame 4711)\n"});
    }
}

TEST_F(CodecFailure, DecoderRefusesAFullRing)
{
    for (uint32_t format : ALL_FORMATS)
    {
        SCOPED_TRACE(formatName(format));
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(CHANNELS, 3));
        const auto held = makeFrames(2, CHANNELS, taggedSample);
        pushFrames(ring, held);
        Request request = Request::withPackets({2 * frameBytesOf(format)});
        request.setPacketBytes(deviceStream(format, CHANNELS, makeFrames(3, CHANNELS, taggedSample),
                                            {2 * frameBytesOf(format)}, 0));

        EXPECT_FALSE(decodeWith(format, CHANNELS, request.view(), ring));
        EXPECT_EQ(readableFrames(ring), held);
        EXPECT_EQ(takeMessages(),
                  std::vector<std::string>{codecName("decode", format) +
                                           ": sample buffer overrun! (frame 4711)\n"});
    }
}

// Encoding Vemba2 for four channels from a ring holding only frame 0: frame 0 goes out, and the
// request fails at byte 6, where frame 1 would begin; the rest of the request is not touched.
TEST_F(CodecFailure, Vemba2UnderrunAtTheNextFrame)
{
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(CHANNELS, 8));
    pushFrames(ring, makeFrames(1, CHANNELS, taggedSample));
    Request request = Request::withPackets({16}, 0xEE);

    EXPECT_FALSE(encodeVemba2(CHANNELS, request.view(), ring));
    EXPECT_EQ(hex(request.buffer), hex({0x41, 0x43, 0x01, 0x03, 0x01, 0x03, 0xEE, 0xEE, 0xEE, 0xEE,
                                        0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(takeMessages(),
              std::vector<std::string>{
                  "USBAudioFormat::encodeVemba2: output buffer underrun! (frame 4711)\n"});
}

TEST_F(CodecFailure, EncoderRunsDryMidRequest)
{
    for (uint32_t format : ALL_FORMATS)
    {
        SCOPED_TRACE(formatName(format));
        const uint32_t frameBytes = frameBytesOf(format);
        const std::vector<uint32_t> lengths = {2 * frameBytes, 3 * frameBytes};
        const auto frames = makeFrames(8, CHANNELS, scrambledSample);
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(CHANNELS, 16));
        pushFrames(ring, {frames.begin(), frames.begin() + 3});
        Request request = Request::withPackets(lengths, 0xEE);

        EXPECT_FALSE(encodeWith(format, CHANNELS, request.view(), ring));
        // Everything up to the first byte of the frame the ring did not have went out.
        const auto full = encodedStream(format, CHANNELS, frames, lengths, nullptr);
        const uint32_t start = encodeStart(format, CHANNELS);
        const uint32_t sent = 3 * frameBytes - start;
        for (uint32_t i = 0; i < full.size(); ++i)
        {
            ASSERT_EQ(request.buffer[i], i < sent ? full[i] : 0xEE) << "byte " << i;
        }
        EXPECT_TRUE(ring.isEmpty()) << "the read position stops at the write position";
        EXPECT_EQ(takeMessages(),
                  std::vector<std::string>{codecName("encode", format) +
                                           ": output buffer underrun! (frame 4711)\n"});
    }
}

// A request that finds the ring empty (after an underrun or a run of silence) must not finish a
// frame that is not there: the read position would pass the write position and the ring would
// seem full of stale frames.
TEST_F(CodecFailure, EncoderRefusesAnEmptyRingAtRequestStart)
{
    for (uint32_t format : ALL_FORMATS)
    {
        SCOPED_TRACE(formatName(format));
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(CHANNELS, 8));
        placeEmpty(ring, 5);
        Request request = Request::withPackets({2 * frameBytesOf(format)}, 0xEE);

        EXPECT_FALSE(encodeWith(format, CHANNELS, request.view(), ring));
        EXPECT_EQ(ring.readPosition(), 5u);
        EXPECT_EQ(ring.writePosition(), 5u);
        EXPECT_EQ(request.buffer, std::vector<uint8_t>(request.buffer.size(), 0xEE));
        EXPECT_EQ(takeMessages(),
                  std::vector<std::string>{codecName("encode", format) +
                                           ": output buffer underrun! (frame 4711)\n"});
    }
}

TEST_F(CodecFailure, EmptyRequestsLeaveTheRingAlone)
{
    for (uint32_t format : ALL_FORMATS)
    {
        SCOPED_TRACE(formatName(format));
        AudioBuffer empty;
        ASSERT_TRUE(empty.init(CHANNELS, 4));
        AudioBuffer full;
        ASSERT_TRUE(full.init(CHANNELS, 4));
        pushFrames(full, makeFrames(3, CHANNELS, taggedSample));

        // Packets are described, but the transfer length says nothing was carried.
        Request request = Request::withPackets({32, 32}, 0xEE);
        request.transferLength = 0;
        EXPECT_TRUE(encodeWith(format, CHANNELS, request.view(), empty));
        EXPECT_TRUE(decodeWith(format, CHANNELS, request.view(), full));
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_EQ(full.fillLevel(), 3u);
        EXPECT_EQ(request.buffer, std::vector<uint8_t>(64, 0xEE));
        EXPECT_TRUE(takeMessages().empty());
    }
}

struct MarkerCase
{
    uint32_t format;
    uint32_t badByte;    // index in the request of the marker that is wrong
    uint32_t framesKept; // frames completed before it
};

// Wrong markers stop decoding without a message; completed frames stay.
TEST_F(CodecFailure, WrongMarkerStopsDecoding)
{
    const MarkerCase cases[] = {
        {FORMAT_VEMBA2, 0, 0},       // marker of channel 0 of the frame the request finishes
        {FORMAT_VEMBA2, 9, 0},       // marker of channel 3 completing frame 0
        {FORMAT_VEMBA2, 16, 1},      // channel 0 of frame 1, a frame whole in one packet
        {FORMAT_VEMBA2, 25, 1},      // channel 3 of frame 1
        {FORMAT_VEMBA2, 33, 2},      // channel 2 of frame 2, split between packets
        {FORMAT_VEMBA3, 3, 0},       // channel 0 of frame 0
        {FORMAT_VEMBA3, 32 + 15, 2}, // channel 3 of frame 2
    };
    for (const MarkerCase& c : cases)
    {
        SCOPED_TRACE(std::string(formatName(c.format)) + " byte " + std::to_string(c.badByte));
        const std::vector<uint32_t> lengths = {32, 32};
        const auto frames = makeFrames(6, CHANNELS, scrambledSample);
        Request request = Request::withPackets(lengths);
        request.setPacketBytes(deviceStream(c.format, CHANNELS, frames, lengths, 0));
        request.buffer[c.badByte] ^= 0x10;
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(CHANNELS, 16));

        EXPECT_FALSE(decodeWith(c.format, CHANNELS, request.view(), ring));
        EXPECT_EQ(ring.fillLevel(), c.framesKept);
        EXPECT_TRUE(takeMessages().empty());
    }
}

struct ChannelCase
{
    uint32_t format;
    uint32_t channels;
    uint32_t ringChannels;
};

// No channel pair (Vemba0, Vemba2), no channel at all, or more channels than the ring has: the
// codec refuses without touching ring or request.
TEST_F(CodecFailure, ChannelCountsThatCannotWorkAreRefused)
{
    const ChannelCase cases[] = {
        {FORMAT_VEMBA0, 0, 4},         {FORMAT_VEMBA0, 1, 4},           {FORMAT_VEMBA2, 0, 4},
        {FORMAT_VEMBA2, 1, 4},         {FORMAT_VEMBA3, 0, 4},           {FORMAT_PCM24, 0, 4},
        {FORMAT_PCM24_PACKED, 0, 4},   {FORMAT_VEMBA2, 6, 4},           {FORMAT_VEMBA3, 5, 4},
        {FORMAT_PCM24_PACKED, 17, 16}, {FORMAT_VEMBA0, 0xFFFFFFFF, 16},
    };
    for (const ChannelCase& c : cases)
    {
        SCOPED_TRACE(std::string(formatName(c.format)) + " x" + std::to_string(c.channels));
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(c.ringChannels, 8));
        pushFrames(ring, makeFrames(3, c.ringChannels, taggedSample));
        const auto before = readableFrames(ring);
        Request request = Request::withPackets({48, 48}, 0xEE);

        EXPECT_FALSE(encodeWith(c.format, c.channels, request.view(), ring));
        EXPECT_FALSE(decodeWith(c.format, c.channels, request.view(), ring));
        EXPECT_EQ(readableFrames(ring), before);
        EXPECT_EQ(request.buffer, std::vector<uint8_t>(96, 0xEE));
    }
}

TEST_F(CodecFailure, UninitialisedRingIsRefused)
{
    for (uint32_t format : ALL_FORMATS)
    {
        SCOPED_TRACE(formatName(format));
        AudioBuffer ring;
        Request request = Request::withPackets({48}, 0xEE);
        EXPECT_FALSE(encodeWith(format, CHANNELS, request.view(), ring));
        EXPECT_FALSE(decodeWith(format, CHANNELS, request.view(), ring));
    }
}

// A packet reaching past the buffer is refused before anything is read or written; a packet the
// decoder skips for its status is never read, wherever it points.
TEST_F(CodecFailure, PacketsOutsideTheBufferAreRefused)
{
    for (uint32_t format : ALL_FORMATS)
    {
        SCOPED_TRACE(formatName(format));
        const uint32_t frameBytes = frameBytesOf(format);
        const auto frames = makeFrames(8, CHANNELS, taggedSample);

        AudioBuffer out;
        ASSERT_TRUE(out.init(CHANNELS, 16));
        pushFrames(out, frames);
        Request request = Request::withPackets({frameBytes, frameBytes}, 0xEE);
        request.packets[1].offset = 0xFFFFFFF0u; // offset + length wraps 32 bits
        EXPECT_FALSE(encodeWith(format, CHANNELS, request.view(), out));
        EXPECT_EQ(out.fillLevel(), 8u);
        EXPECT_EQ(request.buffer, std::vector<uint8_t>(2 * frameBytes, 0xEE));

        AudioBuffer in;
        ASSERT_TRUE(in.init(CHANNELS, 16));
        Request received = Request::withPackets({2 * frameBytes, frameBytes});
        received.packets[1].length = 2 * frameBytes;
        EXPECT_FALSE(decodeWith(format, CHANNELS, received.view(), in));
        EXPECT_TRUE(in.isEmpty());

        received.packets[1].status = -1;
        received.setPacketBytes(deviceStream(format, CHANNELS, frames, {2 * frameBytes}, 0));
        EXPECT_TRUE(decodeWith(format, CHANNELS, received.view(), in));
        EXPECT_EQ(in.fillLevel(), framesDecoded(format, CHANNELS, {2 * frameBytes}));
    }
}

TEST_F(CodecFailure, SelectionByFormatCode)
{
    struct Case
    {
        uint32_t format;
        uint32_t bytesPerSample;
        bool known;
    };
    const Case cases[] = {{0x00, 3, true},  {0x02, 4, true},  {0x03, 4, true},
                          {0x81, 4, true},  {0x82, 3, true},  {0x01, 4, false},
                          {0x04, 4, false}, {0x80, 4, false}, {0x83, 4, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(bytesPerSample(c.format), c.bytesPerSample);
        EXPECT_EQ(isKnownFormat(c.format), c.known);

        AudioBuffer ring;
        ASSERT_TRUE(ring.init(CHANNELS, 16));
        const auto frames = makeFrames(6, CHANNELS, taggedSample);
        pushFrames(ring, frames);
        Request byCode = Request::withPackets({32, 32});
        EXPECT_EQ(encode(c.format, CHANNELS, byCode.view(), ring), c.known);
        if (c.known)
        {
            EXPECT_EQ(hex(byCode.buffer),
                      hex(encodedStream(c.format, CHANNELS, frames, {32, 32}, nullptr)));
            Request received = Request::withPackets({32, 32});
            received.setPacketBytes(deviceStream(c.format, CHANNELS, frames, {32, 32}, 0));
            AudioBuffer in;
            ASSERT_TRUE(in.init(CHANNELS, 16));
            EXPECT_TRUE(decode(c.format, CHANNELS, received.view(), in));
            EXPECT_EQ(in.fillLevel(), framesDecoded(c.format, CHANNELS, {32, 32}));
        }
        else
        {
            EXPECT_EQ(ring.fillLevel(), 6u);
            EXPECT_FALSE(decode(c.format, CHANNELS, byCode.view(), ring));
        }
    }
}

} // namespace
