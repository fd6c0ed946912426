// OutputMix on every instruction-set path against OutputMix on the scalar path, on copies of the
// same rings: the request's bytes, the result, the debug messages and what the rings are left
// holding (positions, the mix ring's unread frames) are the same. The cases cross client counts
// up to a group and beyond, short clients, a client ring with fewer channels, frames waiting in the
// mix ring (none, one, several, more than fit beside the period; a single one at every word of the
// mix ring), client rings wrapping at every frame of the period, words at the edges of the ranges
// the kernels treat apart, and requests of the device's own shape, without a tail, too short to
// finish a frame, asking for more frames than the mix holds, or in two spans.
#include "AudioTestSupport.h"
#include "KernelPathParam.h"

#include <qorx4/AudioBuffer.h>
#include <qorx4/Mixer.h>
#include <qorx4/OutputMix.h>
#include <qorx4/USBAudioFormat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t CHANNELS = 4;
constexpr uint32_t FRAME_BYTES = 16;
constexpr uint32_t CLIENT_CAPACITY = 61;

enum eShape
{
    DEVICE_SHAPE, // a period's bytes over eight packets: head, whole frames, a tail
    NO_TAIL,      // the head and whole frames only
    SHORT,        // four bytes: the head does not finish its frame
    TOO_LONG,     // more frames than the waiting ones and the period
    TWO_SPANS,    // two packets with a gap between them
};
const char* const SHAPE_NAMES[] = {"device shape", "no tail", "short", "too long", "two spans"};

// Bytes of the buffer behind the request's packets, which nothing may write.
constexpr uint32_t GUARD_BYTES = 16;

struct tRequest
{
    std::vector<uint8_t> bytes; // the packets' bytes, then the guard
    std::vector<USBAudioFormat::tIsocPacket> packets;

    USBAudioFormat::tIsocRequest view()
    {
        return {bytes.data(),
                static_cast<uint32_t>(bytes.size()),
                static_cast<uint32_t>(bytes.size() - GUARD_BYTES),
                0,
                static_cast<uint32_t>(packets.size()),
                packets.data()};
    }
};

tRequest makeRequest(eShape shape, uint32_t frames, uint32_t pending)
{
    tRequest request;
    uint32_t length = frames * FRAME_BYTES;
    uint32_t packets = 8;
    switch (shape)
    {
    case NO_TAIL:
        length = 6 + (frames - 1) * FRAME_BYTES;
        break;
    case SHORT:
        length = 4;
        packets = 1;
        break;
    case TOO_LONG:
        length = (frames + pending + 1) * FRAME_BYTES;
        break;
    default:
        break;
    }
    if (shape == TWO_SPANS)
    {
        request.bytes.assign(length + 32 + GUARD_BYTES, 0xEE);
        request.packets = {{0, length / 2, 0}, {length / 2 + 32, length - length / 2, 0}};
        return request;
    }
    request.bytes.assign(length + GUARD_BYTES, 0xEE);
    uint32_t offset = 0;
    for (uint32_t p = 0; p < packets; ++p)
    {
        const uint32_t size = (p + 1) * length / packets - p * length / packets;
        request.packets.push_back({offset, size, 0});
        offset += size;
    }
    return request;
}

std::unique_ptr<AudioBuffer> copyOf(const AudioBuffer& ring)
{
    auto copy = std::make_unique<AudioBuffer>();
    EXPECT_TRUE(copy->init(ring.channelCount(), ring.capacity()));
    for (uint32_t ch = 0; ch < ring.channelCount(); ++ch)
    {
        std::copy_n(ring.channel(ch), ring.capacity(), copy->channel(ch));
    }
    setPositions(*copy, ring.readPosition(), ring.writePosition());
    return copy;
}

// A ring's positions and its unread frames.
struct tRingState
{
    uint32_t read;
    uint32_t write;
    std::vector<int32_t> unread;

    bool operator==(const tRingState&) const = default;
};

tRingState stateOf(const AudioBuffer& ring)
{
    tRingState state{ring.readPosition(), ring.writePosition(), {}};
    for (uint32_t ch = 0; ch < ring.channelCount(); ++ch)
    {
        for (uint32_t i = 0; i < ring.fillLevel(); ++i)
        {
            state.unread.push_back(ring.channel(ch)[(ring.readPosition() + i) % ring.capacity()]);
        }
    }
    return state;
}

struct tOutcome
{
    bool encoded;
    std::vector<uint8_t> bytes;
    std::vector<tRingState> rings; // the mix ring, then every client's
    std::vector<std::string> messages;

    bool operator==(const tOutcome&) const = default;
};

tOutcome runOutputMix(AudioBuffer& mix, const std::vector<std::unique_ptr<AudioBuffer>>& clients,
                      uint32_t frames, tRequest request)
{
    DebugMessages::messages().clear();
    OutputMix output(mix, static_cast<uint32_t>(clients.size()), frames);
    for (const auto& client : clients)
    {
        output.add(*client);
    }
    tOutcome outcome;
    outcome.encoded = output.encode(USBAudioFormat::FORMAT_VEMBA2, CHANNELS, request.view());
    outcome.bytes = request.bytes;
    outcome.rings.push_back(stateOf(mix));
    for (const auto& client : clients)
    {
        outcome.rings.push_back(stateOf(*client));
    }
    outcome.messages = DebugMessages::messages();
    return outcome;
}

// A client ring of CLIENT_CAPACITY words per channel from `word`, whose `fill` frames begin at
// `read`.
std::unique_ptr<AudioBuffer> makeClientRing(uint32_t channels, uint32_t read, uint32_t fill,
                                            const std::function<int32_t()>& word)
{
    auto ring = std::make_unique<AudioBuffer>();
    EXPECT_TRUE(ring->init(channels, CLIENT_CAPACITY));
    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        std::generate_n(ring->channel(ch), CLIENT_CAPACITY, word);
    }
    setPositions(*ring, read, (read + fill) % CLIENT_CAPACITY);
    return ring;
}

// OutputMix on `path` gives what it gives on the scalar path, run on copies of the rings.
void expectScalarOutcome(KernelPaths::ePath path, AudioBuffer& mix,
                         const std::vector<std::unique_ptr<AudioBuffer>>& clients, uint32_t frames,
                         const tRequest& request)
{
    std::vector<std::unique_ptr<AudioBuffer>> clientCopies;
    for (const auto& client : clients)
    {
        clientCopies.push_back(copyOf(*client));
    }
    const std::unique_ptr<AudioBuffer> mixCopy = copyOf(mix);

    tOutcome expected;
    {
        qxtest::PinnedKernelPath scalar(KernelPaths::PATH_SCALAR);
        expected = runOutputMix(*mixCopy, clientCopies, frames, request);
    }
    ASSERT_TRUE(KernelPaths::use(path));
    const tOutcome outcome = runOutputMix(mix, clients, frames, request);
    ASSERT_EQ(outcome.encoded, expected.encoded);
    ASSERT_EQ(outcome.bytes, expected.bytes);
    ASSERT_EQ(outcome.messages, expected.messages);
    ASSERT_TRUE(outcome.rings == expected.rings);
}

class OutputMixPaths : public ::testing::TestWithParam<KernelPaths::ePath>
{
protected:
    void SetUp() override { QX_PIN_KERNEL_PATH(GetParam()); }

    std::optional<qxtest::PinnedKernelPath> m_pinnedPath;
};

TEST_P(OutputMixPaths, GiveTheScalarPathsBytesAndRings)
{
    DebugMessages debug;
    std::mt19937 random(GetParam() + 11);
    const auto word = [&] { return static_cast<int32_t>(random() % 0x1000000) - 0x800000; };
    // Mostly 24-bit samples; now and then a word far beyond them, or one at an edge of the words
    // the vector paths sum without saturating (within +-2^27) or of the 32-bit range.
    const int32_t edges[] = {(1 << 27) - 1, 1 << 27,   -(1 << 27), -(1 << 27) - 1, 1 << 28,
                             INT32_MAX,     INT32_MIN, SAMPLE_MAX, SAMPLE_MIN};
    const auto clientWord = [&]
    {
        switch (random() % 50)
        {
        case 0:
            return static_cast<int32_t>(random());
        case 1:
            return edges[random() % std::size(edges)];
        default:
            return word();
        }
    };
    for (uint32_t frames : {5u, 13u, 48u})
    {
        for (uint32_t clientCount : {2u, 3u, 4u, 8u, 9u})
        {
            for (eShape shape : {DEVICE_SHAPE, NO_TAIL, SHORT, TOO_LONG, TWO_SPANS})
            {
                for (uint32_t pending : {0u, 1u, 2u, 5u})
                {
                    for (uint32_t mixCapacity : {frames + 3, 4 * frames + 8})
                    {
                        // The first client's period wraps after `wrap` frames (not at all for
                        // frames and more); the others' at other places.
                        const uint32_t step = frames > 13 ? 7 : 1;
                        for (uint32_t wrap = 0; wrap <= frames + 1; wrap += step)
                        {
                            SCOPED_TRACE(testing::Message()
                                         << frames << " frames, " << clientCount << " clients, "
                                         << SHAPE_NAMES[shape] << ", " << pending
                                         << " waiting, mix capacity " << mixCapacity
                                         << ", wrap after " << wrap);
                            // Which client comes up short or has two channels only, if any.
                            const uint32_t odd =
                                static_cast<uint32_t>(random() % (clientCount + 4));
                            const bool oddIsShort = random() % 2 == 0;
                            std::vector<std::unique_ptr<AudioBuffer>> clients;
                            for (uint32_t k = 0; k < clientCount; ++k)
                            {
                                const uint32_t channels = (k == odd && !oddIsShort) ? 2 : CHANNELS;
                                const uint32_t read =
                                    (CLIENT_CAPACITY - wrap + 5 * k) % CLIENT_CAPACITY;
                                const uint32_t fill =
                                    (k == odd && oddIsShort) ? frames - 1 : frames + 1;
                                clients.push_back(makeClientRing(channels, read, fill, clientWord));
                            }
                            // One frame of the period in which every client sends the same edge
                            // word on every channel: only such sums leave the range the vector
                            // paths sum without saturating.
                            const uint32_t loud = static_cast<uint32_t>(random() % frames);
                            const int32_t loudWord = edges[random() % std::size(edges)];
                            for (const auto& client : clients)
                            {
                                for (uint32_t ch = 0; ch < client->channelCount(); ++ch)
                                {
                                    client->channel(
                                        ch)[(client->readPosition() + loud) % CLIENT_CAPACITY] =
                                        loudWord;
                                }
                            }
                            AudioBuffer mix;
                            ASSERT_TRUE(mix.init(CHANNELS, mixCapacity));
                            for (uint32_t ch = 0; ch < CHANNELS; ++ch)
                            {
                                std::generate_n(mix.channel(ch), mixCapacity, word);
                            }
                            const uint32_t mixRead = mixCapacity - 2;
                            setPositions(mix, mixRead, (mixRead + pending) % mixCapacity);
                            expectScalarOutcome(GetParam(), mix, clients, frames,
                                                makeRequest(shape, frames, pending));
                            if (HasFatalFailure())
                            {
                                return;
                            }
                        }
                    }
                }
            }
        }
    }
}

// The device's own requests with the frame the last one began waiting alone in the mix ring, at
// every word of it: the next request's frames, which the mix ring keeps, may go over it, and its
// words must have gone into the head first.
TEST_P(OutputMixPaths, ReadTheWaitingFrameWhereverItLies)
{
    DebugMessages debug;
    std::mt19937 random(GetParam() + 23);
    const auto word = [&] { return static_cast<int32_t>(random() % 0x1000000) - 0x800000; };
    const auto clientWord = [&]
    { return random() % 50 == 0 ? static_cast<int32_t>(random()) : word(); };
    for (uint32_t frames : {13u, 48u})
    {
        for (uint32_t clientCount : {2u, 4u, 8u})
        {
            // The period wraps no client ring (wrap 0: the usual request of a running stream);
            // or not the first one, the others wherever their read positions put them; or the
            // first one half way.
            for (uint32_t wrap : {0u, frames + 1, frames / 2})
            {
                const uint32_t mixCapacity = frames + 3;
                for (uint32_t mixRead = 0; mixRead < mixCapacity; ++mixRead)
                {
                    SCOPED_TRACE(testing::Message()
                                 << frames << " frames, " << clientCount << " clients, "
                                 << (wrap == 0 ? std::string("no ring wraps")
                                               : "wrap after " + std::to_string(wrap))
                                 << ", waiting frame at " << mixRead);
                    std::vector<std::unique_ptr<AudioBuffer>> clients;
                    for (uint32_t k = 0; k < clientCount; ++k)
                    {
                        const uint32_t read =
                            wrap == 0 ? CLIENT_CAPACITY - frames - 1 - k
                                      : (CLIENT_CAPACITY - wrap + 5 * k) % CLIENT_CAPACITY;
                        clients.push_back(makeClientRing(CHANNELS, read, frames + 1, clientWord));
                    }
                    AudioBuffer mix;
                    ASSERT_TRUE(mix.init(CHANNELS, mixCapacity));
                    for (uint32_t ch = 0; ch < CHANNELS; ++ch)
                    {
                        std::generate_n(mix.channel(ch), mixCapacity, word);
                    }
                    setPositions(mix, mixRead, (mixRead + 1) % mixCapacity);
                    expectScalarOutcome(GetParam(), mix, clients, frames,
                                        makeRequest(DEVICE_SHAPE, frames, 1));
                    if (HasFatalFailure())
                    {
                        return;
                    }
                }
            }
        }
    }
}

// Every client's words mostly one edge word, so that in most frames all clients send it at once:
// sums beyond the range the vector paths sum without saturating, in the blocks the wide kernels
// take (the clients' periods wrap nowhere or all at the same frame).
TEST_P(OutputMixPaths, ClipLoudSumsAsTheScalarPathDoes)
{
    DebugMessages debug;
    std::mt19937 random(GetParam() + 37);
    const auto word = [&] { return static_cast<int32_t>(random() % 0x1000000) - 0x800000; };
    const int32_t edges[] = {(1 << 27) - 1, 1 << 27,   -(1 << 27), -(1 << 27) - 1, 1 << 28,
                             -(1 << 28),    INT32_MAX, INT32_MIN,  SAMPLE_MAX,     SAMPLE_MIN};
    for (uint32_t frames : {13u, 48u})
    {
        for (uint32_t clientCount : {2u, 4u, 6u, 8u})
        {
            for (int32_t edge : edges)
            {
                for (bool wraps : {false, true})
                {
                    SCOPED_TRACE(testing::Message()
                                 << frames << " frames, " << clientCount << " clients, edge word "
                                 << edge << (wraps ? ", wrapping" : ""));
                    std::vector<std::unique_ptr<AudioBuffer>> clients;
                    for (uint32_t k = 0; k < clientCount; ++k)
                    {
                        const uint32_t read = wraps ? CLIENT_CAPACITY - frames / 2 : k;
                        clients.push_back(
                            makeClientRing(CHANNELS, read, frames + 1,
                                           [&] { return random() % 8 == 0 ? word() : edge; }));
                    }
                    AudioBuffer mix;
                    ASSERT_TRUE(mix.init(CHANNELS, frames + 3));
                    for (uint32_t ch = 0; ch < CHANNELS; ++ch)
                    {
                        std::generate_n(mix.channel(ch), frames + 3, word);
                    }
                    setPositions(mix, 1, 2);
                    expectScalarOutcome(GetParam(), mix, clients, frames,
                                        makeRequest(DEVICE_SHAPE, frames, 1));
                    if (HasFatalFailure())
                    {
                        return;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelPaths, OutputMixPaths, ::testing::ValuesIn(qxtest::ALL_KERNEL_PATHS),
                         qxtest::kernelPathName);

} // namespace
