// The one-pass mix of several clients (mixSum, AudioBuffer::mixGroup and OutputMix) against a
// word-by-word model worked out here in 64 bits, on random words with wrapping rings, short
// clients, rings with fewer channels, frames waiting in the mix ring and requests that begin and
// end inside a frame: on every instruction-set path. The model is the mix's rule: the sum of a
// run's clients in order, each addition saturated at 32 bits, the final sum clipped to 24 bits;
// a short client or a missing channel adds nothing.
#include "AudioTestSupport.h"
#include "KernelPathParam.h"

#include <qorx4/AudioBuffer.h>
#include <qorx4/Mixer.h>
#include <qorx4/OutputMix.h>
#include <qorx4/USBAudioFormat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace
{

int32_t clipped(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, -0x800000, 0x7FFFFF));
}

int32_t saturated(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A word of the run after adding `words` to `start`.
int32_t modelSum(int32_t start, const std::vector<int32_t>& words, bool endsRun)
{
    int32_t sum = start;
    for (int32_t word : words)
    {
        sum = saturated(int64_t{sum} + word);
    }
    return endsRun ? clipped(sum) : sum;
}

// How far the random words stray from 24-bit samples.
enum eWords
{
    SAMPLES,        // 24-bit samples only: sums within 32 bits, often beyond 24
    MOSTLY_SAMPLES, // one word in sixty anywhere in 32 bits
    ANYWHERE,       // every word anywhere in 32 bits, rails and their neighbours often
};
const char* const WORD_NAMES[] = {"samples", "mostly samples", "anywhere"};

class RandomWords
{
public:
    RandomWords(uint32_t seed, eWords kind) : m_rng(seed), m_kind(kind) {}

    int32_t next()
    {
        const bool wild = m_kind == ANYWHERE || (m_kind == MOSTLY_SAMPLES && below(60) == 0);
        if (!wild)
        {
            return static_cast<int32_t>(below(0x1000000)) - 0x800000;
        }
        static const int32_t RAILS[] = {INT32_MAX, INT32_MIN, 0x7FFFFF,   -0x800000,
                                        0x800000,  -0x800001, 0x40000000, -0x40000000};
        if (below(3) == 0)
        {
            return RAILS[below(8)];
        }
        return static_cast<int32_t>(m_rng());
    }
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(m_rng() % bound); }

private:
    std::mt19937 m_rng;
    eWords m_kind;
};

// A ring whose every word is random, with `fill` frames from read position `read`.
std::unique_ptr<AudioBuffer> randomRing(RandomWords& words, uint32_t channels, uint32_t capacity,
                                        uint32_t read, uint32_t fill)
{
    auto ring = std::make_unique<AudioBuffer>();
    EXPECT_TRUE(ring->init(channels, capacity));
    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        std::generate_n(ring->channel(ch), capacity, [&] { return words.next(); });
    }
    setPositions(*ring, read, (read + fill) % capacity);
    return ring;
}

// Frame i of channel ch counted from the read position.
int32_t frameAt(const AudioBuffer& ring, uint32_t ch, uint32_t i)
{
    return ring.channel(ch)[(ring.readPosition() + i) % ring.capacity()];
}

class MixGroupPaths : public ::testing::TestWithParam<KernelPaths::ePath>
{
protected:
    void SetUp() override { QX_PIN_KERNEL_PATH(GetParam()); }

    std::optional<qxtest::PinnedKernelPath> m_pinnedPath;
};

// mixSum on runs of every length around the vector blocks, 0 to 9 sources (more than one pass
// of four), every start and end of run, one or four channels, each source at its own position;
// the words around every run stay as they were.
TEST_P(MixGroupPaths, MixSumMatchesTheModel)
{
    constexpr int32_t GUARD = 0x5EADBEEF;
    constexpr uint32_t SPARE = 5;
    const uint32_t counts[] = {0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 33, 48};
    uint32_t seed = 1;
    for (eWords kind : {SAMPLES, MOSTLY_SAMPLES, ANYWHERE})
    {
        for (uint32_t sourceCount = 0; sourceCount <= 9; ++sourceCount)
        {
            for (uint32_t flags = 0; flags < 4; ++flags)
            {
                const bool startsRun = (flags & 1) != 0;
                const bool endsRun = (flags & 2) != 0;
                for (uint32_t count : counts)
                {
                    for (uint32_t channels : {1u, 4u})
                    {
                        SCOPED_TRACE(testing::Message()
                                     << WORD_NAMES[kind] << ", " << sourceCount << " sources, "
                                     << count << " words, " << channels << " channels, starts "
                                     << startsRun << ", ends " << endsRun);
                        RandomWords words(seed++, kind);
                        const auto randomArray = [&](uint32_t length)
                        {
                            std::vector<int32_t> array(length);
                            std::generate(array.begin(), array.end(), [&] { return words.next(); });
                            return array;
                        };
                        // Every source and dst channel is an array of its own, the run at a
                        // random offset with spare words after it.
                        std::vector<std::vector<std::vector<int32_t>>> src(sourceCount);
                        std::vector<std::vector<int32_t*>> srcChannels(sourceCount);
                        std::vector<tMixSource> sources(sourceCount);
                        for (uint32_t k = 0; k < sourceCount; ++k)
                        {
                            const uint32_t position = words.below(SPARE);
                            for (uint32_t ch = 0; ch < channels; ++ch)
                            {
                                src[k].push_back(randomArray(position + count + SPARE));
                            }
                            for (auto& array : src[k])
                            {
                                srcChannels[k].push_back(array.data());
                            }
                            sources[k] = {srcChannels[k].data(), position};
                        }
                        const auto sourcesBefore = src;
                        const uint32_t dstPosition = words.below(SPARE);
                        std::vector<std::vector<int32_t>> dst(channels);
                        std::vector<int32_t*> dstChannels;
                        for (auto& array : dst)
                        {
                            array = randomArray(dstPosition + count + SPARE);
                            std::fill_n(array.begin(), dstPosition, GUARD);
                            std::fill(array.begin() + dstPosition + count, array.end(), GUARD);
                            dstChannels.push_back(array.data());
                        }
                        const auto dstBefore = dst;

                        mixSum(dstChannels.data(), dstPosition, sources.data(), sourceCount,
                               channels, count, startsRun, endsRun);

                        for (uint32_t ch = 0; ch < channels; ++ch)
                        {
                            for (uint32_t i = 0; i < dst[ch].size(); ++i)
                            {
                                if (i < dstPosition || i >= dstPosition + count)
                                {
                                    ASSERT_EQ(dst[ch][i], GUARD) << "word " << i << " outside";
                                    continue;
                                }
                                std::vector<int32_t> added;
                                for (uint32_t k = 0; k < sourceCount; ++k)
                                {
                                    added.push_back(
                                        src[k][ch][sources[k].position + i - dstPosition]);
                                }
                                const int32_t start = startsRun ? 0 : dstBefore[ch][i];
                                ASSERT_EQ(dst[ch][i], modelSum(start, added, endsRun))
                                    << "channel " << ch << ", word " << i - dstPosition;
                            }
                        }
                        ASSERT_EQ(src, sourcesBefore) << "the sources are only read";
                    }
                }
            }
        }
    }
}

// mixGroup over random periods: 1 to 12 clients handed over in groups of random size (at most
// MAX_MIX_GROUP), client rings of random capacity wrapping anywhere, some short, some with two
// channels only, and frames waiting in the mix ring, wrapped or not. The mix ring holds the
// waiting frames moved to its start and the model's run behind them, each group reports the
// rings it used, the used rings are read and the short ones are not; and mixing each client on
// its own gives the same ring.
TEST_P(MixGroupPaths, MixGroupMatchesTheModelAndMixingClientByClient)
{
    constexpr uint32_t CHANNELS = 4;
    constexpr uint32_t MIX_CAPACITY = 64;
    DebugMessages debug; // the short clients' messages
    uint32_t seed = 1000;
    for (eWords kind : {SAMPLES, MOSTLY_SAMPLES, ANYWHERE})
    {
        for (uint32_t scenario = 0; scenario < 150; ++scenario)
        {
            RandomWords words(seed++, kind);
            const uint32_t clientCount = 1 + words.below(12);
            const uint32_t frames = 1 + words.below(40);
            const uint32_t waiting = words.below(6);
            const uint32_t mixRead = words.below(MIX_CAPACITY);
            SCOPED_TRACE(testing::Message() << WORD_NAMES[kind] << ", scenario " << scenario << ": "
                                            << clientCount << " clients, " << frames << " frames, "
                                            << waiting << " waiting at " << mixRead);

            std::vector<std::unique_ptr<AudioBuffer>> rings, copies;
            std::vector<bool> isShort;
            for (uint32_t k = 0; k < clientCount; ++k)
            {
                const bool shortRing = words.below(7) == 0;
                const uint32_t capacity = frames + 2 + words.below(2 * frames + 4);
                const uint32_t fill =
                    shortRing ? words.below(frames) : frames + words.below(capacity - frames);
                const uint32_t channels = words.below(5) == 0 ? 2 : CHANNELS;
                rings.push_back(randomRing(words, channels, capacity, words.below(capacity), fill));
                isShort.push_back(shortRing);
            }
            for (const auto& ring : rings)
            {
                copies.push_back(std::make_unique<AudioBuffer>());
                copies.back()->init(ring->channelCount(), ring->capacity());
                for (uint32_t ch = 0; ch < ring->channelCount(); ++ch)
                {
                    std::copy_n(ring->channel(ch), ring->capacity(), copies.back()->channel(ch));
                }
                setPositions(*copies.back(), ring->readPosition(), ring->writePosition());
            }
            auto mix = randomRing(words, CHANNELS, MIX_CAPACITY, mixRead, waiting);
            auto mixByClient = randomRing(words, CHANNELS, MIX_CAPACITY, 0, 0);
            for (uint32_t ch = 0; ch < CHANNELS; ++ch)
            {
                std::copy_n(mix->channel(ch), MIX_CAPACITY, mixByClient->channel(ch));
            }
            setPositions(*mixByClient, mixRead, (mixRead + waiting) % MIX_CAPACITY);

            // The expected run, from the rings as they are before the mix.
            std::vector<std::vector<int32_t>> expected(CHANNELS, std::vector<int32_t>(frames));
            for (uint32_t ch = 0; ch < CHANNELS; ++ch)
            {
                for (uint32_t i = 0; i < frames; ++i)
                {
                    std::vector<int32_t> added;
                    for (uint32_t k = 0; k < clientCount; ++k)
                    {
                        if (!isShort[k] && ch < rings[k]->channelCount())
                        {
                            added.push_back(frameAt(*rings[k], ch, i));
                        }
                    }
                    expected[ch][i] = modelSum(0, added, true);
                }
            }
            std::vector<std::vector<int32_t>> waitingFrames(CHANNELS);
            for (uint32_t ch = 0; ch < CHANNELS; ++ch)
            {
                for (uint32_t i = 0; i < waiting; ++i)
                {
                    waitingFrames[ch].push_back(frameAt(*mix, ch, i));
                }
            }
            std::vector<uint32_t> readBefore;
            for (const auto& ring : rings)
            {
                readBefore.push_back(ring->readPosition());
            }

            for (uint32_t first = 0; first < clientCount;)
            {
                const uint32_t size =
                    std::min(clientCount - first, 1 + words.below(AudioBuffer::MAX_MIX_GROUP));
                std::vector<AudioBuffer*> group;
                uint32_t usable = 0;
                for (uint32_t k = first; k < first + size; ++k)
                {
                    group.push_back(rings[k].get());
                    usable += isShort[k] ? 0 : 1;
                }
                ASSERT_EQ(mix->mixGroup(group.data(), size, frames, first, clientCount), usable);
                first += size;
            }
            for (uint32_t k = 0; k < clientCount; ++k)
            {
                ASSERT_EQ(mixByClient->mix(*copies[k], frames, k, clientCount), !isShort[k]);
            }

            ASSERT_EQ(mix->readPosition(), 0u);
            ASSERT_EQ(mix->writePosition(), waiting + frames);
            for (uint32_t ch = 0; ch < CHANNELS; ++ch)
            {
                for (uint32_t i = 0; i < waiting; ++i)
                {
                    ASSERT_EQ(mix->channel(ch)[i], waitingFrames[ch][i]) << "waiting frame " << i;
                }
                for (uint32_t i = 0; i < frames; ++i)
                {
                    ASSERT_EQ(mix->channel(ch)[waiting + i], expected[ch][i])
                        << "channel " << ch << ", frame " << i;
                }
            }
            ASSERT_EQ(samplesOf(*mixByClient), samplesOf(*mix));
            ASSERT_EQ(mixByClient->writePosition(), mix->writePosition());
            for (uint32_t k = 0; k < clientCount; ++k)
            {
                const uint32_t expectedRead =
                    isShort[k] ? readBefore[k] : (readBefore[k] + frames) % rings[k]->capacity();
                ASSERT_EQ(rings[k]->readPosition(), expectedRead) << "client " << k;
                ASSERT_EQ(copies[k]->readPosition(), expectedRead) << "client " << k;
            }
        }
    }
}

// OutputMix over a stream of Vemba2 requests of 44 and 45 frames, each beginning and ending
// inside a frame, with clients that now and then come up short: a single client's ring is
// encoded as it is (the mix ring is left alone), several are mixed as the model mixes them. The
// request bytes are compared with those the model's mix ring encodes to.
TEST_P(MixGroupPaths, OutputMixEncodesTheModelsMixAcrossRequests)
{
    constexpr uint32_t CHANNELS = 4;
    constexpr uint32_t FRAME_BYTES = 16;
    constexpr uint32_t PACKETS = 8;
    constexpr uint32_t REQUESTS = 24;
    constexpr uint32_t CLIENT_CAPACITY = 301;
    constexpr uint32_t MIX_CAPACITY = 512;
    DebugMessages debug;
    for (uint32_t clientCount : {1u, 2u, 3u, 4u, 9u, 17u})
    {
        for (eWords kind : {SAMPLES, MOSTLY_SAMPLES})
        {
            SCOPED_TRACE(testing::Message() << clientCount << " clients, " << WORD_NAMES[kind]);
            RandomWords words(7 * clientCount + kind, kind);
            std::vector<std::unique_ptr<AudioBuffer>> rings;
            for (uint32_t k = 0; k < clientCount; ++k)
            {
                // One frame ahead of the requests' frames: a single client's ring holds the frame
                // the first request finishes (several clients' mix ring holds a silent one).
                rings.push_back(
                    randomRing(words, CHANNELS, CLIENT_CAPACITY, words.below(CLIENT_CAPACITY), 1));
            }
            AudioBuffer mix;
            ASSERT_TRUE(mix.init(CHANNELS, MIX_CAPACITY));
            mix.clear(1);
            AudioBuffer model; // the model's ring of what is encoded, encoded on the scalar path
            ASSERT_TRUE(model.init(CHANNELS, MIX_CAPACITY));
            model.clear(1);
            const uint32_t ahead = clientCount == 1 ? 1 : 0;
            for (uint32_t ch = 0; ch < CHANNELS && clientCount == 1; ++ch)
            {
                model.channel(ch)[0] = frameAt(*rings[0], ch, 0);
            }

            for (uint32_t r = 0; r < REQUESTS; ++r)
            {
                SCOPED_TRACE(testing::Message() << "request " << r);
                const uint32_t frames = r % 3 == 2 ? 45 : 44;
                std::vector<uint8_t> bytes(frames * FRAME_BYTES), expected(bytes.size());
                std::vector<USBAudioFormat::tIsocPacket> packets(PACKETS);
                uint32_t offset = 0;
                for (uint32_t p = 0; p < PACKETS; ++p)
                {
                    const uint32_t length =
                        ((p + 1) * frames / PACKETS - p * frames / PACKETS) * FRAME_BYTES;
                    packets[p] = {offset, length, 0};
                    offset += length;
                }
                const USBAudioFormat::tIsocRequest request{bytes.data(), offset,        offset, r,
                                                           PACKETS,      packets.data()};
                USBAudioFormat::tIsocRequest modelRequest = request;
                modelRequest.buffer = expected.data();

                // Each client gets the request's frames, except now and then a short one.
                std::vector<bool> isShort;
                for (const auto& ring : rings)
                {
                    isShort.push_back(clientCount > 1 && words.below(9) == 0);
                    if (!isShort.back())
                    {
                        ring->advanceWrite(frames);
                    }
                }
                // The model's run, appended to the model's ring.
                for (uint32_t ch = 0; ch < CHANNELS; ++ch)
                {
                    for (uint32_t i = 0; i < frames; ++i)
                    {
                        std::vector<int32_t> added;
                        for (uint32_t k = 0; k < clientCount; ++k)
                        {
                            if (!isShort[k])
                            {
                                added.push_back(frameAt(*rings[k], ch, ahead + i));
                            }
                        }
                        model.channel(ch)[(model.writePosition() + i) % MIX_CAPACITY] =
                            clientCount == 1 ? added[0] : modelSum(0, added, true);
                    }
                }
                model.advanceWrite(frames);
                {
                    qxtest::PinnedKernelPath scalar(KernelPaths::PATH_SCALAR);
                    ASSERT_TRUE(USBAudioFormat::encode(USBAudioFormat::FORMAT_VEMBA2, CHANNELS,
                                                       modelRequest, model));
                }
                ASSERT_TRUE(KernelPaths::use(GetParam()));

                const auto mixBefore = samplesOf(mix);
                OutputMix output(mix, clientCount, frames);
                for (const auto& ring : rings)
                {
                    output.add(*ring);
                }
                ASSERT_TRUE(output.encode(USBAudioFormat::FORMAT_VEMBA2, CHANNELS, request));
                ASSERT_EQ(bytes, expected);
                if (clientCount == 1)
                {
                    ASSERT_EQ(samplesOf(mix), mixBefore) << "a single client is not mixed";
                }
                for (uint32_t k = 0; k < clientCount; ++k)
                {
                    ASSERT_EQ(rings[k]->fillLevel(), 1u) << "client " << k << " was read";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelPaths, MixGroupPaths, ::testing::ValuesIn(qxtest::ALL_KERNEL_PATHS),
                         qxtest::kernelPathName);

} // namespace
