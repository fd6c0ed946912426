// The client the other driver reaches through the interface record: registration of its
// callback object, MIDI both ways, the kernel-streaming client, the audio call, and what is
// left of it all once the hardware is released.
#include "ChildDeviceHarness.h"

#include <km/Scheduler.h>

namespace child_test
{
namespace
{

class ChildClientTest : public ChildDeviceTest
{
protected:
    void SetUp() override
    {
        ChildDeviceTest::SetUp();
        ASSERT_TRUE(peer.bind(liveChild()));
        ASSERT_NE(peer.client(), nullptr);
    }

    // The device's MIDI input as the control-in reader hands it to the client.
    bool midiFromDevice(UCHAR port, const Bytes& data)
    {
        bool reached = false;
        atDispatchLevel(
            [&]
            {
                reached = device().client().deliverMIDIInput(port, data.data(),
                                                             static_cast<ULONG>(data.size()));
            });
        return reached;
    }

    // One output step's call for the kernel-streaming client.
    bool audioStep()
    {
        bool result = false;
        atDispatchLevel([&] { result = device().client().processAudio(in, out, 48000, 64); });
        return result;
    }

    KernelStreamingDriverDouble peer;
    AudioBuffer in;
    AudioBuffer out;
};

TEST_F(ChildClientTest, ARegisteredCallbackObjectReceivesMidiInputAndTheAudioCall)
{
    EXPECT_FALSE(midiFromDevice(0, {0x90, 0x40, 0x7F}));
    EXPECT_TRUE(audioStep()); // answered as true while nobody is registered
    EXPECT_EQ(peer.audioCalls, 0u);

    ASSERT_EQ(peer.client()->registerAudioMidiDevice(&peer), STATUS_SUCCESS);
    EXPECT_TRUE(device().client().hasAudioMidiDevice());
    EXPECT_TRUE(midiFromDevice(1, {0x90, 0x40, 0x7F}));
    using MidiIn = KernelStreamingDriverDouble::tMidiIn;
    EXPECT_EQ(peer.midiReceived, (std::vector<MidiIn>{{1, {0x90, 0x40, 0x7F}, DISPATCH_LEVEL}}));
    peer.audioResult = false;
    EXPECT_FALSE(audioStep()); // the callback's own answer
    EXPECT_EQ(peer.audioCalls, 1u);

    ASSERT_EQ(peer.client()->unregisterAudioMidiDevice(), STATUS_SUCCESS);
    EXPECT_FALSE(device().client().hasAudioMidiDevice());
    EXPECT_FALSE(midiFromDevice(1, {0x80, 0x40, 0}));
    EXPECT_TRUE(audioStep());
    EXPECT_EQ(peer.audioCalls, 1u);
    EXPECT_EQ(peer.midiReceived.size(), 1u);
}

TEST_F(ChildClientTest, MidiAndTheKernelStreamingClientGoToTheDevice)
{
    const Bytes data = {0xF0, 1, 2, 3, 0xF7};
    ULONG written = 0;
    EXPECT_EQ(
        peer.client()->sendMIDI(2, data.data(), static_cast<ULONG>(data.size()), 0xDEAD, &written),
        STATUS_SUCCESS);
    EXPECT_EQ(written, data.size());
    using Midi = ChildTestDevice::tMidi;
    EXPECT_EQ(device().midiSent, (std::vector<Midi>{{2, data}}));

    EXPECT_EQ(peer.client()->setKSClientActive(96000), STATUS_SUCCESS);
    EXPECT_EQ(peer.client()->setKSClientActive(0), STATUS_SUCCESS);
    EXPECT_EQ(device().ksRates, (std::vector<ULONG>{96000, 0}));
}

// Whether the other driver had registered or not, releasing the hardware reports the child
// removed, clears the client in the driver's record, and from then on ignores every call that
// still comes through the client.
class ReleasedClientTest : public ChildClientTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ReleasedClientTest, AfterReleaseTheChildIsRemovedAndThePeerIsIgnored)
{
    const bool registered = GetParam();
    if (registered)
    {
        ASSERT_EQ(peer.client()->registerAudioMidiDevice(&peer), STATUS_SUCCESS);
    }
    Vemba::AudioMidiDeviceClient* held = peer.heldClient();

    ASSERT_EQ(node().stop(), STATUS_SUCCESS);
    EXPECT_TRUE(peer.toldRemoved());
    std::vector<km::ChildDeviceInfo> all = children();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].reportedRemoved);
    EXPECT_EQ(all[0].device, nullptr);
    EXPECT_EQ(device().client().interfaceRecord().client, nullptr);
    EXPECT_EQ(device().client().childDevice(), nullptr);

    // A driver that kept the client anyway reaches nothing with it.
    EXPECT_NE(held->registerAudioMidiDevice(&peer), STATUS_SUCCESS);
    EXPECT_FALSE(device().client().hasAudioMidiDevice());
    const Bytes data = {0x90, 0x3C, 0x40};
    ULONG written = 77;
    held->sendMIDI(0, data.data(), 3, 0, &written);
    EXPECT_EQ(written, 0u);
    held->setKSClientActive(48000);
    EXPECT_TRUE(device().midiSent.empty());
    EXPECT_TRUE(device().ksRates.empty());
    EXPECT_FALSE(midiFromDevice(0, data));
    EXPECT_TRUE(audioStep());
    EXPECT_EQ(peer.audioCalls, 0u);
    EXPECT_TRUE(peer.midiReceived.empty());
}

INSTANTIATE_TEST_SUITE_P(PeerRegistered, ReleasedClientTest, ::testing::Bool());

TEST_F(ChildClientTest, TheChildGoesWithItsParent)
{
    ASSERT_EQ(peer.client()->registerAudioMidiDevice(&peer), STATUS_SUCCESS);
    ASSERT_EQ(node().remove(), STATUS_SUCCESS);
    EXPECT_TRUE(peer.toldRemoved());
    // TearDown unloads the driver, which fails if the child device were left behind.
}

} // namespace
} // namespace child_test
