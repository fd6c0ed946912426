// The engine's start and stop commands as the device receives them, and what the driver makes
// of the device's answer.
#include "VembaMachine.h"

#include <sim/DeviceProtocol.h>

#include <qorx4/USBAudioFormat.h>

#include <gtest/gtest.h>

namespace vemba_test
{
namespace
{

namespace Protocol = QX::SIM::Protocol;

class StreamingCommandTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(machine.plugIn(), STATUS_SUCCESS); }

    // Builds the stream request as {rate, format, 0, outputs}, with 4 outputs in FORMAT_VEMBA2 by
    // default.
    NTSTATUS start(ULONG rate, ULONG format = USBAudioFormat::FORMAT_VEMBA2, ULONG outputs = 4)
    {
        return machine.protocolDevice().startAudioStreamingOnDevice({rate, format, 0, outputs});
    }
    Bytes lastSent() const { return machine.device->receivedMessages().back(); }

    VembaMachine machine;
};

class StartAtRateTest : public StreamingCommandTest, public ::testing::WithParamInterface<ULONG>
{
};

// The device model knows each rate's code and the packet size it requires; the driver's command
// must satisfy it.
TEST_P(StartAtRateTest, TheDeviceStreamsAtTheRateWithThePacketSizeItExpects)
{
    const ULONG rate = GetParam();
    const Protocol::tRate* expected = Protocol::rateForHz(rate);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(start(rate), STATUS_SUCCESS);
    const uint16_t packet = Protocol::packetSizeFor(*expected, 4);
    // The start command is id 9, the rate code, 2, the packet size low byte then high byte, and 1.
    // At 48000 Hz with 4 outputs, the packet size is 0x70 = 112 = 4 × 4 × 7.
    EXPECT_EQ(lastSent(), (Bytes{9, expected->code, 2, static_cast<UCHAR>(packet & 0xFF),
                                 static_cast<UCHAR>(packet >> 8), 1}));
    EXPECT_TRUE(machine.device->isStreaming());
    EXPECT_EQ(machine.device->sampleRate(), rate);
    EXPECT_EQ(machine.device->packetSize(), packet);
    EXPECT_EQ(machine.device->protocolErrors(), 0u);

    EXPECT_EQ(machine.protocolDevice().stopAudioStreamingOnDevice(), STATUS_SUCCESS);
    // Stop sends 255 in the rate position and a zero packet size.
    EXPECT_EQ(lastSent(), (Bytes{9, 255, 0, 0, 0, 1}));
    EXPECT_FALSE(machine.device->isStreaming());
}

INSTANTIATE_TEST_SUITE_P(Rates, StartAtRateTest,
                         ::testing::Values(44100, 48000, 88200, 96000, 192000));

struct tCommandCase
{
    const char* name;
    ULONG rate;
    ULONG format;
    ULONG outputs;
    Bytes command;
};

// Lets gtest print the case name instead of the raw struct.
void PrintTo(const tCommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandBytesTest : public StreamingCommandTest,
                         public ::testing::WithParamInterface<tCommandCase>
{
};

// Packet size = bytes per sample (3 for formats 0 and 0x82, else 4) x outputs x the rate's
// frame allowance, at most 512.
TEST_P(CommandBytesTest, TheCommandNamesTheFormatsPacketSize)
{
    const tCommandCase& c = GetParam();
    // A fixed {9, 1} reply makes the start succeed whatever the model would answer, so only the
    // sent bytes are checked.
    machine.device->setReplyPolicy(9, {QX::SIM::tReplyPolicy::eMode::eReplace, {9, 1}});
    ASSERT_EQ(start(c.rate, c.format, c.outputs), STATUS_SUCCESS);
    EXPECT_EQ(lastSent(), c.command);
}

// The packet sizes trace the rule above. At 192000 with 4 × 4, 0x1B0 = 432 = 16 × 27. At 44100
// with 3 × 4, 84 = 12 × 7. At 96000 with 3 × 2, 84 = 6 × 14. For CappedAt512, 3 × 8 × 27 = 648 is
// capped at 0x200. At 88200 with 4 × 2, 104 = 8 × 13.
INSTANTIATE_TEST_SUITE_P(
    Formats, CommandBytesTest,
    ::testing::Values(tCommandCase{"Vemba2At48k", 48000, 2, 4, {9, 1, 2, 0x70, 0x00, 1}},
                      tCommandCase{"Vemba2At192k", 192000, 2, 4, {9, 3, 2, 0xB0, 0x01, 1}},
                      tCommandCase{"Pcm24At44k1", 44100, 0, 4, {9, 0, 2, 84, 0, 1}},
                      tCommandCase{"Packed24At96k", 96000, 0x82, 2, {9, 2, 2, 84, 0, 1}},
                      tCommandCase{"CappedAt512", 192000, 0x82, 8, {9, 3, 2, 0x00, 0x02, 1}},
                      tCommandCase{"Vemba3At88k2", 88200, 3, 2, {9, 4, 2, 104, 0, 1}}),
    [](const ::testing::TestParamInfo<tCommandCase>& info)
    { return std::string(info.param.name); });

struct tReplyCase
{
    const char* name;
    QX::SIM::tReplyPolicy policy;
    NTSTATUS startStatus;
};

void PrintTo(const tReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartReplyTest : public StreamingCommandTest, public ::testing::WithParamInterface<tReplyCase>
{
};

TEST_P(StartReplyTest, OnlyTheReplyNineOneStartsTheDevice)
{
    machine.device->setReplyPolicy(9, GetParam().policy);
    EXPECT_EQ(start(48000), GetParam().startStatus);
}

using Mode = QX::SIM::tReplyPolicy::eMode;
// Only {9, 1} gives success. A {9, 0}, {9, 2} or one-byte {9} reply gives
// STATUS_INVALID_PARAMETER, and no reply at all times out.
INSTANTIATE_TEST_SUITE_P(
    Replies, StartReplyTest,
    ::testing::Values(tReplyCase{"Done", {Mode::eReplace, {9, 1}}, STATUS_SUCCESS},
                      tReplyCase{"Refused", {Mode::eReplace, {9, 0}}, STATUS_INVALID_PARAMETER},
                      tReplyCase{"OtherCode", {Mode::eReplace, {9, 2}}, STATUS_INVALID_PARAMETER},
                      tReplyCase{"IdOnly", {Mode::eReplace, {9}}, STATUS_INVALID_PARAMETER},
                      tReplyCase{"NoAnswer", {Mode::eWithhold, {}}, STATUS_IO_TIMEOUT}),
    [](const ::testing::TestParamInfo<tReplyCase>& info) { return std::string(info.param.name); });

TEST_F(StreamingCommandTest, TheStopReplyIsNotExamined)
{
    // A refusing {9, 0} reply still lets stop succeed; only a missing reply fails it, with
    // STATUS_IO_TIMEOUT.
    machine.device->setReplyPolicy(9, {Mode::eReplace, {9, 0}});
    EXPECT_EQ(machine.protocolDevice().stopAudioStreamingOnDevice(), STATUS_SUCCESS);
    EXPECT_EQ(lastSent(), (Bytes{9, 255, 0, 0, 0, 1}));
    machine.device->setReplyPolicy(9, {Mode::eWithhold, {}});
    EXPECT_EQ(machine.protocolDevice().stopAudioStreamingOnDevice(), STATUS_IO_TIMEOUT);
}

TEST_F(StreamingCommandTest, ARateTheDeviceDoesNotKnowIsRefusedUnsent)
{
    size_t before = machine.device->receivedMessages().size();
    // 32000 Hz has no rate code, so the driver fails the start before sending, and the received
    // count stays unchanged.
    EXPECT_EQ(start(32000), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(machine.device->receivedMessages().size(), before);
}

} // namespace
} // namespace vemba_test
