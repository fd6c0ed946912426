// Several clients at once, masked channels, and a client that falls behind.
#include "StreamingMachine.h"

#include <sim/SequenceSignal.h>

#include <gtest/gtest.h>

namespace
{

using namespace streaming;

// Returns a signal that ignores both of its arguments and yields value for every sample.
std::function<int32_t(uint32_t, uint64_t)> constant(int32_t value)
{
    return [value](uint32_t, uint64_t) { return value; };
}

// The last frames the device received, all of them, per channel.
void expectTail(const std::vector<int32_t>& recorded, uint64_t frames,
                const std::array<int32_t, 4>& expected)
{
    // A failed ASSERT here returns only from this helper, and the calling test goes on.
    ASSERT_GE(recorded.size(), frames * 4);
    uint64_t mismatches = 0;
    for (uint64_t i = recorded.size() - frames * 4; i < recorded.size(); ++i)
    {
        // Taking the index modulo 4 picks the channel, which holds while the recording is whole
        // frames of four samples.
        mismatches += recorded[i] != expected[i % 4] ? 1 : 0;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(Mixing, ClientsAreSummedAndOnlyTheFinalSumIsClipped)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> clients;
        int32_t expected;
    };
    // The first case sums 0x600000 and 0x600000 to 0xC00000, which clips to 0x7FFFFF. The
    // three-client case passes through that same 0xC00000 yet ends at 0x600000, so only the final
    // sum is clipped. The negative case reaches -0xC00000 and clips to -0x800000.
    const Case cases[] = {
        {"two clients", {0x600000, 0x600000}, 0x7FFFFF},
        {"three clients", {0x600000, 0x600000, -0x600000}, 0x600000},
        {"two clients below", {-0x600000, -0x600000}, -0x800000},
        {"one client", {0x123456}, 0x123456},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StreamingMachine machine;
        std::vector<std::unique_ptr<SharedBufferClient>> clients;
        for (int32_t value : c.clients)
        {
            clients.push_back(machine.client());
            clients.back()->signal = constant(value);
            ASSERT_EQ(clients.back()->registerClient(), STATUS_SUCCESS);
            ASSERT_EQ(clients.back()->map(), STATUS_SUCCESS);
            // Seven milliseconds pass between mappings, so later clients join a stream already
            // running.
            machine.run(7);
        }
        machine.run(500);
        expectTail(machine.device->recordedFrames(), 4410,
                   {c.expected, c.expected, c.expected, c.expected});
        EXPECT_EQ(machine.status().outputErrors, 0u);
        for (auto& client : clients)
        {
            client->close();
        }
    }
}

TEST(Mixing, ChannelsWhoseMaskBitIsClearAreSilent)
{
    StreamingMachine machine;
    auto client = machine.client();
    // Mask 0x5 sets bits 0 and 2, so only channels 0 and 2 carry the client's sequence.
    client->outputMask = 0x5;
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(500);
    const std::vector<QX::SIM::tSequenceCounts> counts = machine.device->sequenceCounts();
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_GT(counts[0].matched, 10000u);
    EXPECT_GT(counts[2].matched, 10000u);
    // The silent channels show no matched, invalid or jumped sequence samples at all.
    EXPECT_EQ(counts[1].matched + counts[1].invalid + counts[1].jumps, 0u);
    EXPECT_EQ(counts[3].matched + counts[3].invalid + counts[3].jumps, 0u);
    for (uint32_t ch : {0u, 2u})
    {
        EXPECT_EQ(counts[ch].jumps + counts[ch].invalid, 0u) << ch;
    }
    client->close();
}

TEST(Mixing, MaskBitsBeyondTheChannelsAreIgnored)
{
    StreamingMachine machine;
    auto client = machine.client();
    // 0xFFFFFFF0 sets only bits 4 to 31, none of which names one of the four outputs, so every
    // output stays at 0.
    client->outputMask = 0xFFFFFFF0; // nothing of the four outputs
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(300);
    expectTail(machine.device->recordedFrames(), 4410, {0, 0, 0, 0});
    client->close();
}

TEST(Underruns, AStalledClientCostsOneUnderrunPerShortStepAndTheStatisticsFlagClearsThem)
{
    StreamingMachine machine;
    machine.setRate(48000);
    // At 48 kHz with a 1 ms USB buffer, each step moves 48 frames against a 256-frame period.
    machine.setBufferConfig({BUFFER_PRESET_CUSTOM, 256, 1});
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(200);
    ASSERT_EQ(machine.status().clientUnderruns, 0u);

    client->stalled = true;
    const uint32_t periodBefore = client->header()->clientPeriod;
    const uint32_t stallMs = 256;
    machine.run(stallMs);
    const tDriverStatus stalled = machine.status();
    const uint32_t movedByDriver = client->header()->clientPeriod - periodBefore;
    // The ring runs short once per period the client misses (48 frames a step, 256 a period),
    // and each time the driver skips the period for the client.
    const uint32_t missed = stallMs * 48 / 256;
    EXPECT_GE(stalled.clientUnderruns, missed - 2);
    EXPECT_LE(stalled.clientUnderruns, missed + 2);
    // The driver moves the stalled client's counter once per underrun, so the two numbers match
    // exactly.
    EXPECT_EQ(movedByDriver, stalled.clientUnderruns);
    EXPECT_EQ(stalled.state, DRIVER_STATE_STREAMING);

    client->stalled = false;
    machine.run(200);
    const uint32_t underruns = machine.status().clientUnderruns;
    // After the client resumes, at most one more underrun may be counted.
    EXPECT_LE(underruns, stalled.clientUnderruns + 1);
    const uint32_t otherFlags = STATISTICS_INPUT_ERRORS | STATISTICS_OUTPUT_ERRORS;
    // Resetting only the input and output error flags leaves the underrun count as it was.
    EXPECT_EQ(client->control(IOCTL_AUDIO_RESET_STATISTICS, &otherFlags, 4), STATUS_SUCCESS);
    EXPECT_EQ(machine.status().clientUnderruns, underruns);
    const uint32_t underrunFlag = STATISTICS_CLIENT_UNDERRUNS;
    EXPECT_EQ(client->control(IOCTL_AUDIO_RESET_STATISTICS, &underrunFlag, 4), STATUS_SUCCESS);
    EXPECT_EQ(machine.status().clientUnderruns, 0u);
    const QX::SIM::tOutputStats out = machine.device->outputStats();
    EXPECT_EQ(out.gaps, 0u);
    EXPECT_EQ(out.markerErrors, 0u);
    client->close();
}

TEST(Underruns, AClientCounterFarAheadOrBehindCannotStallTheStep)
{
    // The jumps put the counter a quarter of the 32-bit range ahead, a quarter behind once it
    // wraps, and 5 periods ahead.
    for (uint32_t jump : {0x40000000u, 0xC0000000u, 5u})
    {
        SCOPED_TRACE(jump);
        StreamingMachine machine;
        auto client = machine.client();
        ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
        ASSERT_EQ(client->map(), STATUS_SUCCESS);
        machine.run(100);
        client->stalled = true;
        // Once stalled, the client no longer moves its counter, so the jump stays in place for the
        // whole run.
        client->header()->clientPeriod += jump;
        machine.run(300);
        const QX::SIM::tOutputStats out = machine.device->outputStats();
        EXPECT_EQ(out.gaps, 0u);
        EXPECT_EQ(out.markerErrors, 0u);
        EXPECT_TRUE(machine.device->isStreaming());
        EXPECT_EQ(machine.status().state, DRIVER_STATE_STREAMING);
        client->close();
    }
}

} // namespace
