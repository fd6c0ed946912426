// MIDI to the device: single packets from a program, and the child driver's MIDI output cut
// into messages of at most 61 bytes, written asynchronously until 50 writes are under way and
// synchronously beyond.
#include "VembaMachine.h"

#include "vemba/AudioMidiDeviceClient.h"

#include <km/ChildDevices.h>
#include <usb/Faults.h>
#include <usb/HostController.h>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace vemba_test
{
namespace
{

constexpr LONGLONG MS = km::MILLISECOND_TIME;

Bytes pattern(size_t length, UCHAR seed)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
    {
        // Values are masked to 7 bits, so every byte is a MIDI data byte; seed 3 gives 3, 10, 17
        // and so on.
        bytes[i] = static_cast<UCHAR>((seed + i * 7) & 0x7F);
    }
    return bytes;
}

class MidiOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QX::SIM::AudioInterface::tSettings settings;
        settings.features = QX::SIM::AudioInterface::defaultFeatures();
        settings.features[12] = 2; // MIDI output ports
        // The settings are fixed before the machine exists, so the device reports two output
        // ports: 0 and 1 are valid and 2 is refused.
        machine = std::make_unique<VembaMachine>(settings);
        ASSERT_EQ(machine->plugIn(), STATUS_SUCCESS);
    }

    // The client the child's interface record hands the other driver.
    Vemba::AudioMidiDeviceClient* childClient()
    {
        // Walks the children of the machine's device, skipping entries without a device, and
        // returns the client of the first one that answers the interface query with this size and
        // version; nullptr when none does.
        for (const km::ChildDeviceInfo& child : km::childDevices(machine->node->device()))
        {
            if (child.device == nullptr)
            {
                continue;
            }
            Vemba::tAudioMidiDeviceClientInterface record{};
            if (NT_SUCCESS(km::queryDeviceInterface(child.device,
                                                    Vemba::GUID_AUDIO_MIDI_DEVICE_CLIENT_INTERFACE,
                                                    sizeof(record), 0x0202, &record.header)))
            {
                return record.client;
            }
        }
        return nullptr;
    }

    // Every byte the device received as MIDI on port, in order.
    Bytes midiReceivedOn(UCHAR port) const
    {
        Bytes all;
        for (const QX::SIM::tMidiMessage& message : machine->device->midiOutput())
        {
            if (message.port == port)
            {
                // Messages are concatenated, so data split across several messages compares equal
                // to the bytes that were sent.
                all.insert(all.end(), message.data.begin(), message.data.end());
            }
        }
        return all;
    }

    std::unique_ptr<VembaMachine> machine;
};

struct tPacketCase
{
    const char* name;
    Bytes input;
    NTSTATUS status;
};

void PrintTo(const tPacketCase& c, std::ostream* os)
{
    *os << c.name;
}

class MidiPacketTest : public MidiOutputTest, public ::testing::WithParamInterface<tPacketCase>
{
};

Bytes packet(UCHAR port, UCHAR length, size_t dataBytes)
{
    // The length byte is set apart from the number of data bytes that follow, so mismatched
    // packets can be built; the data is seeded with the port.
    Bytes input = {port, length};
    Bytes data = pattern(dataBytes, port);
    input.insert(input.end(), data.begin(), data.end());
    return input;
}

TEST_P(MidiPacketTest, APacketIsCheckedAndSentAsOneMessage)
{
    const tPacketCase& c = GetParam();
    File file = machine->open();
    EXPECT_EQ(machine->control(file, IOCTL_USB_MIDI_OUT, c.input).status, c.status);
    machine->clock().runForMilliseconds(2);
    std::vector<QX::SIM::tMidiMessage> received = machine->device->midiOutput();
    if (c.status != STATUS_SUCCESS)
    {
        EXPECT_TRUE(received.empty());
        return;
    }
    const UCHAR length = c.input[1];
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].port, c.input[0]);
    EXPECT_EQ(received[0].data, Bytes(c.input.begin() + 2, c.input.begin() + 2 + length));
    // The device message is three bytes longer than its data, so 61 data bytes make a 64-byte
    // message.
    EXPECT_EQ(machine->device->receivedMessages().back().size(), length + 3u);
    EXPECT_EQ(machine->device->protocolErrors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, MidiPacketTest,
    ::testing::Values(tPacketCase{"OneByte", packet(0, 1, 1), STATUS_SUCCESS},
                      tPacketCase{"SixtyOneBytes", packet(1, 61, 61), STATUS_SUCCESS},
                      tPacketCase{"ExtraInputIgnored", packet(0, 3, 10), STATUS_SUCCESS},
                      tPacketCase{"SixtyFourBytes", packet(0, 64, 64), STATUS_INVALID_PARAMETER},
                      tPacketCase{"LengthBeyondInput", packet(0, 5, 4), STATUS_INVALID_PARAMETER},
                      tPacketCase{"TooShort", Bytes{0, 0}, STATUS_INVALID_PARAMETER},
                      tPacketCase{"NoSuchPort", packet(2, 1, 1), STATUS_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<tPacketCase>& info) { return std::string(info.param.name); });

TEST_F(MidiOutputTest, ARefusedWriteFailsThePacketAndGivesItsPlaceBack)
{
    File file = machine->open();
    QX::USB::tFault refuse;
    refuse.kind = QX::USB::eFault::eRefuseSubmit;
    refuse.endpoint = 0x01;
    machine->bus->controller().injectFault(refuse);
    EXPECT_FALSE(NT_SUCCESS(machine->control(file, IOCTL_USB_MIDI_OUT, packet(0, 2, 2)).status));
    // The refused write gives its count back, so the next packet goes out and the counter returns
    // to zero after it completes.
    EXPECT_EQ(machine->protocolDevice().pendingMIDIWrites(), 0);
    EXPECT_EQ(machine->control(file, IOCTL_USB_MIDI_OUT, packet(0, 2, 2)).status, STATUS_SUCCESS);
    machine->clock().runForMilliseconds(2);
    EXPECT_EQ(machine->protocolDevice().pendingMIDIWrites(), 0);
    EXPECT_EQ(machine->device->midiOutput().size(), 1u);
}

class ChildMidiTest : public MidiOutputTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(ChildMidiTest, TheChildsMidiIsCutIntoMessagesOfAtMost61Bytes)
{
    const size_t length = GetParam();
    Vemba::AudioMidiDeviceClient* client = childClient();
    ASSERT_NE(client, nullptr);
    const Bytes data = pattern(length, 3);
    ULONG written = 0;
    EXPECT_EQ(client->sendMIDI(1, data.data(), static_cast<ULONG>(length), 0, &written),
              STATUS_SUCCESS);
    EXPECT_EQ(written, length);
    machine->clock().runForMilliseconds(5);

    std::vector<QX::SIM::tMidiMessage> received = machine->device->midiOutput();
    // The expected count rounds up: 150 bytes give (150 + 60) / 61 = 3 messages of 61, 61 and 28
    // bytes.
    EXPECT_EQ(received.size(), (length + 60) / 61);
    for (const QX::SIM::tMidiMessage& message : received)
    {
        EXPECT_EQ(message.port, 1);
        EXPECT_LE(message.data.size(), 61u);
    }
    for (size_t i = 0; i + 1 < received.size(); ++i)
    {
        EXPECT_EQ(received[i].data.size(), 61u);
    }
    EXPECT_EQ(midiReceivedOn(1), data);
    EXPECT_EQ(machine->device->protocolErrors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ChildMidiTest, ::testing::Values(1, 60, 61, 62, 122, 150, 400));

TEST_F(MidiOutputTest, WritesGoOutAsynchronouslyUntilFiftyAreUnderWay)
{
    Vemba::AudioMidiDeviceClient* client = childClient();
    ASSERT_NE(client, nullptr);
    const size_t chunks = 60;
    // 60 full chunks, so exactly 60 writes of 61 bytes each.
    const Bytes data = pattern(61 * chunks, 9);
    LONGLONG start = machine->now();
    ULONG written = 0;
    client->sendMIDI(0, data.data(), static_cast<ULONG>(data.size()), 0, &written);

    // The first 49 writes were only started; the 50th waited for the device, which by then had
    // taken everything before it too. The rest are under way.
    EXPECT_GT(machine->now(), start);
    // The clock advanced inside sendMIDI, showing that it waited on the device; 50 messages had
    // arrived and 10 writes were still pending.
    EXPECT_EQ(machine->device->midiOutput().size(), 50u);
    EXPECT_EQ(machine->protocolDevice().pendingMIDIWrites(), static_cast<LONG>(chunks - 50));

    machine->clock().runForMilliseconds(10);
    EXPECT_EQ(machine->device->midiOutput().size(), chunks);
    EXPECT_EQ(midiReceivedOn(0), data);
    EXPECT_EQ(machine->protocolDevice().pendingMIDIWrites(), 0);
}

TEST_F(MidiOutputTest, OpenHandlesSeeTheChildsMidiAsEvents)
{
    File file = machine->open();
    // The depth lets both events wait in the handle's queue, so the two reads below complete at
    // once.
    uint32_t depth = 8;
    Bytes depthInput(4);
    std::memcpy(depthInput.data(), &depth, 4);
    ASSERT_EQ(machine->control(file, IOCTL_USB_SET_EVENT_QUEUE_DEPTH, depthInput).status,
              STATUS_SUCCESS);
    Vemba::AudioMidiDeviceClient* client = childClient();
    ASSERT_NE(client, nullptr);
    const Bytes data = pattern(70, 1);
    ULONG written = 0;
    client->sendMIDI(1, data.data(), 70, 0, &written);

    Bytes first = machine->control(file, IOCTL_USB_READ_EVENT, {}, 128).output;
    Bytes second = machine->control(file, IOCTL_USB_READ_EVENT, {}, 128).output;
    // 70 bytes arrive as two events, 61 bytes and then 9, each headed by 7, the port and its data
    // length.
    Bytes expectedFirst = {7, 1, 61};
    expectedFirst.insert(expectedFirst.end(), data.begin(), data.begin() + 61);
    Bytes expectedSecond = {7, 1, 9};
    expectedSecond.insert(expectedSecond.end(), data.begin() + 61, data.end());
    EXPECT_EQ(first, expectedFirst);
    EXPECT_EQ(second, expectedSecond);
}

TEST_F(MidiOutputTest, AChildPortTheDeviceLacksStillReachesOpenHandlesOnly)
{
    Vemba::AudioMidiDeviceClient* client = childClient();
    ASSERT_NE(client, nullptr);
    const Bytes data = pattern(3, 1);
    ULONG written = 0;
    // No handle open: nothing at all happens.
    client->sendMIDI(5, data.data(), 3, 0, &written);
    // The full length is reported as written even though no handle is open and the device lacks
    // port 5.
    EXPECT_EQ(written, 3u);

    File file = machine->open();
    VembaMachine::tPending read = machine->controlAsync(file, IOCTL_USB_READ_EVENT, {}, 16);
    machine->clock().settle();
    client->sendMIDI(5, data.data(), 3, 0, &written);
    machine->clock().runForMilliseconds(2);
    ASSERT_TRUE(read.done());
    EXPECT_EQ(read.returned(), (Bytes{7, 5, 3, data[0], data[1], data[2]}));
    // Port 5 exists only for the handles: the event reaches the open handle and nothing goes to
    // the device.
    EXPECT_TRUE(machine->device->midiOutput().empty());
    EXPECT_EQ(machine->device->protocolErrors(), 0u);
}

} // namespace
} // namespace vemba_test
