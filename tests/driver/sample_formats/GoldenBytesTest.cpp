// Byte-exact encoding and decoding of every format: literal tables for the device's four channels,
// and the format model for other channel counts, packet layouts and rings that wrap; on every
// instruction-set path of the kernels.
#include "CodecTestSupport.h"
#include "KernelPathParam.h"

#include <optional>

using namespace fmtmodel;
using namespace USBAudioFormat;

namespace
{

constexpr uint32_t CHANNELS = 4;

// Samples of frame f, channel ch: high 0x80 + 0x10 f + ch, middle 0x40 + 0x10 f + ch, low
// 0x10 f + ch, so 0x91 below is the high byte of frame 1, channel 1.
struct GoldenRow
{
    uint32_t format;
    std::vector<uint32_t> packets;
    std::vector<uint8_t> bytes;
    uint32_t frames;            // frames encoded (consumed) or decoded (completed)
    std::vector<uint32_t> seen; // channels of frame 0 whose bytes all lie in the request
};

// Driver to device, from a ring holding frames 0, 1 and 2.
const GoldenRow ENCODED[] = {
    {FORMAT_VEMBA0,
     {12, 12},
     {0x41, 0x43, 0x01, 0x03, 0x90, 0x92, 0x50, 0x52, 0x10, 0x12, 0x91, 0x93,
      0x51, 0x53, 0x11, 0x13, 0xA0, 0xA2, 0x60, 0x62, 0x20, 0x22, 0xA1, 0xA3},
     2,
     {}},
    {FORMAT_VEMBA2,
     {16, 16},
     {0x41, 0x43, 0x01, 0x03, 0x01, 0x03, 0x90, 0x92, 0x50, 0x52, 0x10,
      0x12, 0x00, 0x02, 0x91, 0x93, 0x51, 0x53, 0x11, 0x13, 0x01, 0x03,
      0xA0, 0xA2, 0x60, 0x62, 0x20, 0x22, 0x00, 0x02, 0xA1, 0xA3},
     2,
     {}},
    {FORMAT_VEMBA3,
     {16, 16},
     {0x80, 0x40, 0x00, 0x00, 0x81, 0x41, 0x01, 0x01, 0x82, 0x42, 0x02,
      0x02, 0x83, 0x43, 0x03, 0x03, 0x90, 0x50, 0x10, 0x00, 0x91, 0x51,
      0x11, 0x01, 0x92, 0x52, 0x12, 0x02, 0x93, 0x53, 0x13, 0x03},
     2,
     {}},
    {FORMAT_PCM24,
     {16, 16},
     {0x00, 0x00, 0x40, 0x80, 0x00, 0x01, 0x41, 0x81, 0x00, 0x02, 0x42,
      0x82, 0x00, 0x03, 0x43, 0x83, 0x00, 0x10, 0x50, 0x90, 0x00, 0x11,
      0x51, 0x91, 0x00, 0x12, 0x52, 0x92, 0x00, 0x13, 0x53, 0x93},
     2,
     {}},
    {FORMAT_PCM24_PACKED,
     {12, 12},
     {0x00, 0x40, 0x80, 0x01, 0x41, 0x81, 0x02, 0x42, 0x82, 0x03, 0x43, 0x83,
      0x10, 0x50, 0x90, 0x11, 0x51, 0x91, 0x12, 0x52, 0x92, 0x13, 0x53, 0x93},
     2,
     {}},
};

// Device to driver. The channel-pair formats begin inside frame 0, whose even channels started
// in an earlier request; PCM24's zero byte is sent as 0xEE to show that it is ignored.
const GoldenRow DECODED[] = {
    {FORMAT_VEMBA0,
     {12, 12},
     {0x00, 0x02, 0x81, 0x83, 0x41, 0x43, 0x01, 0x03, 0x90, 0x92, 0x50, 0x52,
      0x10, 0x12, 0x91, 0x93, 0x51, 0x53, 0x11, 0x13, 0xA0, 0xA2, 0x60, 0x62},
     2,
     {1, 3}},
    {FORMAT_VEMBA2,
     {16, 16},
     {0x01, 0x03, 0x81, 0x83, 0x41, 0x43, 0x01, 0x03, 0x00, 0x02, 0x90,
      0x92, 0x50, 0x52, 0x10, 0x12, 0x01, 0x03, 0x91, 0x93, 0x51, 0x53,
      0x11, 0x13, 0x00, 0x02, 0xA0, 0xA2, 0x60, 0x62, 0x20, 0x22},
     2,
     {1, 3}},
    {FORMAT_VEMBA3,
     {16, 16},
     {0x80, 0x40, 0x00, 0x00, 0x81, 0x41, 0x01, 0x01, 0x82, 0x42, 0x02,
      0x02, 0x83, 0x43, 0x03, 0x03, 0x90, 0x50, 0x10, 0x00, 0x91, 0x51,
      0x11, 0x01, 0x92, 0x52, 0x12, 0x02, 0x93, 0x53, 0x13, 0x03},
     2,
     {0, 1, 2, 3}},
    {FORMAT_PCM24,
     {16, 16},
     {0xEE, 0x00, 0x40, 0x80, 0xEE, 0x01, 0x41, 0x81, 0xEE, 0x02, 0x42,
      0x82, 0xEE, 0x03, 0x43, 0x83, 0xEE, 0x10, 0x50, 0x90, 0xEE, 0x11,
      0x51, 0x91, 0xEE, 0x12, 0x52, 0x92, 0xEE, 0x13, 0x53, 0x93},
     2,
     {0, 1, 2, 3}},
    {FORMAT_PCM24_PACKED,
     {12, 12},
     {0x00, 0x40, 0x80, 0x01, 0x41, 0x81, 0x02, 0x42, 0x82, 0x03, 0x43, 0x83,
      0x10, 0x50, 0x90, 0x11, 0x51, 0x91, 0x12, 0x52, 0x92, 0x13, 0x53, 0x93},
     2,
     {0, 1, 2, 3}},
};

class GoldenBytes : public CodecTest, public ::testing::WithParamInterface<KernelPaths::ePath>
{
protected:
    void SetUp() override
    {
        CodecTest::SetUp();
        QX_PIN_KERNEL_PATH(GetParam());
    }

    std::optional<qxtest::PinnedKernelPath> m_pinnedPath;
};

TEST_P(GoldenBytes, EncodesTheFourChannelTables)
{
    for (const GoldenRow& row : ENCODED)
    {
        SCOPED_TRACE(formatName(row.format));
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(CHANNELS, 16));
        const auto frames = makeFrames(3, CHANNELS, taggedSample);
        pushFrames(ring, frames);
        Request request = Request::withPackets(row.packets);

        ASSERT_TRUE(encodeWith(row.format, CHANNELS, request.view(), ring));
        EXPECT_EQ(hex(request.buffer), hex(row.bytes));
        const auto left = readableFrames(ring);
        ASSERT_EQ(left.size(), 3 - row.frames);
        EXPECT_EQ(left.front(), frames[row.frames]);
        EXPECT_TRUE(takeMessages().empty());
    }
}

TEST_P(GoldenBytes, DecodesTheFourChannelTables)
{
    for (const GoldenRow& row : DECODED)
    {
        SCOPED_TRACE(formatName(row.format));
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(CHANNELS, 16));
        Request request = Request::withPackets(row.packets);
        request.setPacketBytes(row.bytes);
        const auto expected = makeFrames(3, CHANNELS, taggedSample);

        ASSERT_TRUE(decodeWith(row.format, CHANNELS, request.view(), ring));
        const auto got = readableFrames(ring);
        ASSERT_EQ(got.size(), row.frames);
        for (uint32_t ch : row.seen)
        {
            EXPECT_EQ(got[0][ch], expected[0][ch]) << "frame 0 channel " << ch;
        }
        for (uint32_t f = 1; f < row.frames; ++f)
        {
            EXPECT_EQ(got[f], expected[f]) << "frame " << f;
        }
        EXPECT_LT(got[1][0], 0) << "a high byte of 0x80 or more makes a negative sample";
        EXPECT_TRUE(takeMessages().empty());
    }
}

// A frame begun at the end of one request is finished at the start of the next.
TEST_P(GoldenBytes, Vemba2FrameSpansTwoOutRequests)
{
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(CHANNELS, 8));
    const auto frames = makeFrames(3, CHANNELS, taggedSample);
    pushFrames(ring, frames);

    Request first = Request::withPackets({16});
    ASSERT_TRUE(encodeVemba2(CHANNELS, first.view(), ring));
    // frame 0: middle and low bytes of channels 1 and 3, markers 1 and 3; frame 1: channels 0
    // and 2, then the high bytes of channels 1 and 3
    EXPECT_EQ(hex(first.buffer), hex({0x41, 0x43, 0x01, 0x03, 0x01, 0x03, 0x90, 0x92, 0x50, 0x52,
                                      0x10, 0x12, 0x00, 0x02, 0x91, 0x93}));
    ASSERT_EQ(ring.fillLevel(), 2u) << "frame 1 stays in the ring until it is finished";

    Request second = Request::withPackets({16});
    ASSERT_TRUE(encodeVemba2(CHANNELS, second.view(), ring));
    EXPECT_EQ(hex(second.buffer), hex({0x51, 0x53, 0x11, 0x13, 0x01, 0x03, 0xA0, 0xA2, 0x60, 0x62,
                                       0x20, 0x22, 0x00, 0x02, 0xA1, 0xA3}));
    ASSERT_EQ(ring.fillLevel(), 1u);
    EXPECT_EQ(readableFrames(ring).front(), frames[2]);
}

TEST_P(GoldenBytes, Vemba2FrameSpansTwoInRequests)
{
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(CHANNELS, 8));
    const auto expected = makeFrames(2, CHANNELS, taggedSample);

    // Markers of channels 0 and 2 (1, 3), frame 0's channels 1 and 3 with their markers (0, 2),
    // then the high, middle and low bytes of frame 1's channels 0 and 2.
    Request first = Request::withPackets({16});
    first.setPacketBytes({0x01, 0x03, 0x81, 0x83, 0x41, 0x43, 0x01, 0x03, 0x00, 0x02, 0x90, 0x92,
                          0x50, 0x52, 0x10, 0x12});
    ASSERT_TRUE(decodeVemba2(CHANNELS, first.view(), ring));
    ASSERT_EQ(ring.fillLevel(), 1u) << "the frame begun at the end is not complete yet";

    Request second = Request::withPackets({16});
    second.setPacketBytes({0x01, 0x03, 0x91, 0x93, 0x51, 0x53, 0x11, 0x13, 0x00, 0x02, 0xA0, 0xA2,
                           0x60, 0x62, 0x20, 0x22});
    ASSERT_TRUE(decodeVemba2(CHANNELS, second.view(), ring));
    const auto got = readableFrames(ring);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], expected[1]) << "channels 0 and 2 came with the first request";
}

// Both channel-pair formats, in both directions, at several channel counts: two requests whose
// concatenation is one continuous stream, the frame between them split.
TEST_P(GoldenBytes, PairFormatsCarryFramesAcrossRequests)
{
    for (uint32_t format : {FORMAT_VEMBA0, FORMAT_VEMBA2})
    {
        for (uint32_t channels : {2u, 4u, 6u})
        {
            SCOPED_TRACE(std::string(formatName(format)) + " x" + std::to_string(channels));
            const uint32_t frameBytes = uint32_t(frameLayout(format, channels).size());
            const std::vector<uint32_t> one = {2 * frameBytes};
            const std::vector<uint32_t> both = {2 * frameBytes, 2 * frameBytes};
            const auto frames = makeFrames(6, channels, scrambledSample);

            AudioBuffer out;
            ASSERT_TRUE(out.init(channels, 16));
            pushFrames(out, frames);
            Request a = Request::withPackets(one);
            Request b = Request::withPackets(one);
            ASSERT_TRUE(encodeWith(format, channels, a.view(), out));
            ASSERT_TRUE(encodeWith(format, channels, b.view(), out));
            std::vector<uint8_t> sent = a.buffer;
            sent.insert(sent.end(), b.buffer.begin(), b.buffer.end());
            uint32_t consumed = 0;
            EXPECT_EQ(hex(sent), hex(encodedStream(format, channels, frames, both, &consumed)));
            EXPECT_EQ(out.fillLevel(), 6 - consumed);

            AudioBuffer in;
            ASSERT_TRUE(in.init(channels, 16));
            const auto stream = deviceStream(format, channels, frames, both, 0);
            Request c = Request::withPackets(one);
            Request d = Request::withPackets(one);
            c.setPacketBytes({stream.begin(), stream.begin() + one[0]});
            d.setPacketBytes({stream.begin() + one[0], stream.end()});
            ASSERT_TRUE(decodeWith(format, channels, c.view(), in));
            ASSERT_TRUE(decodeWith(format, channels, d.view(), in));
            const auto got = readableFrames(in);
            ASSERT_EQ(got.size(), framesDecoded(format, channels, both));
            for (uint32_t f = 1; f < got.size(); ++f)
            {
                EXPECT_EQ(got[f], frames[f]) << "frame " << f;
            }
        }
    }
}

struct LayoutCase
{
    const char* name;
    // packet lengths in frames and extra bytes: length = frames x frame size + bytes
    std::vector<std::pair<uint32_t, uint32_t>> packets;
    uint32_t startPosition; // ring positions before the call (the arrays wrap near 24)
    uint32_t gap = 0;       // bytes between packets in the buffer
};

const LayoutCase LAYOUTS[] = {
    {"one packet", {{5, 0}}, 0},
    {"even packets", {{5, 0}, {5, 0}, {5, 0}, {5, 0}}, 3},
    {"uneven frames per packet", {{6, 0}, {6, 0}, {0, 0}, {7, 0}, {1, 0}}, 0},
    {"wrapping ring", {{3, 0}, {4, 0}, {5, 0}}, 20},
    {"packets cut inside frames", {{0, 5}, {2, 3}, {0, 0}, {1, 7}, {3, 1}}, 21},
    {"gaps between packets", {{2, 0}, {1, 3}, {0, 9}, {3, 0}}, 22, 5},
};

std::vector<uint32_t> packetLengths(const LayoutCase& layout, uint32_t frameBytes)
{
    std::vector<uint32_t> lengths;
    for (auto [frames, bytes] : layout.packets)
    {
        lengths.push_back(frames * frameBytes + bytes);
    }
    return lengths;
}

// Every format at every channel-pair count up to the ring's sixteen channels, against the model.
TEST_P(GoldenBytes, EncodingFollowsTheFormatTables)
{
    for (uint32_t format : ALL_FORMATS)
    {
        for (uint32_t channels : {2u, 4u, 6u, 10u, 16u})
        {
            for (const LayoutCase& layout : LAYOUTS)
            {
                SCOPED_TRACE(std::string(formatName(format)) + " x" + std::to_string(channels) +
                             ", " + layout.name);
                const uint32_t frameBytes = uint32_t(frameLayout(format, channels).size());
                const auto lengths = packetLengths(layout, frameBytes);
                // Bits 24-31 of the ring's words are not part of the sample.
                auto frames = makeFrames(24, channels, scrambledSample);
                auto stored = frames;
                for (auto& frame : stored)
                {
                    for (auto& sample : frame)
                    {
                        sample = int32_t((uint32_t(sample) & 0xFFFFFF) | 0x5A000000u);
                    }
                }
                AudioBuffer ring;
                ASSERT_TRUE(ring.init(channels, 25));
                placeEmpty(ring, layout.startPosition);
                pushFrames(ring, stored);
                Request request = Request::withPackets(lengths, 0xEE, layout.gap);

                ASSERT_TRUE(encodeWith(format, channels, request.view(), ring));
                uint32_t consumed = 0;
                EXPECT_EQ(hex(request.packetBytes()),
                          hex(encodedStream(format, channels, frames, lengths, &consumed)));
                for (size_t p = 0; p + 1 < request.packets.size(); ++p)
                {
                    const auto& packet = request.packets[p];
                    for (uint32_t i = packet.offset + packet.length;
                         i < request.packets[p + 1].offset; ++i)
                    {
                        ASSERT_EQ(request.buffer[i], 0xEE) << "byte " << i << " between packets";
                    }
                }
                const auto left = readableFrames(ring);
                ASSERT_EQ(left.size(), 24 - consumed);
                EXPECT_EQ(left.front(), stored[consumed]);
            }
        }
    }
}

TEST_P(GoldenBytes, DecodingFollowsTheFormatTables)
{
    for (uint32_t format : ALL_FORMATS)
    {
        for (uint32_t channels : {2u, 4u, 6u, 10u, 16u})
        {
            for (const LayoutCase& layout : LAYOUTS)
            {
                SCOPED_TRACE(std::string(formatName(format)) + " x" + std::to_string(channels) +
                             ", " + layout.name);
                const uint32_t frameBytes = uint32_t(frameLayout(format, channels).size());
                const auto lengths = packetLengths(layout, frameBytes);
                const auto frames = makeFrames(24, channels, scrambledSample);
                AudioBuffer ring;
                ASSERT_TRUE(ring.init(channels, 25));
                placeEmpty(ring, layout.startPosition);
                Request request = Request::withPackets(lengths, 0x5C, layout.gap);
                request.setPacketBytes(deviceStream(format, channels, frames, lengths, 0xA5));

                ASSERT_TRUE(decodeWith(format, channels, request.view(), ring));
                const auto got = readableFrames(ring);
                ASSERT_EQ(got.size(), framesDecoded(format, channels, lengths));
                // The pair formats' first frame began in an earlier request.
                for (uint32_t f = continuousCounter(format) ? 1 : 0; f < got.size(); ++f)
                {
                    EXPECT_EQ(got[f], frames[f]) << "frame " << f;
                }
            }
        }
    }
}

// Packets with a negative status carry nothing: decoding goes on with the next good packet as if
// the bad one were not there.
TEST_P(GoldenBytes, DecodingSkipsPacketsWithNegativeStatus)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> statuses;
    };
    const Case cases[] = {
        {"first bad", {-1, 0, 0, 0}},
        {"middle bad", {0, int32_t(0xC0000011), 0, 0}},
        {"alternating", {0, -1, 0, -1}},
        {"last bad", {0, 0, 0, int32_t(0x80000000)}},
    };
    for (uint32_t format : ALL_FORMATS)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(formatName(format)) + ", " + c.name);
            const uint32_t frameBytes = uint32_t(frameLayout(format, CHANNELS).size());
            // Packet lengths cut inside frames so the counter must carry across the gap.
            const std::vector<uint32_t> lengths = {frameBytes + 3, 2 * frameBytes, frameBytes + 5,
                                                   2 * frameBytes};
            std::vector<uint32_t> goodLengths;
            Request request = Request::withPackets(lengths, 0x77);
            for (size_t p = 0; p < lengths.size(); ++p)
            {
                request.packets[p].status = c.statuses[p];
                if (c.statuses[p] >= 0)
                {
                    goodLengths.push_back(lengths[p]);
                }
            }
            const auto frames = makeFrames(12, CHANNELS, scrambledSample);
            request.setPacketBytes(deviceStream(format, CHANNELS, frames, goodLengths, 0));

            AudioBuffer ring;
            ASSERT_TRUE(ring.init(CHANNELS, 16));
            ASSERT_TRUE(decodeWith(format, CHANNELS, request.view(), ring));
            const auto got = readableFrames(ring);
            ASSERT_EQ(got.size(), framesDecoded(format, CHANNELS, goodLengths));
            for (uint32_t f = continuousCounter(format) ? 1 : 0; f < got.size(); ++f)
            {
                EXPECT_EQ(got[f], frames[f]) << "frame " << f;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelPaths, GoldenBytes, ::testing::ValuesIn(qxtest::ALL_KERNEL_PATHS),
                         qxtest::kernelPathName);

} // namespace
