// The channel-pair encoders over whole runs of frames: runs of every length that begin at every
// place of the ring (so the arrays wrap at every offset within a run), packets cut at every frame,
// rings that run dry after any number of frames, and words of every value class. Every request is
// compared byte for byte with the format model, and no byte outside the packets may change.
#include "CodecTestSupport.h"
#include "KernelPathParam.h"

#include <optional>

#include <algorithm>

using namespace fmtmodel;
using namespace USBAudioFormat;

namespace
{

// On every instruction-set path of the kernels.
class PairRuns : public CodecTest, public ::testing::WithParamInterface<KernelPaths::ePath>
{
protected:
    void SetUp() override
    {
        CodecTest::SetUp();
        QX_PIN_KERNEL_PATH(GetParam());
    }

    std::optional<qxtest::PinnedKernelPath> m_pinnedPath;
};

const uint32_t PAIR_FORMATS[] = {FORMAT_VEMBA2, FORMAT_VEMBA0};
const uint32_t CHANNEL_COUNTS[] = {2, 4, 6, 8};

// Words the encoders meet: both rails, zero and its neighbours, ordinary values of both signs, a
// word holding the bottom rail's bits as a positive number, and words whose bits 24-31 are set
// although they are not part of the sample. Thirteen entries: at a step of three per frame every
// channel sees every class.
const int32_t VALUE_CLASSES[] = {0,
                                 1,
                                 -1,
                                 0x7FFFFF,
                                 -0x800000,
                                 0x123456,
                                 -0x123456,
                                 0x800000,
                                 int32_t(0xA5123456),
                                 0x5A876543,
                                 INT32_MAX,
                                 INT32_MIN,
                                 int32_t(0xFF0000FF)};
constexpr uint32_t CLASS_COUNT = sizeof(VALUE_CLASSES) / sizeof(VALUE_CLASSES[0]);

int32_t classSample(uint32_t frame, uint32_t channel)
{
    return VALUE_CLASSES[(3 * frame + 5 * channel) % CLASS_COUNT];
}

// A different word in every frame and channel, with bits 24-31 that differ as well.
int32_t distinctSample(uint32_t frame, uint32_t channel)
{
    const uint32_t top = (frame * 37 + channel * 11 + 0x5B) & 0xFF;
    return int32_t((uint32_t(scrambledSample(frame, channel)) & 0xFFFFFF) | top << 24);
}

struct Generator
{
    const char* name;
    int32_t (*sample)(uint32_t, uint32_t);
};
const Generator GENERATORS[] = {{"value classes", classSample}, {"distinct words", distinctSample}};

constexpr uint8_t FILL = 0xEE;

// Every byte of the request outside its packets still holds FILL.
void expectOnlyPacketsWritten(const Request& request)
{
    std::vector<bool> inPacket(request.buffer.size(), false);
    for (const auto& packet : request.packets)
    {
        for (uint32_t i = 0; i < packet.length; ++i)
        {
            inPacket[packet.offset + i] = true;
        }
    }
    for (size_t i = 0; i < request.buffer.size(); ++i)
    {
        if (!inPacket[i])
        {
            ASSERT_EQ(request.buffer[i], FILL) << "byte " << i << " lies outside the packets";
        }
    }
}

// A ring of `capacity` frames, empty at `start`, then filled with `count` frames.
void prepareRing(AudioBuffer& ring, uint32_t channels, uint32_t capacity, uint32_t start,
                 const std::vector<Frame>& frames, uint32_t count)
{
    ASSERT_TRUE(ring.init(channels, capacity));
    placeEmpty(ring, start);
    pushFrames(ring, {frames.begin(), frames.begin() + count});
}

// One packet of 1 to 13 frames from every start position of a ring of 23: the whole frames in the
// middle of the request run 0 to 12 frames long and meet the end of the arrays at every offset.
TEST_P(PairRuns, RunsOfEveryLengthFromEveryRingPosition)
{
    constexpr uint32_t CAPACITY = 23;
    constexpr uint32_t HELD = CAPACITY - 1;
    for (uint32_t format : PAIR_FORMATS)
    {
        for (uint32_t channels : CHANNEL_COUNTS)
        {
            const uint32_t frameBytes = uint32_t(frameLayout(format, channels).size());
            for (const Generator& generator : GENERATORS)
            {
                const auto frames = makeFrames(HELD, channels, generator.sample);
                for (uint32_t start = 0; start < CAPACITY; ++start)
                {
                    for (uint32_t length = 1; length <= 13; ++length)
                    {
                        SCOPED_TRACE(std::string(formatName(format)) + " x" +
                                     std::to_string(channels) + ", " + generator.name + ", start " +
                                     std::to_string(start) + ", " + std::to_string(length) +
                                     " frames");
                        AudioBuffer ring;
                        prepareRing(ring, channels, CAPACITY, start, frames, HELD);
                        const std::vector<uint32_t> lengths = {length * frameBytes};
                        Request request = Request::withPackets(lengths, FILL, 5);

                        ASSERT_TRUE(encodeWith(format, channels, request.view(), ring));
                        uint32_t consumed = 0;
                        ASSERT_EQ(hex(request.packetBytes()),
                                  hex(encodedStream(format, channels, frames, lengths, &consumed)));
                        expectOnlyPacketsWritten(request);
                        ASSERT_EQ(ring.fillLevel(), HELD - consumed);
                        ASSERT_EQ(readableFrames(ring).front(), frames[consumed]);
                    }
                }
            }
        }
    }
}

// Two packets with a gap between them, the first ending at every frame of the request and a few
// bytes into it: each packet carries its own run, which ends wherever the cut falls.
TEST_P(PairRuns, PacketsCutAtEveryFrame)
{
    constexpr uint32_t CAPACITY = 29;
    constexpr uint32_t TOTAL = 14; // frames' worth of bytes in the request
    for (uint32_t format : PAIR_FORMATS)
    {
        for (uint32_t channels : CHANNEL_COUNTS)
        {
            const uint32_t frameBytes = uint32_t(frameLayout(format, channels).size());
            const auto frames = makeFrames(CAPACITY - 1, channels, distinctSample);
            for (uint32_t cut = 0; cut <= TOTAL; ++cut)
            {
                for (uint32_t extra : {0u, 1u, 7u})
                {
                    const uint32_t first = std::min(cut * frameBytes + extra, TOTAL * frameBytes);
                    const std::vector<uint32_t> lengths = {first, TOTAL * frameBytes - first};
                    for (uint32_t start : {0u, 13u, 18u, 27u})
                    {
                        SCOPED_TRACE(std::string(formatName(format)) + " x" +
                                     std::to_string(channels) + ", first packet " +
                                     std::to_string(first) + " bytes, start " +
                                     std::to_string(start));
                        AudioBuffer ring;
                        prepareRing(ring, channels, CAPACITY, start, frames, CAPACITY - 1);
                        Request request = Request::withPackets(lengths, FILL, 3);

                        ASSERT_TRUE(encodeWith(format, channels, request.view(), ring));
                        uint32_t consumed = 0;
                        ASSERT_EQ(hex(request.packetBytes()),
                                  hex(encodedStream(format, channels, frames, lengths, &consumed)));
                        expectOnlyPacketsWritten(request);
                        ASSERT_EQ(ring.fillLevel(), CAPACITY - 1 - consumed);
                    }
                }
            }
        }
    }
}

// A ring holding 1 to 12 frames for a request of 14, from positions that make the arrays wrap
// inside the run or not: every frame the ring had goes out whole, the request stops where the
// first missing frame would begin, and nothing beyond that is written.
TEST_P(PairRuns, RingRunsDryAfterAnyNumberOfFrames)
{
    constexpr uint32_t CAPACITY = 17;
    for (uint32_t format : PAIR_FORMATS)
    {
        for (uint32_t channels : CHANNEL_COUNTS)
        {
            const uint32_t frameBytes = uint32_t(frameLayout(format, channels).size());
            const std::vector<uint32_t> lengths = {14 * frameBytes};
            const auto frames = makeFrames(15, channels, classSample);
            const auto full = encodedStream(format, channels, frames, lengths, nullptr);
            for (uint32_t held = 1; held <= 12; ++held)
            {
                for (uint32_t start : {0u, 6u, 14u})
                {
                    SCOPED_TRACE(std::string(formatName(format)) + " x" + std::to_string(channels) +
                                 ", " + std::to_string(held) + " frames held, start " +
                                 std::to_string(start));
                    AudioBuffer ring;
                    prepareRing(ring, channels, CAPACITY, start, frames, held);
                    Request request = Request::withPackets(lengths, FILL);

                    EXPECT_FALSE(encodeWith(format, channels, request.view(), ring));
                    const uint32_t sent = held * frameBytes - encodeStart(format, channels);
                    for (uint32_t i = 0; i < full.size(); ++i)
                    {
                        ASSERT_EQ(request.buffer[i], i < sent ? full[i] : FILL) << "byte " << i;
                    }
                    EXPECT_TRUE(ring.isEmpty());
                    EXPECT_EQ(takeMessages(),
                              std::vector<std::string>{codecName("encode", format) +
                                                       ": output buffer underrun! (frame 4711)\n"});
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelPaths, PairRuns, ::testing::ValuesIn(qxtest::ALL_KERNEL_PATHS),
                         qxtest::kernelPathName);

} // namespace
