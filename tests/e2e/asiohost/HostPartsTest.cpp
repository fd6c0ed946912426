// The host's side of the ASIO callbacks, without a driver: what it claims to understand, what it
// does with each message, and which half a buffer switch fills.
#include "FilePlayer.h"
#include "HostCallbacks.h"
#include "PlaybackLoop.h"
#include "SwitchTiming.h"
#include "WavFile.h"
#include "WavReader.h"
#include "WavWriter.h"

#include "PrivateFolder.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace asiohoste2e
{
namespace
{
class HostCallbacksTest : public ::testing::Test
{
protected:
    void SetUp() override { host().reset(); }
    void TearDown() override { host().reset(); }

    static asiohost::HostCallbacks& host() { return asiohost::HostCallbacks::instance(); }
    static LONG message(LONG selector, LONG value = 0)
    {
        return host().callbacks()->asioMessage(selector, value, nullptr, nullptr);
    }
};

TEST_F(HostCallbacksTest, TheHostClaimsExactlyTheMessagesItActsOn)
{
    const struct
    {
        LONG selector;
        LONG supported;
    } selectors[] = {{kAsioSelectorSupported, 0},
                     {kAsioEngineVersion, 1},
                     {kAsioResetRequest, 1},
                     {kAsioBufferSizeChange, 1},
                     {kAsioResyncRequest, 1},
                     {kAsioLatenciesChanged, 1},
                     {kAsioSupportsTimeInfo, 1},
                     {8, 0}, // time code
                     {0, 0},
                     {-1, 0}};
    for (const auto& s : selectors)
        EXPECT_EQ(message(kAsioSelectorSupported, s.selector), s.supported) << s.selector;
    EXPECT_EQ(message(kAsioEngineVersion), asiohost::kHostEngineVersion);
    EXPECT_EQ(message(kAsioSupportsTimeInfo), 1);
    EXPECT_EQ(message(8), 0);
    // Asking changes nothing.
    EXPECT_FALSE(host().takeBufferRequest());
    EXPECT_TRUE(host().takeEvents().empty());
}

TEST_F(HostCallbacksTest, ResetsAndBufferSizeChangesAskForNewBuffersAndAreCounted)
{
    EXPECT_EQ(message(kAsioResetRequest), 1);
    EXPECT_TRUE(host().takeBufferRequest());
    EXPECT_FALSE(host().takeBufferRequest()); // taken once
    EXPECT_EQ(message(kAsioBufferSizeChange, 512), 1);
    EXPECT_TRUE(host().takeBufferRequest());
    EXPECT_EQ(message(kAsioResyncRequest), 1);
    EXPECT_FALSE(host().takeBufferRequest());
    EXPECT_EQ(message(kAsioLatenciesChanged), 1);
    EXPECT_TRUE(host().takeLatencyChange());
    host().callbacks()->sampleRateDidChange(88200.0);

    const asiohost::tNotificationCounts counts = host().counts();
    EXPECT_EQ(counts.resetRequests, 1u);
    EXPECT_EQ(counts.bufferSizeChanges, 1u);
    EXPECT_EQ(counts.resyncRequests, 1u);
    EXPECT_EQ(counts.latencyChanges, 1u);
    EXPECT_EQ(counts.sampleRateChanges, 1u);
    const std::vector<std::string> events = host().takeEvents();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[4], "the driver reports a sample rate of 88200 Hz");
}

// Renders channel c of every frame as (c + 1) * 1000 + the frame's number.
class CountingSource final : public asiohost::SignalSource
{
public:
    unsigned channels() const override { return 2; }
    void render(std::int32_t* const* targets, std::uint32_t frames) override
    {
        for (unsigned c = 0; c < 2; ++c)
        {
            for (std::uint32_t i = 0; i < frames; ++i)
                targets[c][i] = static_cast<std::int32_t>((c + 1) * 1000 + m_frame + i);
        }
        m_frame += frames;
    }

private:
    std::uint32_t m_frame = 0;
};

TEST_F(HostCallbacksTest, EachBufferSwitchFillsTheHalfTheDriverNamesAndNothingElse)
{
    constexpr std::uint32_t kFrames = 4;
    std::array<std::array<std::int32_t, kFrames>, 4> buffers{}; // half 0: 0, 1; half 1: 2, 3
    CountingSource source;
    host().setPlayback(&source, {buffers[0].data(), buffers[1].data()},
                       {buffers[2].data(), buffers[3].data()}, kFrames);

    host().callbacks()->bufferSwitch(1, ASIOTrue);
    EXPECT_EQ(buffers[0][0], 0);
    EXPECT_EQ(buffers[2][0], 1000);
    EXPECT_EQ(buffers[3][3], 2003);
    ASIOTime time{};
    host().callbacks()->bufferSwitchTimeInfo(&time, 0, ASIOTrue);
    EXPECT_EQ(buffers[0][0], 1004);
    EXPECT_EQ(buffers[1][3], 2007);
    EXPECT_EQ(buffers[2][0], 1000); // the other half kept
    // A half that does not exist is never written, but the period still counts.
    host().callbacks()->bufferSwitch(2, ASIOTrue);
    EXPECT_EQ(buffers[0][0], 1004);
    EXPECT_EQ(buffers[2][0], 1000);
    EXPECT_EQ(host().periods(), 3u);
}

// One stream as the driver plays it, in its own periods: the silence from the stop of the stream
// before (or from the start) to its first period, how many buffer switches come in each period
// (back to back when several), and the silence after its last period until it stops.
struct tStream
{
    double rate;
    long frames;
    std::uint64_t slack; // the periods one transfer brings
    std::uint64_t lead;
    std::vector<unsigned> switches;
    double trail = 0;
    double jitter = 0; // each switch moved by this part of a period, alternately early and late
};

// Late periods of streams played one after the other.
std::uint64_t latePeriods(const std::vector<tStream>& streams)
{
    using Clock = asiohost::SwitchTiming::Clock;
    const auto at = [](double seconds)
    {
        return Clock::time_point{} +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    asiohost::SwitchTiming timing;
    double now = 1000;
    for (const tStream& stream : streams)
    {
        const double period = stream.frames / stream.rate;
        timing.begin(period, stream.slack);
        now += stream.lead * period;
        for (std::size_t slot = 0; slot < stream.switches.size(); ++slot)
        {
            const double shift = (slot % 2 ? -stream.jitter : stream.jitter) * period;
            for (unsigned n = 0; n < stream.switches[slot]; ++n)
                timing.onSwitch(at(now + slot * period + shift + n * 1e-5));
        }
        now += (stream.switches.size() + stream.trail) * period;
        timing.end(at(now));
    }
    return timing.latePeriods();
}

// count periods, each with the pattern's switches in turn.
std::vector<unsigned> repeated(std::vector<unsigned> pattern, std::size_t count)
{
    std::vector<unsigned> switches;
    for (std::size_t slot = 0; slot < count; ++slot)
        switches.push_back(pattern[slot % pattern.size()]);
    return switches;
}

std::vector<unsigned> joined(std::vector<unsigned> a, const std::vector<unsigned>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SwitchTimingTest, LatePeriodsAreThePeriodsOfTimeWithoutABufferSwitch)
{
    // About 10 s at 44100 Hz with 256 frames, a transfer bringing up to three periods (as the
    // output latency of 602 frames says); and 1.5 s at 48000 Hz with 512 frames.
    constexpr std::size_t kTenSeconds = 1722;
    constexpr std::size_t kThreeSeconds = 517;
    const tStream steady{44100, 256, 3, 0, repeated({1}, kTenSeconds)};
    const auto like = [](tStream stream, std::vector<unsigned> switches)
    {
        stream.switches = std::move(switches);
        return stream;
    };
    tStream jittered = steady;
    jittered.jitter = 0.45;
    // Four periods a transfer, all at once; it stops just before the next transfer's periods.
    tStream bursts{44100, 256, 4, 0, repeated({4, 0, 0, 0}, 1720), 3.9};
    tStream stoppedComing = like(steady, repeated({1}, kTenSeconds / 2));
    stoppedComing.trail = kThreeSeconds;
    const tStream other{48000, 512, 2, 0, repeated({1}, 140)};
    tStream afterAGap = other;
    afterAGap.lead = 47; // half a second
    const tStream neverSwitched{44100, 256, 3, 0, {}, 30};

    struct tCase
    {
        const char* what;
        std::vector<tStream> streams;
        std::uint64_t silent; // periods the listener heard nothing, by the case's making
    };
    const tCase cases[] = {
        {"steady", {steady}, 0},
        {"steady, each switch up to 0.45 periods off", {jittered}, 0},
        {"four periods a transfer", {bursts}, 0},
        {"every second period skipped", {like(steady, repeated({1, 0}, kTenSeconds))}, 861},
        {"two of three periods skipped", {like(steady, repeated({1, 0, 0}, kTenSeconds))}, 1148},
        // Intervals of 3, 1, 3, 1, 3 periods: 6 of every 11 periods without a switch.
        {"60% of intervals three periods long",
         {like(steady, repeated({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0}, 1716))},
         1716 / 11 * 6},
        {"three seconds without a switch",
         {like(steady, joined(repeated({1}, 600),
                              joined(repeated({0}, kThreeSeconds), repeated({1}, 600))))},
         kThreeSeconds},
        {"stopped coming three seconds before the end", {stoppedComing}, kThreeSeconds},
        {"buffers created anew half a second after the stop", {steady, afterAGap}, 47},
        {"every second period skipped, before and after new buffers of another size",
         {like(steady, repeated({1, 0}, kTenSeconds)), like(other, repeated({1, 0}, 140))},
         861 + 70},
        {"buffers created anew before they played", {neverSwitched, steady}, 0},
    };
    for (const tCase& c : cases)
    {
        std::uint64_t slack = 0;
        for (const tStream& stream : c.streams)
            slack += stream.slack;
        const std::uint64_t late = latePeriods(c.streams);
        // Counted up to what transfers bring at once, and never more than was missed.
        EXPECT_LE(late, c.silent) << c.what;
        EXPECT_GE(late + slack + 1, c.silent) << c.what;
    }
}

// A WAV file of the test's own in a folder of its own.
class FilePlayerTest : public ::testing::Test
{
protected:
    std::string write(const capturecheck::tWavLayout& layout,
                      const std::function<std::int32_t(unsigned, std::uint64_t)>& sample)
    {
        const std::string path = m_folder.path() + "/file.wav";
        EXPECT_TRUE(capturecheck::writeWav(path, layout, sample));
        return path;
    }

    static asiohost::WavReader open(const std::string& path)
    {
        asiohost::WavReader reader;
        std::string error;
        EXPECT_TRUE(reader.open(path, error)) << error;
        return reader;
    }

    // Renders a period once the player has read it (or has read all there is), as the driver
    // renders from what was read ahead; the samples of each channel.
    static std::vector<std::vector<std::int32_t>> renderRead(asiohost::FilePlayer& player,
                                                             std::uint32_t frames)
    {
        EXPECT_TRUE(qxtest::waitUntil(
            [&] { return player.readAhead() >= frames || player.readingEnded(); }));
        std::vector<std::vector<std::int32_t>> samples(player.channels(),
                                                       std::vector<std::int32_t>(frames, -1));
        std::vector<std::int32_t*> targets;
        for (auto& channel : samples)
            targets.push_back(channel.data());
        player.render(targets.data(), frames);
        return samples;
    }

    qxtest::PrivateFolder m_folder{"qx-fileplayer"};
};

TEST_F(FilePlayerTest, PlaysTheFileOnceThenSilenceAndSaysWhenItIsDone)
{
    capturecheck::tWavLayout layout;
    layout.bits = 16;
    layout.channels = 1;
    layout.frames = 5;
    asiohost::FilePlayer player(open(
        write(layout, [](unsigned, std::uint64_t f) { return static_cast<std::int32_t>(f + 1); })));

    using tPeriod = std::vector<std::vector<std::int32_t>>;
    EXPECT_EQ(renderRead(player, 3), (tPeriod{{1 << 16, 2 << 16, 3 << 16}}));
    EXPECT_FALSE(player.finished());
    EXPECT_EQ(renderRead(player, 3), (tPeriod{{4 << 16, 5 << 16, 0}}));
    EXPECT_TRUE(player.finished());
    EXPECT_EQ(renderRead(player, 3), (tPeriod{{0, 0, 0}}));
    EXPECT_EQ(player.position(), 5u);
    EXPECT_EQ(player.lateFrames(), 0u);
}

// The file is read as it plays: one many times longer than what is read ahead of playing comes
// out sample for sample as the file holds it (each sample its own value), and ends where the
// file does.
TEST_F(FilePlayerTest, AFileFarLongerThanWhatIsReadAheadPlaysWholeAndInOrder)
{
    capturecheck::tWavLayout layout;
    layout.bits = 24;
    layout.channels = 3;
    layout.sampleRate = 8000;
    layout.frames = 250007; // over 30 s, and no whole number of periods
    const auto sample = [](unsigned c, std::uint64_t f)
    { return static_cast<std::int32_t>((f * 3 + c) % 0x7FFFFF) - 0x400000; };
    const std::string path = write(layout, sample);
    asiohost::WavFile whole;
    std::string error;
    ASSERT_TRUE(whole.load(path, error)) << error;
    asiohost::FilePlayer player(open(path));

    constexpr std::uint32_t kPeriod = 1024;
    std::uint64_t wrong = 0;
    for (std::uint64_t start = 0; start < layout.frames + kPeriod; start += kPeriod)
    {
        const auto period = renderRead(player, kPeriod);
        for (unsigned c = 0; c < layout.channels; ++c)
        {
            for (std::uint32_t i = 0; i < kPeriod; ++i)
            {
                const std::uint64_t frame = start + i;
                const std::int32_t expected = frame < whole.frames() ? whole.sample(frame, c) : 0;
                wrong += period[c][i] != expected ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(player.position(), layout.frames);
    EXPECT_TRUE(player.finished());
    EXPECT_EQ(player.lateFrames(), 0u);
    EXPECT_EQ(player.readError(), "");
}

// A file cut short while it plays: what was read before plays, then the player is done and says
// why reading stopped.
TEST_F(FilePlayerTest, AFileCutWhileItPlaysEndsWhereReadingFailedAndSaysWhy)
{
    capturecheck::tWavLayout layout;
    layout.bits = 16;
    layout.channels = 2;
    layout.sampleRate = 8000;
    layout.frames = 200000;
    const auto sample = [](unsigned c, std::uint64_t f)
    { return static_cast<std::int32_t>((f + c) % 0x7FFF); };
    const std::string path = write(layout, sample);
    asiohost::FilePlayer player(open(path));
    std::filesystem::resize_file(path, 44 + 10 * 4);

    constexpr std::uint32_t kPeriod = 1000;
    std::uint64_t wrong = 0;
    for (std::uint64_t start = 0; !player.finished() && start < layout.frames; start += kPeriod)
    {
        const auto period = renderRead(player, kPeriod);
        for (std::uint32_t i = 0; i < kPeriod && start + i < player.position(); ++i)
            wrong += period[1][i] != sample(1, start + i) << 16 ? 1 : 0;
    }
    EXPECT_TRUE(player.finished());
    EXPECT_GT(player.position(), 0u);
    EXPECT_LT(player.position(), layout.frames);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(player.readError(), "cannot be read: it got shorter while being read");
    EXPECT_EQ(player.lateFrames(), 0u);
}

// Buffers re-created before they played leave no line of their own, but count as created; buffers
// created anew at a format that already played add to that format's line.
TEST(PlaySummary, ListsEachFormatThatPlayedOnceAndCountsEveryCreation)
{
    asiohost::tPlayReport report;
    report.segments = {
        {48000, 256, 0}, {48000, 256, 571}, {44100, 512, 9}, {48000, 256, 20}, {48000, 128, 4}};
    report.periods = 604;
    const std::vector<std::string> lines = asiohost::summaryLines(report);
    std::vector<std::string> formats;
    for (const std::string& line : lines)
        if (line.rfind("  at ", 0) == 0)
            formats.push_back(line);
    EXPECT_EQ(formats, (std::vector<std::string>{"  at 48000 Hz, 256 frames: 591 periods",
                                                 "  at 44100 Hz, 512 frames: 9 periods",
                                                 "  at 48000 Hz, 128 frames: 4 periods"}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "buffer creations: 5"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "periods played: 604"), lines.end());
}
} // namespace
} // namespace asiohoste2e
