// The audio interface's descriptors and message protocol, driven through the host controller.

#include "../support/DeviceHarness.h"

namespace QX::SIM::Testing
{
namespace
{

using Bytes = std::vector<uint8_t>;

TEST(AudioInterfaceDescriptors, EnumerateAsTheStreamingInterfaceWithItsFourPipes)
{
    // Each test builds its own harness, so settings and counters never carry over from another
    // test.
    DeviceHarness h;
    const Bytes d = h.controller.deviceDescriptor();
    const tDescriptorLayout& layout = h.device->descriptors();
    // A USB device descriptor is 18 bytes; the multi-byte fields below are little-endian, so each
    // pair is joined low byte first.
    ASSERT_EQ(18u, d.size());
    EXPECT_EQ(layout.vendorId, d[8] | (d[9] << 8));
    EXPECT_EQ(layout.productId, d[10] | (d[11] << 8));
    EXPECT_EQ(layout.bcdDevice, d[12] | (d[13] << 8));
    // Byte 16 of the device descriptor is the serial-number string index, which the default
    // settings are expected to fill in.
    EXPECT_EQ(kStringSerialNumber, d[16]);

    struct Pipe
    {
        uint8_t address;
        USB::eTransferType type;
    };
    // Bit 7 of a USB endpoint address marks the IN direction, so this expects one bulk and one
    // isochronous pipe each way.
    const Pipe expected[] = {{0x81, USB::eTransferType::eBulk},
                             {0x01, USB::eTransferType::eBulk},
                             {0x82, USB::eTransferType::eIsochronous},
                             {0x06, USB::eTransferType::eIsochronous}};
    const std::vector<USB::tPipeInfo> pipes = h.controller.pipes();
    ASSERT_EQ(4u, pipes.size());
    for (const Pipe& p : expected)
    {
        // Pipes are matched by address rather than position, so the order in which the controller
        // reports them does not matter.
        auto it =
            std::find_if(pipes.begin(), pipes.end(),
                         [&](const USB::tPipeInfo& i) { return i.endpoint.address == p.address; });
        ASSERT_NE(pipes.end(), it) << int(p.address);
        EXPECT_EQ(p.type, it->endpoint.type) << int(p.address);
        // All four endpoints belong to alternate setting 1, the streaming setting the harness
        // selects.
        EXPECT_EQ(1, it->alternateSetting);
        if (p.type == USB::eTransferType::eIsochronous)
        {
            EXPECT_EQ(1, it->endpoint.interval) << "one packet every microframe";
        }
    }
    // Setting 0 has no endpoints.
    EXPECT_EQ(USBD_STATUS_SUCCESS, h.control(0x01, USB::kRequestSetInterface, 0, 0));
    EXPECT_TRUE(h.controller.pipes().empty());
}

TEST(AudioInterfaceDescriptors, StringsAndTheSerialNumberComeAsStringDescriptors)
{
    struct Case
    {
        std::u16string serial;
        uint8_t serialIndex;
    };
    // The second case checks that an empty serial number clears the index in the device descriptor
    // and leaves no string descriptor to fetch.
    for (const Case& c : {Case{u"KA2S00012345", kStringSerialNumber}, Case{u"", 0}})
    {
        AudioInterface::tSettings settings;
        settings.descriptors.serialNumber = c.serial;
        AudioInterface device(settings);
        const Bytes d = device.descriptor(USB::kDescriptorDevice, 0, 0);
        EXPECT_EQ(c.serialIndex, d[16]);
        const Bytes s =
            device.descriptor(USB::kDescriptorString, kStringSerialNumber, kLanguageEnglishUS);
        if (c.serial.empty())
        {
            EXPECT_TRUE(s.empty());
            continue;
        }
        // A string descriptor is a length byte and a type byte followed by UTF-16LE code units;
        // for the 12-character serial that is 2 + 24 = 26 bytes.
        ASSERT_EQ(2 + 2 * c.serial.size(), s.size());
        EXPECT_EQ(s.size(), s[0]);
        EXPECT_EQ(USB::kDescriptorString, s[1]);
        for (size_t i = 0; i < c.serial.size(); ++i)
            EXPECT_EQ(c.serial[i], s[2 + 2 * i] | (s[3 + 2 * i] << 8));
    }
}

TEST(AudioInterfaceDescriptors, AnEndpointCanBeMadeBulkForTests)
{
    AudioInterface::tSettings settings;
    // The test expects entry 2 of the streaming endpoints to be the pipe that findPipe returns for
    // kEndpointAudioIn.
    settings.descriptors.streamingEndpoints[2].type = USB::eTransferType::eBulk;
    DeviceHarness h(settings);
    USBD_PIPE_HANDLE pipe = h.controller.findPipe(kEndpointAudioIn);
    ASSERT_NE(nullptr, pipe);
    for (const USB::tPipeInfo& p : h.controller.pipes())
    {
        if (p.handle == pipe)
        {
            EXPECT_EQ(USB::eTransferType::eBulk, p.endpoint.type);
        }
    }
}

TEST(AudioInterfaceProtocol, FeaturesCommandIsAnsweredWithTheFifteenFeatureBytes)
{
    DeviceHarness h;
    ASSERT_TRUE(h.send({Protocol::kReadFeatures}));
    const auto reply = h.read();
    ASSERT_TRUE(reply);
    const tFeatures features = AudioInterface::defaultFeatures();
    EXPECT_EQ(Bytes(features.begin(), features.end()), *reply);
    // The features reply is the raw features array, and its first byte is 1 in the defaults.
    EXPECT_EQ(1, (*reply)[0]);

    tFeatures changed = features;
    changed[Protocol::kFeatureMidiOutputPorts] = 2;
    // The reply follows setFeatures, so the device reads its current features at each request
    // rather than keeping the defaults.
    h.device->setFeatures(changed);
    ASSERT_TRUE(h.send({Protocol::kReadFeatures}));
    EXPECT_EQ(Bytes(changed.begin(), changed.end()), h.read());
}

TEST(AudioInterfaceProtocol, StreamingCommandsForEveryRateAreAccepted)
{
    struct Case
    {
        Bytes command;
        uint32_t rate;
    };
    // Packet size: 4 bytes x 4 outputs x the rate's frames per packet, at most 512.
    const Case cases[] = {
        {{9, 0, 2, 0x70, 0x00, 1}, 44100},  {{9, 1, 2, 0x70, 0x00, 1}, 48000},
        {{9, 4, 2, 0xD0, 0x00, 1}, 88200},  {{9, 2, 2, 0xE0, 0x00, 1}, 96000},
        {{9, 3, 2, 0xB0, 0x01, 1}, 192000},
    };
    DeviceHarness h;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        // Bytes 3 and 4 of the command give the packet size low byte first; 0x70, 0x00 asks for
        // 112 bytes, seven 16-byte frames.
        ASSERT_TRUE(h.send(c.command));
        EXPECT_EQ((Bytes{9, 1}), h.read());
        EXPECT_TRUE(h.device->isStreaming());
        EXPECT_EQ(c.rate, h.device->sampleRate());
        EXPECT_EQ(c.command[3] | (c.command[4] << 8), h.device->packetSize());
        // Rate code 255 stops the stream and is answered like a start.
        ASSERT_TRUE(h.send({9, 255, 0, 0, 0, 1}));
        EXPECT_EQ((Bytes{9, 1}), h.read());
        EXPECT_FALSE(h.device->isStreaming());
    }
    // One start per case; the five stop commands are not counted as starts, and none of the ten
    // commands counts as an error.
    EXPECT_EQ(5u, h.device->streamStarts());
    EXPECT_EQ(0u, h.device->protocolErrors());
}

TEST(AudioInterfaceProtocol, MalformedStreamingCommandsAreRefused)
{
    const Bytes cases[] = {
        {9, 1, 2, 0x80, 0x00, 1},    // packet size of another channel count
        {9, 3, 2, 0x00, 0x02, 1},    // 192 kHz without the 512-byte cap applied
        {9, 1, 3, 0x70, 0x00, 1},    // a format the device does not stream
        {9, 5, 2, 0x70, 0x00, 1},    // no such rate code
        {9, 1, 2, 0x70, 0x00, 0},    // last byte not 1
        {9, 1, 2, 0x70, 0x00},       // too short
        {9, 1, 2, 0x70, 0x00, 1, 0}, // too long
    };
    // One harness serves all cases, so the error counter must grow by exactly one per refused
    // command.
    DeviceHarness h;
    uint64_t errors = 0;
    for (const Bytes& command : cases)
    {
        SCOPED_TRACE(testing::PrintToString(command));
        ASSERT_TRUE(h.send(command));
        // A refused command is still answered, with 0 in place of 1 as the second byte.
        EXPECT_EQ((Bytes{9, 0}), h.read());
        EXPECT_FALSE(h.device->isStreaming());
        EXPECT_EQ(++errors, h.device->protocolErrors());
    }
}

TEST(AudioInterfaceProtocol, ReplyPoliciesChangeDelayOrWithholdTheReply)
{
    struct Case
    {
        const char* name;
        // The policy is read in order as mode, replacement bytes, delay in microframes, and
        // whether the command itself takes effect.
        tReplyPolicy policy;
        std::optional<Bytes> reply; // within 16 microframes
        bool streaming;
    };
    tReplyPolicy replace{tReplyPolicy::eMode::eReplace, {9, 7}};
    tReplyPolicy withhold{tReplyPolicy::eMode::eWithhold, {}};
    // A 400-microframe delay falls well outside the 16-microframe read window, so no reply is
    // seen.
    tReplyPolicy late{tReplyPolicy::eMode::eAnswer, {}, 400};
    tReplyPolicy ignore{tReplyPolicy::eMode::eAnswer, {}, 0, false};
    // Replacing the reply with {9, 0} while not applying the command makes the device look like it
    // refused a valid request.
    tReplyPolicy refuse{tReplyPolicy::eMode::eReplace, {9, 0}, 0, false};
    const Case cases[] = {
        {"answer", {}, Bytes{9, 1}, true},
        {"replace", replace, Bytes{9, 7}, true},
        {"withhold", withhold, std::nullopt, true},
        {"delay", late, std::nullopt, true},
        {"ignore the command", ignore, std::nullopt, false},
        {"refuse the command", refuse, Bytes{9, 0}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh harness per case keeps an earlier policy or a running stream from affecting the
        // next case.
        DeviceHarness h;
        h.device->setReplyPolicy(Protocol::kStreaming, c.policy);
        ASSERT_TRUE(h.send({9, 1, 2, 0x70, 0x00, 1}));
        EXPECT_EQ(c.reply, h.read(16));
        EXPECT_EQ(c.streaming, h.device->isStreaming());
    }
}

TEST(AudioInterfaceProtocol, DelayedReplyLeavesOnItsMicroframeAndEventsPassIt)
{
    DeviceHarness h;
    // The features reply is held back 40 microframes while the device keeps running.
    h.device->setReplyPolicy(Protocol::kReadFeatures, {tReplyPolicy::eMode::eAnswer, {}, 40});
    ASSERT_TRUE(h.send({Protocol::kReadFeatures}));
    const uint64_t sent = h.controller.currentMicroframe();
    const uint8_t payload[] = {0x10, 0x20};
    // The event is queued after the command but must reach the host first, since it does not wait
    // behind the delayed reply.
    h.device->injectEvent(3, payload);
    EXPECT_EQ((Bytes{3, 0x10, 0x20}), h.read(8));
    EXPECT_EQ(std::nullopt, h.read(8));
    const auto reply = h.read(64);
    ASSERT_TRUE(reply);
    EXPECT_EQ(Protocol::kReadFeatures, (*reply)[0]);
    // The reply may leave on its microframe or up to two later, allowing for the reads' polling.
    EXPECT_GE(h.controller.currentMicroframe(), sent + 40);
    EXPECT_LE(h.controller.currentMicroframe(), sent + 42);
}

TEST(AudioInterfaceProtocol, InjectedMessagesArriveInOrderOnePerRead)
{
    DeviceHarness h;
    const uint8_t midi[] = {0x90, 0x3C, 0x7F};
    // The four queued items use the three injection paths plus an empty raw message; reads return
    // them in this order, one message per read.
    h.device->injectEvent(2, {});
    h.device->injectMidiInput(0, midi);
    h.device->injectMessage({20, 1, 2});
    h.device->injectMessage({});
    EXPECT_EQ(4u, h.device->messagesWaiting());
    EXPECT_EQ((Bytes{2}), h.read());
    // MIDI input arrives as id 6, the port, the byte count, then the MIDI bytes.
    EXPECT_EQ((Bytes{6, 0, 3, 0x90, 0x3C, 0x7F}), h.read());
    EXPECT_EQ((Bytes{20, 1, 2}), h.read());
    // An empty message is delivered as an empty reply, which is distinct from nullopt, meaning
    // nothing arrived.
    EXPECT_EQ(Bytes{}, h.read());
    EXPECT_EQ(std::nullopt, h.read(8));
}

TEST(AudioInterfaceProtocol, MidiOutputIsCapturedAndMalformedMidiCounted)
{
    struct Case
    {
        Bytes message;
        bool captured;
    };
    // A MIDI output message is id 7, port, byte count and data; 61 data bytes fill 64 bytes, and
    // 62 data bytes make it 65, which is refused.
    Bytes longest = {7, 0, 61};
    longest.resize(64, 0x42);
    Bytes tooLong = {7, 0, 62};
    tooLong.resize(65, 0x42);
    const Case cases[] = {
        {{7, 0, 3, 0x90, 0x3C, 0x7F}, true},
        {longest, true},
        {tooLong, false},
        {{7, 1, 1, 0xF8}, false},       // no second output port
        {{7, 0, 3, 0x90, 0x3C}, false}, // shorter than its length byte says
        {{7, 0}, false},
    };
    DeviceHarness h;
    std::vector<tMidiMessage> expected;
    uint64_t errors = 0;
    for (const Case& c : cases)
    {
        ASSERT_TRUE(h.send(c.message));
        // Only accepted messages add an entry of port and data, so the expected list follows the
        // cases that pass.
        if (c.captured)
            expected.push_back({c.message[1], Bytes(c.message.begin() + 3, c.message.end())});
        else
            ++errors;
    }
    EXPECT_EQ(expected, h.device->midiOutput());
    EXPECT_EQ(errors, h.device->protocolErrors());
    // Every message, accepted or not, is kept in the record of received messages.
    EXPECT_EQ(std::size(cases), h.device->receivedMessages().size());
    EXPECT_EQ(std::nullopt, h.read(8)) << "MIDI output has no reply";
}

TEST(AudioInterfaceProtocol, VendorRequestsStallUnlessATestAnswersThem)
{
    DeviceHarness h;
    // 0x40 is a host-to-device vendor request to the device; with no handler installed it stalls.
    EXPECT_EQ(USBD_STATUS_STALL_PID, h.control(0x40, 0xA0, 0xE600, 0));
    h.device->setControlHandler(
        [](const USB::tSetupPacket&, std::span<uint8_t>) {
            // A handler that returns {false, 0} turns the same request into a successful one.
            return USB::tControlResult{false, 0};
        });
    EXPECT_EQ(USBD_STATUS_SUCCESS, h.control(0x40, 0xA0, 0xE600, 0));
    const auto requests = h.device->controlRequests();
    // The stalled request is recorded too, so the answered one is the second entry.
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(0xA0, requests[1].request);
    EXPECT_EQ(0xE600, requests[1].value);
}

TEST(AudioInterfaceProtocol, LeavingTheStreamingSettingStopsTheStream)
{
    DeviceHarness h;
    EXPECT_EQ((Bytes{9, 1}), h.streaming(48000));
    EXPECT_TRUE(h.device->isStreaming());
    // Selecting alternate setting 0 removes the streaming pipes, and the device must stop the
    // stream along with them.
    EXPECT_EQ(USBD_STATUS_SUCCESS, h.control(0x01, USB::kRequestSetInterface, 0, 0));
    EXPECT_FALSE(h.device->isStreaming());
}

TEST(AudioInterfaceProtocol, TheRecordOfReceivedMessagesStaysBoundedAndKeepsTheLatest)
{
    // A thousand messages of 64 KiB: a device that kept them all would hold 64 MB.
    AudioInterface device;
    constexpr size_t kCount = 1000;
    constexpr size_t kSize = 64 * 1024;
    for (size_t i = 0; i < kCount; ++i)
    {
        // Every byte holds i's low byte, so byte 1 still tells which message this was after byte 0
        // is overwritten.
        Bytes message(kSize, static_cast<uint8_t>(i));
        message[0] = 0; // an id the device does not answer
        device.bulkOut(0x01, message);
    }
    const std::vector<Bytes> kept = device.receivedMessages();
    size_t bytes = 0;
    for (const Bytes& m : kept)
        bytes += m.size();
    EXPECT_LE(bytes, AudioInterface::kMaxRecordedBytes);
    ASSERT_FALSE(kept.empty());
    // Oldest first, ending with the last one sent.
    for (size_t k = 0; k < kept.size(); ++k)
    {
        // The kept messages must be the last kept.size() sent, in order; if 100 were kept, the
        // first would be message 900, whose byte 1 is 900 mod 256 = 132.
        EXPECT_EQ(static_cast<uint8_t>(kCount - kept.size() + k), kept[k][1]) << k;
    }

    // Many small messages: at most the set number of them.
    for (size_t i = 0; i < 3 * AudioInterface::kMaxRecordedMessages; ++i)
        device.bulkOut(0x01, Bytes{0, static_cast<uint8_t>(i)});
    const std::vector<Bytes> small = device.receivedMessages();
    // The count limit caps the record when the size limit does not, and the newest message is
    // always kept.
    EXPECT_EQ(AudioInterface::kMaxRecordedMessages, small.size());
    EXPECT_EQ((Bytes{0, static_cast<uint8_t>(3 * AudioInterface::kMaxRecordedMessages - 1)}),
              small.back());
}

} // namespace
} // namespace QX::SIM::Testing
