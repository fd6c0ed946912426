// The device's in stream paces the output: every in request that delivered data yields one out
// request, starting the USB buffer length + 2 frames after it, carrying as many frames as the in
// request delivered bytes; over ten simulated seconds the device sees no gap and no marker error
// at every rate and USB buffer length, with and without clock drift.
#include "StreamingMachine.h"

#include <sim/SequenceSignal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{

using namespace streaming;

struct PacingCase
{
    uint32_t rate;
    uint32_t usbBufferMs;
    double driftPpm;
};

std::string caseName(const ::testing::TestParamInfo<PacingCase>& info)
{
    const PacingCase& c = info.param;
    std::string drift = c.driftPpm == 0  ? "nodrift"
                        : c.driftPpm > 0 ? "plus" + std::to_string(int(c.driftPpm)) + "ppm"
                                         : "minus" + std::to_string(int(-c.driftPpm)) + "ppm";
    return std::to_string(c.rate) + "Hz_" + std::to_string(c.usbBufferMs) + "ms_" + drift;
}

class Pacing : public ::testing::TestWithParam<PacingCase>
{
};

TEST_P(Pacing, EveryInRequestPacesOneOutRequestWithoutGapOrMarkerError)
{
    const PacingCase c = GetParam();
    StreamingMachine machine({c.driftPpm});
    machine.setRate(c.rate);
    machine.setBufferConfig({BUFFER_PRESET_CUSTOM, 256, c.usbBufferMs});
    machine.timed->setTrafficRecording(true);
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(10000);

    const QX::SIM::tOutputStats out = machine.device->outputStats();
    EXPECT_EQ(out.gaps, 0u);
    EXPECT_EQ(out.missingPackets, 0u);
    EXPECT_EQ(out.markerErrors, 0u);
    EXPECT_EQ(out.misalignedPackets, 0u);
    EXPECT_EQ(out.oversizePackets, 0u);
    EXPECT_EQ(out.emptyPackets, 0u);
    for (const QX::SIM::tSequenceCounts& counts : machine.device->sequenceCounts())
    {
        EXPECT_GT(counts.matched, 9ull * c.rate);
        EXPECT_EQ(counts.jumps, 0u);
        EXPECT_EQ(counts.invalid, 0u);
        EXPECT_EQ(counts.dropouts, 0u);
    }
    const tDriverStatus status = machine.status();
    EXPECT_EQ(status.inputErrors + status.outputErrors + status.streamErrors, 0u);

    // Sum the traffic per in request: requests span usbBufferMs frames from the first in packet.
    const std::vector<TimedDevice::tPacket>& in = machine.timed->inPackets();
    const std::vector<TimedDevice::tPacket>& outPackets = machine.timed->outPackets();
    ASSERT_FALSE(in.empty());
    const uint64_t requestMicroframes = 8ull * c.usbBufferMs;
    const uint64_t first = in.front().microframe;
    ASSERT_EQ(first % 8, 0u); // the first in request starts on a frame
    const uint64_t lead = 8ull * (c.usbBufferMs + 2);
    std::map<uint64_t, uint64_t> inBytes;
    std::map<uint64_t, std::vector<uint32_t>> outLengths;
    for (const TimedDevice::tPacket& p : in)
    {
        inBytes[(p.microframe - first) / requestMicroframes] += p.bytes;
    }
    for (const TimedDevice::tPacket& p : outPackets)
    {
        ASSERT_GE(p.microframe, first + lead) << "an out packet before its in request";
        outLengths[(p.microframe - first - lead) / requestMicroframes].push_back(p.bytes);
    }
    // Every in request but the few still under way at the end was answered.
    ASSERT_GE(outLengths.size() + 7, inBytes.size());
    // The last out request may still be on its way when the run ends.
    outLengths.erase(std::prev(outLengths.end()));
    uint64_t checked = 0;
    for (const auto& [request, lengths] : outLengths)
    {
        ASSERT_TRUE(inBytes.count(request)) << request;
        ASSERT_EQ(lengths.size(), requestMicroframes) << request;
        uint64_t sum = 0;
        uint32_t shortest = lengths.front();
        uint32_t longest = lengths.front();
        for (uint32_t length : lengths)
        {
            sum += length;
            shortest = std::min(shortest, length);
            longest = std::max(longest, length);
        }
        EXPECT_EQ(sum, inBytes[request]) << request;
        // Spread evenly: packets differ by one frame at most.
        EXPECT_LE(longest - shortest, 16u) << request;
        ++checked;
    }
    EXPECT_GT(checked, 9000u / c.usbBufferMs);
    client->close();
}

std::vector<PacingCase> pacingCases()
{
    std::vector<PacingCase> cases;
    for (uint32_t rate : {44100u, 48000u, 88200u, 96000u})
    {
        for (uint32_t usbBufferMs = 1; usbBufferMs <= 4; ++usbBufferMs)
        {
            cases.push_back({rate, usbBufferMs, 0.0});
        }
        for (double drift : {200.0, -200.0})
        {
            for (uint32_t usbBufferMs = 1; usbBufferMs <= 4; ++usbBufferMs)
            {
                cases.push_back({rate, usbBufferMs, drift});
            }
        }
    }
    return cases;
}

TEST(PacingGaps, AnInRequestThatDeliveredNothingYieldsNoOutRequestAndTheCycleGoesOn)
{
    StreamingMachine machine;
    machine.setRate(48000);
    machine.setBufferConfig({6, 0, 1});
    machine.timed->setTrafficRecording(true);
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(100);
    ASSERT_FALSE(machine.timed->inPackets().empty());
    // The whole of one in request (eight microframes from a request's start) comes back empty.
    const uint64_t first = machine.timed->inPackets().front().microframe;
    const uint64_t lost = first + 8 * 200;
    machine.timed->loseInPackets(lost, lost + 8);
    machine.run(300);

    // Its out request is missing: one hole of eight packets, where its out request would have
    // started (three frames after it); the requests before and after it are there.
    const QX::SIM::tOutputStats out = machine.device->outputStats();
    EXPECT_EQ(out.gaps, 1u);
    EXPECT_EQ(out.missingPackets, 8u);
    std::vector<uint64_t> outMicroframes;
    for (const TimedDevice::tPacket& p : machine.timed->outPackets())
    {
        outMicroframes.push_back(p.microframe);
    }
    for (uint64_t m = lost + 24 - 8; m < lost + 24 + 16; ++m)
    {
        const bool sent =
            std::find(outMicroframes.begin(), outMicroframes.end(), m) != outMicroframes.end();
        EXPECT_EQ(sent, m < lost + 24 || m >= lost + 32) << m - lost;
    }
    // The in requests went on: no panic, no error, streaming.
    const tDriverStatus status = machine.status();
    EXPECT_EQ(status.state, DRIVER_STATE_STREAMING);
    EXPECT_EQ(status.inputErrors + status.outputErrors + status.streamErrors, 0u);
    EXPECT_GT(machine.timed->inPackets().back().microframe, lost + 8 * 100);
    client->close();
}

INSTANTIATE_TEST_SUITE_P(RatesLengthsAndDrift, Pacing, ::testing::ValuesIn(pacingCases()),
                         caseName);

} // namespace
