// The separate kernel-streaming audio driver, played by a test double, on the driver as it
// ships: it binds to the child device, registers its callback object and its kernel-streaming
// client through the query interface, streams its own signal through the engine at its own
// sample rate to the device (which checks every sample), and exchanges MIDI with the device.
#include "VembaMachine.h"

#include "vemba/AudioMidiDeviceClient.h"

#include <km/ChildDevices.h>
#include <sim/SequenceSignal.h>

#include <gtest/gtest.h>

#include <mutex>

namespace child_test
{
namespace
{

using vemba_test::Bytes;
using vemba_test::VembaMachine;

// The other driver: its audio is the device's sequence signal on every channel.
class StreamingDriverDouble : public Vemba::AudioMidiDevice
{
public:
    bool bind(WDFDEVICE child)
    {
        Vemba::tAudioMidiDeviceClientInterface record{};
        if (!NT_SUCCESS(km::queryDeviceInterface(child,
                                                 Vemba::GUID_AUDIO_MIDI_DEVICE_CLIENT_INTERFACE,
                                                 sizeof(record), 0x0202, &record.header)))
        {
            return false;
        }
        client = record.client;
        return km::watchChildRemoval(child, [this] { client = nullptr; });
    }

    void midiInput(UCHAR port, const UCHAR* data, ULONG length) override
    {
        midiReceived.push_back({port, Bytes(data, data + length)});
        midiIrqls.push_back(KeGetCurrentIrql());
    }

    bool processAudio(AudioBuffer& inBuffer, AudioBuffer& outBuffer, ULONG sampleRate,
                      ULONG frames) override
    {
        ++audioCalls;
        rates.push_back(sampleRate);
        audioIrqlOk = audioIrqlOk && KeGetCurrentIrql() == DISPATCH_LEVEL;
        // The device's input is not used here.
        inBuffer.advanceRead(inBuffer.fillLevel());
        const uint32_t write = std::min(frames, outBuffer.freeFrames());
        for (uint32_t ch = 0; ch < outBuffer.channelCount(); ++ch)
        {
            int32_t* samples = outBuffer.channel(ch);
            uint32_t position = outBuffer.writePosition();
            for (uint32_t i = 0; i < write; ++i)
            {
                samples[position] = QX::SIM::sequenceSample(ch, m_nextFrame + i);
                position = position + 1 == outBuffer.capacity() ? 0 : position + 1;
            }
        }
        outBuffer.advanceWrite(write);
        m_nextFrame += write;
        return true;
    }

    struct tMidi
    {
        UCHAR port;
        Bytes data;
        bool operator==(const tMidi&) const = default;
    };

    Vemba::AudioMidiDeviceClient* client = nullptr;
    std::vector<tMidi> midiReceived;
    std::vector<KIRQL> midiIrqls;
    std::vector<ULONG> rates;
    uint64_t audioCalls = 0;
    bool audioIrqlOk = true;

private:
    uint64_t m_nextFrame = 0;
};

class ChildDriverStreamingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(machine.plugIn(), STATUS_SUCCESS);
        for (const km::ChildDeviceInfo& child : km::childDevices(machine.node->device()))
        {
            if (child.device != nullptr)
            {
                ASSERT_TRUE(peer.bind(child.device));
            }
        }
        ASSERT_NE(peer.client, nullptr);
        ASSERT_EQ(peer.client->registerAudioMidiDevice(&peer), STATUS_SUCCESS);
    }

    // The double outlives the machine: the child's removal at the end still reaches it.
    StreamingDriverDouble peer;
    VembaMachine machine;
};

TEST_F(ChildDriverStreamingTest, TheKernelStreamingClientStreamsAtItsOwnRate)
{
    ASSERT_EQ(machine.protocolDevice().getStreamFormat().sampleRate, 44100u);
    ASSERT_EQ(peer.client->setKSClientActive(96000), STATUS_SUCCESS);
    machine.clock().runForMilliseconds(400);

    EXPECT_TRUE(machine.device->isStreaming());
    EXPECT_EQ(machine.device->sampleRate(), 96000u);
    EXPECT_EQ(machine.protocolDevice().getStreamFormat().sampleRate, 96000u);
    ASSERT_GT(peer.audioCalls, 0u);
    EXPECT_TRUE(peer.audioIrqlOk);
    for (ULONG rate : peer.rates)
    {
        ASSERT_EQ(rate, 96000u);
    }
    // Every channel's signal reached the device whole: no lost, repeated or foreign samples.
    std::vector<QX::SIM::tSequenceCounts> counts = machine.device->sequenceCounts();
    EXPECT_EQ(machine.device->outputStats().gaps, 0u);
    ASSERT_EQ(counts.size(), 4u);
    for (size_t ch = 0; ch < counts.size(); ++ch)
    {
        // After the engine's leading silence, every sample continued the signal.
        EXPECT_GT(counts[ch].matched, 96000u / 20) << ch;
        EXPECT_EQ(counts[ch].matched + counts[ch].silent, counts[ch].samples) << ch;
        EXPECT_EQ(counts[ch].jumps, 0u) << ch;
        EXPECT_EQ(counts[ch].invalid, 0u) << ch;
        EXPECT_EQ(counts[ch].dropouts, 0u) << ch;
    }

    // Removing the client leaves the device with the engine's silence, not the signal.
    ASSERT_EQ(peer.client->setKSClientActive(0), STATUS_SUCCESS);
    uint64_t calls = peer.audioCalls;
    machine.clock().runForMilliseconds(20);
    EXPECT_EQ(peer.audioCalls, calls);
}

TEST_F(ChildDriverStreamingTest, ARateArrivingWhileTheEngineRunsLeavesItsRate)
{
    ASSERT_EQ(peer.client->setKSClientActive(48000), STATUS_SUCCESS);
    machine.clock().runForMilliseconds(50);
    ASSERT_EQ(machine.device->sampleRate(), 48000u);
    ASSERT_EQ(peer.client->setKSClientActive(0), STATUS_SUCCESS);
    ASSERT_EQ(peer.client->setKSClientActive(96000), STATUS_SUCCESS);
    machine.clock().runForMilliseconds(50);
    EXPECT_EQ(machine.device->sampleRate(), 48000u);
    EXPECT_EQ(machine.protocolDevice().getStreamFormat().sampleRate, 48000u);
}

TEST_F(ChildDriverStreamingTest, MidiTravelsBothWays)
{
    // From the device to the other driver, and to open handles.
    const Bytes noteOn = {0x90, 0x40, 0x7F};
    machine.device->injectMidiInput(0, noteOn);
    machine.clock().runForMilliseconds(2);
    using Midi = StreamingDriverDouble::tMidi;
    EXPECT_EQ(peer.midiReceived, (std::vector<Midi>{{0, noteOn}}));
    EXPECT_EQ(peer.midiIrqls, std::vector<KIRQL>{DISPATCH_LEVEL});

    // From the other driver to the device.
    const Bytes noteOff = {0x80, 0x40, 0x00};
    ULONG written = 0;
    EXPECT_EQ(peer.client->sendMIDI(0, noteOff.data(), 3, 0, &written), STATUS_SUCCESS);
    machine.clock().runForMilliseconds(2);
    std::vector<QX::SIM::tMidiMessage> out = machine.device->midiOutput();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].port, 0);
    EXPECT_EQ(out[0].data, noteOff);

    // A program hands MIDI to the other driver through the control interface.
    vemba_test::File file = machine.open();
    EXPECT_EQ(machine.control(file, IOCTL_USB_MIDI_TO_CLIENT, {0, 2, 0xB0, 0x07}).status,
              STATUS_SUCCESS);
    EXPECT_EQ(machine.control(file, IOCTL_USB_MIDI_TO_CLIENT, {1, 1, 0xF8}).status,
              STATUS_INVALID_PARAMETER); // the device has one MIDI input port
    EXPECT_EQ(machine.control(file, IOCTL_USB_MIDI_TO_CLIENT, {0, 3, 0xB0}).status,
              STATUS_INVALID_PARAMETER); // shorter than its length says
    ASSERT_EQ(peer.midiReceived.size(), 2u);
    EXPECT_EQ(peer.midiReceived[1], (Midi{0, {0xB0, 0x07}}));

    ASSERT_EQ(peer.client->unregisterAudioMidiDevice(), STATUS_SUCCESS);
    EXPECT_EQ(machine.control(file, IOCTL_USB_MIDI_TO_CLIENT, {0, 1, 0xF8}).status,
              STATUS_INVALID_DEVICE_REQUEST);
    // MIDI input still reaches open handles without a registered driver.
    uint32_t depth = 2;
    Bytes depthInput(4);
    std::memcpy(depthInput.data(), &depth, 4);
    ASSERT_EQ(machine.control(file, IOCTL_USB_SET_EVENT_QUEUE_DEPTH, depthInput).status,
              STATUS_SUCCESS);
    machine.device->injectMidiInput(0, noteOn);
    machine.clock().runForMilliseconds(2);
    EXPECT_EQ(machine.control(file, IOCTL_USB_READ_EVENT, {}, 16).output,
              (Bytes{6, 0, 3, 0x90, 0x40, 0x7F}));
    EXPECT_EQ(peer.midiReceived.size(), 2u);
}

} // namespace
} // namespace child_test
