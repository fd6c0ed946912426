// D0 entry reads the device's features; a device that never answers keeps the device from
// starting.
#include "VembaMachine.h"

#include <km/Scheduler.h>

#include <gtest/gtest.h>

namespace vemba_test
{
namespace
{

struct tPorts
{
    UCHAR outputs;
    UCHAR inputs;
};

class FeaturesTest : public ::testing::TestWithParam<tPorts>
{
};

TEST_P(FeaturesTest, TheFeaturesAreReadAtD0EntryAndGiveTheMidiPortCounts)
{
    QX::SIM::AudioInterface::tSettings settings;
    settings.features = QX::SIM::AudioInterface::defaultFeatures();
    // Feature bytes 12 and 13 carry the MIDI output and input port counts.
    settings.features[12] = GetParam().outputs;
    settings.features[13] = GetParam().inputs;
    VembaMachine machine(settings);
    ASSERT_EQ(machine.plugIn(), STATUS_SUCCESS);

    std::vector<Bytes> received = machine.device->receivedMessages();
    ASSERT_FALSE(received.empty());
    // The features request, {1}, is the first message the device receives.
    EXPECT_EQ(received.front(), Bytes{1});
    const Vemba::tDeviceFeatures& features = machine.protocolDevice().getDeviceFeatures();
    EXPECT_EQ(Bytes(features.bytes, features.bytes + 15),
              Bytes(settings.features.begin(), settings.features.end()));
    EXPECT_EQ(features.midiInputPorts(), GetParam().inputs);

    // MIDI output is accepted on exactly the ports the device has.
    File file = machine.open();
    // The loop runs one port past the last to check the first refused port. With {3, 2}, ports 0
    // to 2 succeed and port 3 fails; with 0 outputs, only port 0 is tried, and it is refused.
    for (UCHAR port = 0; port <= GetParam().outputs; ++port)
    {
        NTSTATUS status = machine.control(file, IOCTL_USB_MIDI_OUT, {port, 1, 0xF8}).status;
        EXPECT_EQ(status, port < GetParam().outputs ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER)
            << int(port);
    }
}

INSTANTIATE_TEST_SUITE_P(PortCounts, FeaturesTest,
                         ::testing::Values(tPorts{1, 1}, tPorts{3, 2}, tPorts{0, 4}));

TEST(DeviceStartTest, ADeviceThatNeverAnswersFailsD0EntryAfterHalfASecond)
{
    VembaMachine machine;
    // Withholds replies to id 1, the features request, so D0 entry gets no answer.
    machine.device->setReplyPolicy(1, {QX::SIM::tReplyPolicy::eMode::eWithhold, {}});
    LONGLONG start = machine.now();
    EXPECT_EQ(machine.plugIn(), STATUS_IO_TIMEOUT);
    LONGLONG elapsed = machine.now() - start;
    // The window allows the half-second wait plus at most 20 ms of scheduling slack.
    EXPECT_GE(elapsed, 500 * km::MILLISECOND_TIME);
    EXPECT_LT(elapsed, 520 * km::MILLISECOND_TIME);
    // A node that failed to start publishes no device interface.
    EXPECT_EQ(machine.node->state(), km::DeviceState::Failed);
    EXPECT_TRUE(machine.node->interfacePaths().empty());
}

TEST(DeviceStartTest, ASlowButTimelyAnswerStartsTheDevice)
{
    VembaMachine machine;
    QX::SIM::tReplyPolicy slow;
    // 3000 microframes at 125 µs each stays under the 500 ms limit.
    slow.delayMicroframes = 3000; // 375 ms
    machine.device->setReplyPolicy(1, slow);
    EXPECT_EQ(machine.plugIn(), STATUS_SUCCESS);
    EXPECT_TRUE(machine.protocolDevice().isReady());
}

} // namespace
} // namespace vemba_test
