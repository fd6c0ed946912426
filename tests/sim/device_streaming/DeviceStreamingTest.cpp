// The audio interface's isochronous streams through the host controller: the in stream paced by
// its sample clock, the out stream decoded and checked, and a loop through both at every rate.

#include "../support/DeviceHarness.h"

#include <cmath>

namespace QX::SIM::Testing
{
namespace
{

using Bytes = std::vector<uint8_t>;
using Packets = std::vector<Bytes>;
// A frame is one sample per channel, so packet lengths are whole multiples of 16 bytes.
constexpr uint32_t kFrameBytes = 16; // four channels of four bytes

// Host-side packets carrying the given numbers of frames, written in the host's stream format.
Packets hostPackets(VembaStreamWriter& writer, const std::vector<uint32_t>& framesPerPacket)
{
    // The writer continues its stream across calls, so the packets carry consecutive frames with
    // no breaks between them.
    Packets packets;
    for (uint32_t frames : framesPerPacket)
    {
        Bytes p(size_t(frames) * kFrameBytes);
        writer.write(p);
        packets.push_back(std::move(p));
    }
    return packets;
}

VembaStreamWriter sequenceWriter(uint64_t& frame)
{
    // The lambda holds frame by reference, so the caller's counter must outlive the writer; it
    // advances once per frame written.
    return VembaStreamWriter(hostToDeviceLayout(4),
                             [&frame](std::span<int32_t> f)
                             {
                                 for (size_t at = 0; at < f.size(); at += 4, ++frame)
                                 {
                                     for (uint32_t ch = 0; ch < 4; ++ch)
                                         f[at + ch] = sequenceSample(ch, frame);
                                 }
                             });
}

struct PacingCase
{
    uint32_t rate;
    double ppm;
};

class InStreamPacing : public ::testing::TestWithParam<PacingCase>
{
};

TEST_P(InStreamPacing, EveryMicroframeCarriesTheFramesItsClockProduced)
{
    const PacingCase c = GetParam();
    DeviceHarness h;
    h.device->setClockDrift(c.ppm);
    ASSERT_EQ((Bytes{9, 1}), h.streaming(c.rate));
    // collectIn counts 1 ms USB frames; 1000 of them are 8000 microframes, one in-packet each.
    const Packets packets = h.collectIn(1000); // one second

    // At 44100 Hz with no drift this is 5.5125 frames per microframe, so each packet must hold 5
    // or 6 frames.
    const double perMicroframe = c.rate * (1.0 + c.ppm * 1e-6) / 8000.0;
    const uint32_t allowance = Protocol::rateForHz(c.rate)->framesPerPacket;
    uint64_t frames = 0;
    ASSERT_EQ(8000u, packets.size());
    for (const Bytes& p : packets)
    {
        ASSERT_EQ(0u, p.size() % kFrameBytes);
        const uint32_t n = static_cast<uint32_t>(p.size() / kFrameBytes);
        EXPECT_GE(n, static_cast<uint32_t>(std::floor(perMicroframe)));
        EXPECT_LE(n, static_cast<uint32_t>(std::ceil(perMicroframe)));
        EXPECT_LE(n, allowance);
        EXPECT_LE(p.size(), h.device->packetSize());
        frames += n;
    }
    // Over the second the packets may stray from the exact total by less than one frame, so the
    // clock's remainder must carry from one microframe to the next.
    EXPECT_LT(std::abs(double(frames) - 8000 * perMicroframe), 1.0);

    const tInputStats s = h.device->inputStats();
    EXPECT_EQ(frames, s.framesCollected);
    EXPECT_EQ(8000u, s.packetsCollected);
    // Every microframe either delivers its packet or counts it as missed, and every generated
    // frame is either collected or missed.
    EXPECT_EQ(s.microframes, s.packetsCollected + s.packetsMissed);
    EXPECT_EQ(s.framesGenerated, s.framesCollected + s.framesMissed);
    EXPECT_LT(std::abs(double(s.framesGenerated) - s.microframes * perMicroframe), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, InStreamPacing,
                         ::testing::Values(PacingCase{44100, 0}, PacingCase{48000, 0},
                                           PacingCase{88200, 0}, PacingCase{96000, 0},
                                           PacingCase{192000, 0}, PacingCase{48000, 250},
                                           PacingCase{44100, -120.5}, PacingCase{96000, 1000}),
                         [](const auto& info)
                         {
                             // The drift is truncated for the name, so -120.5 ppm gives
                             // 44100Hz_minus120ppm.
                             return std::to_string(info.param.rate) + "Hz_" +
                                    (info.param.ppm < 0 ? "minus" : "plus") +
                                    std::to_string(int(std::abs(info.param.ppm))) + "ppm";
                         });

class Loop : public ::testing::TestWithParam<uint32_t>
{
};

// The host reads the in stream, decodes it, and sends the same frames back in packets of the
// same sizes, as the driver does: the device must decode exactly the signal it sent.
TEST_P(Loop, InStreamDecodesAndComesBackThroughTheOutStreamUnchanged)
{
    const uint32_t rate = GetParam();
    DeviceHarness h;
    h.device->setInputSignal(sequenceSample);
    // Recording makes the device keep the frames it decodes from the out stream for recordedFrames
    // below.
    h.device->setRecording(true);
    ASSERT_EQ((Bytes{9, 1}), h.streaming(rate));
    const Packets in = h.collectIn(64);

    std::deque<std::array<int32_t, 4>> decoded;
    VembaStreamReader reader(deviceToHostLayout(4));
    std::vector<uint32_t> framesPerPacket;
    for (const Bytes& p : in)
    {
        // The sizes of the in packets are kept so the out stream can be sent back in packets of
        // the same sizes.
        framesPerPacket.push_back(static_cast<uint32_t>(p.size() / kFrameBytes));
        reader.push(p,
                    [&](std::span<const int32_t> f)
                    {
                        for (size_t at = 0; at < f.size(); at += 4)
                            decoded.push_back({f[at], f[at + 1], f[at + 2], f[at + 3]});
                    });
    }
    EXPECT_EQ(0u, reader.markerErrors());
    // 64 USB frames are 512 microframes; at least five frames per microframe means more than 2560
    // frames.
    ASSERT_GT(decoded.size(), 64u * 8 * 5);
    // The stream ran before the host asked for it; from the first frame read on, none is lost.
    const uint64_t firstFrame = static_cast<uint32_t>(decoded[0][0]) & 0xFFFFF;
    for (size_t k = 0; k < decoded.size(); ++k)
    {
        for (uint32_t ch = 0; ch < 4; ++ch)
            ASSERT_EQ(sequenceSample(ch, firstFrame + k), decoded[k][ch])
                << "frame " << k << " ch " << ch;
    }

    // The host sends back what it decoded; the frame still open at the end of the in stream
    // continues the sequence.
    size_t next = 0;
    VembaStreamWriter writer(hostToDeviceLayout(4),
                             [&](std::span<int32_t> f)
                             {
                                 for (size_t at = 0; at < f.size(); at += 4, ++next)
                                 {
                                     for (uint32_t ch = 0; ch < 4; ++ch)
                                         f[at + ch] = next < decoded.size()
                                                          ? decoded[next][ch]
                                                          : sequenceSample(ch, firstFrame + next);
                                 }
                             });
    // Counters are cleared so that outputStats and sequenceCounts cover only the out stream sent
    // below.
    h.device->resetStats();
    const Packets out = hostPackets(writer, framesPerPacket);
    h.playOut(out);

    const tOutputStats stats = h.device->outputStats();
    EXPECT_EQ(in.size(), stats.packets);
    EXPECT_EQ(0u, stats.markerErrors);
    EXPECT_EQ(0u, stats.gaps);
    EXPECT_EQ(0u, stats.oversizePackets);
    EXPECT_EQ(0u, stats.misalignedPackets);
    // Every frame but the half-sent first one, and the one still open at the end, arrives.
    uint64_t bytes = 0;
    for (const Bytes& p : out)
        bytes += p.size();
    EXPECT_EQ(bytes / kFrameBytes - 1, stats.frames);
    const std::vector<int32_t> received = h.device->recordedFrames();
    ASSERT_EQ(stats.frames * 4, received.size());
    for (size_t k = 0; k < stats.frames; ++k)
    {
        for (uint32_t ch = 0; ch < 4; ++ch)
            ASSERT_EQ(sequenceSample(ch, firstFrame + 1 + k), received[k * 4 + ch])
                << "frame " << k << " ch " << ch;
    }
    // Each channel's checker must have matched every received frame without a jump.
    for (const tSequenceCounts& s : h.device->sequenceCounts())
    {
        EXPECT_EQ(stats.frames, s.matched);
        EXPECT_EQ(0u, s.jumps);
        EXPECT_EQ(0u, s.invalid);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, Loop, ::testing::Values(44100u, 48000u, 88200u, 96000u));

TEST(OutStream, LateRequestLeavesAHoleTheDeviceCounts)
{
    DeviceHarness h;
    ASSERT_EQ((Bytes{9, 1}), h.streaming(48000));
    uint64_t frame = 0;
    VembaStreamWriter writer = sequenceWriter(frame);
    // Ten USB frames of 8 packets, each packet carrying 6 frames.
    const Packets packets = hostPackets(writer, std::vector<uint32_t>(10 * 8, 6));
    h.playOut(packets, {4}); // the fifth frame's request comes too late
    const tOutputStats s = h.device->outputStats();
    // Dropping the fifth USB frame's request loses its 8 packets, leaving 72 and one gap of 8.
    EXPECT_EQ(72u, s.packets);
    EXPECT_EQ(1u, s.gaps);
    EXPECT_EQ(8u, s.missingPackets);
    EXPECT_EQ(0u, s.markerErrors);
    for (const tSequenceCounts& c : h.device->sequenceCounts())
    {
        EXPECT_EQ(1u, c.jumps) << "the frames of the hole are missing";
        EXPECT_EQ(0u, c.invalid);
    }
}

TEST(OutStream, PacketsOutOfShapeAreCounted)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> lengths; // bytes per packet; one frame is 16 bytes
        // The value 8 matches no packet index among the eight packets, so those cases lose no
        // byte.
        size_t shortened;              // this packet loses its last byte on the way
        bool stopFirst;
        uint64_t oversize, misaligned, empty, whileStopped;
        bool markerErrors;
    };
    const Case cases[] = {
        {"in shape", {96, 96, 112, 96, 96, 80, 96, 96}, 8, false, 0, 0, 0, 0, false},
        {"one packet too long", {96, 96, 128, 96, 96, 96, 96, 96}, 8, false, 1, 0, 0, 0, false},
        {"odd length, stream intact",
         {96, 96, 97, 95, 96, 96, 96, 96},
         8,
         false,
         0,
         2,
         0,
         0,
         false},
        {"a byte lost", {96, 96, 96, 96, 96, 96, 96, 96}, 2, false, 0, 1, 0, 0, true},
        {"an empty packet", {96, 96, 0, 96, 96, 96, 96, 96}, 8, false, 0, 0, 1, 0, false},
        {"while stopped", {96, 96, 96, 96, 96, 96, 96, 96}, 8, true, 0, 0, 0, 8, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh harness per case keeps one case's counters from mixing with the next.
        DeviceHarness h;
        ASSERT_EQ((Bytes{9, 1}), h.streaming(48000));
        if (c.stopFirst)
        {
            // Rate 0 stops the stream, so every packet that follows is counted as arriving while
            // stopped.
            ASSERT_EQ((Bytes{9, 1}), h.streaming(0));
        }
        uint64_t frame = 0;
        VembaStreamWriter writer = sequenceWriter(frame);
        Packets packets;
        for (uint32_t length : c.lengths)
        {
            Bytes p(length);
            writer.write(p);
            if (packets.size() == c.shortened)
                p.pop_back();
            packets.push_back(std::move(p));
        }
        h.playOut(packets);
        const tOutputStats s = h.device->outputStats();
        EXPECT_EQ(8u, s.packets);
        EXPECT_EQ(c.oversize, s.oversizePackets);
        EXPECT_EQ(c.misaligned, s.misalignedPackets);
        EXPECT_EQ(c.empty, s.emptyPackets);
        EXPECT_EQ(c.whileStopped, s.packetsWhileStopped);
        EXPECT_EQ(c.markerErrors, s.markerErrors > 0);
        EXPECT_EQ(0u, s.gaps);
    }
}

TEST(InStream, FramesWithoutARequestAreMissedNotDelayed)
{
    DeviceHarness h;
    h.device->setInputSignal(sequenceSample);
    ASSERT_EQ((Bytes{9, 1}), h.streaming(48000));
    const tInputStats before = h.device->inputStats();
    // Twelve USB frames are 96 microframes; skipping the requests of frames 5 and 6 removes 16 of
    // them, leaving 80 packets.
    const Packets packets = h.collectIn(12, {5, 6});
    const tInputStats after = h.device->inputStats();
    EXPECT_EQ(80u, packets.size());
    EXPECT_EQ(80u, after.packetsCollected - before.packetsCollected);
    EXPECT_EQ(after.microframes, after.packetsCollected + after.packetsMissed);

    // The host sees the stream jump over the two frames' worth of samples it did not ask for.
    VembaStreamReader reader(deviceToHostLayout(4));
    // Only channel 2's samples go to the checker: the loop starts at index 2 and steps over one
    // frame at a time.
    SequenceChecker checker(2);
    for (const Bytes& p : packets)
        reader.push(p,
                    [&](std::span<const int32_t> f)
                    {
                        for (size_t at = 2; at < f.size(); at += 4)
                            checker.check(f[at]);
                    });
    // The skipped microframes show up as exactly one jump, with the marker stream still intact.
    EXPECT_EQ(1u, checker.counts().jumps);
    EXPECT_EQ(0u, reader.markerErrors());
}

TEST(InStream, NothingIsSentWhileStopped)
{
    DeviceHarness h;
    const Packets packets = h.collectIn(4);
    // Four USB frames give 32 microframes; each still yields a packet, and with no stream started
    // every one is empty.
    ASSERT_EQ(32u, packets.size());
    for (const Bytes& p : packets)
        EXPECT_TRUE(p.empty());
    EXPECT_EQ(0u, h.device->inputStats().framesGenerated);
}

} // namespace
} // namespace QX::SIM::Testing
