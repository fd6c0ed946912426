#pragma once
// The simulated audio interface, plugged into the host controller as a device model. It is the
// oracle the driver is judged by:
// - it answers its message protocol on the bulk pipes (device features, streaming start and stop),
//   with replies a test can change, delay or withhold, captures MIDI output and sends injected
//   events and messages;
// - while streaming, its isochronous in endpoint delivers, in every microframe, the sample frames
//   its clock produced in that microframe (at the streaming rate, optionally drifting), written in
//   the device's format;
// - it decodes the isochronous out stream with its own reader and counts what went wrong (holes,
//   empty, oversize and misaligned packets, marker errors, frames seen only in part), checks the
//   sequence test signal per channel, can keep the frames and can capture them to a WAV file.
// Every public call may come from any thread.

#include "sim/DeviceDescriptors.h"
#include "sim/DeviceProtocol.h"
#include "sim/OutputCapture.h"
#include "sim/RecentMessages.h"
#include "sim/SampleClock.h"
#include "sim/SequenceSignal.h"
#include "sim/VembaStream.h"
#include "usb/DeviceModel.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace QX::SIM
{

using tFeatures = std::array<uint8_t, Protocol::kFeaturesLength>;

struct tReplyPolicy
{
    enum class eMode
    {
        eAnswer,   // the device's own reply
        eWithhold, // no reply at all
        eReplace,  // the bytes below instead of the device's reply
    };
    eMode mode = eMode::eAnswer;
    std::vector<uint8_t> bytes;
    uint64_t delayMicroframes = 0; // the reply leaves this much later
    bool execute = true;           // false: the device ignores the command itself
};

struct tMidiMessage
{
    uint8_t port = 0;
    std::vector<uint8_t> data;
    bool operator==(const tMidiMessage&) const = default;
};

// The isochronous out stream as the device received it.
struct tOutputStats
{
    uint64_t packets = 0;
    uint64_t bytes = 0;
    uint64_t packetsWhileStopped = 0; // packets that came while the device was not streaming
    uint64_t emptyPackets = 0;
    uint64_t oversizePackets = 0;   // longer than the packet size of the streaming command
    uint64_t misalignedPackets = 0; // not a whole number of frames long
    uint64_t gaps = 0;              // holes in a running stream
    uint64_t missingPackets = 0;    // microframes in those holes
    uint64_t frames = 0;            // whole frames decoded
    uint64_t markerErrors = 0;
    uint64_t partialFrames = 0; // frames cut by a hole or by the stream's start and end
};

// The isochronous in stream as the device offered it.
struct tInputStats
{
    uint64_t microframes = 0;      // microframes streamed
    uint64_t framesGenerated = 0;  // sample frames the clock produced
    uint64_t packetsCollected = 0; // packets the host took
    uint64_t framesCollected = 0;
    uint64_t packetsMissed = 0; // packets no request was there for
    uint64_t framesMissed = 0;
};

class AudioInterface : public USB::DeviceModel
{
public:
    static constexpr std::size_t kMaxRecordedMessages = 1024;
    static constexpr std::size_t kMaxRecordedBytes = 1 << 20;
    static constexpr std::size_t kMaxRecordedRequests = 1024;

    using InputSignal = std::function<int32_t(uint32_t channel, uint64_t frame)>;
    using ControlHandler =
        std::function<USB::tControlResult(const USB::tSetupPacket&, std::span<uint8_t>)>;

    struct tSettings
    {
        tDescriptorLayout descriptors = tDescriptorLayout::standard();
        uint32_t outputs = 4;
        tFeatures features = defaultFeatures();
    };

    static tFeatures defaultFeatures();

    AudioInterface();
    explicit AudioInterface(tSettings settings);
    ~AudioInterface() override;

    // ---- message protocol ----
    void setFeatures(const tFeatures& features);
    void setReplyPolicy(uint8_t messageId, const tReplyPolicy& policy);
    // Queues any message on the bulk in endpoint (an event, a reply, or something malformed).
    void injectMessage(std::vector<uint8_t> message, uint64_t delayMicroframes = 0);
    void injectEvent(uint8_t id, std::span<const uint8_t> payload);
    void injectMidiInput(uint8_t port, std::span<const uint8_t> data);
    size_t messagesWaiting() const;
    // The most recent messages, in order (the last kMaxRecordedMessages within
    // kMaxRecordedBytes); likewise the most recent MIDI output and control requests.
    std::vector<std::vector<uint8_t>> receivedMessages() const;
    std::vector<tMidiMessage> midiOutput() const;
    uint64_t protocolErrors() const; // empty or malformed messages, refused streaming commands
    // Vendor and class requests on the default pipe; without a handler they stall. The handler runs
    // with the device's lock held and must not call back into the device.
    void setControlHandler(ControlHandler handler);
    std::vector<USB::tSetupPacket> controlRequests() const;

    // ---- streaming ----
    bool isStreaming() const;
    uint32_t sampleRate() const; // of the current or last stream; 0 before the first
    uint16_t packetSize() const; // from the streaming command
    uint64_t streamStarts() const;
    std::optional<Protocol::tStreamingCommand> lastStreamingCommand() const;
    void setClockDrift(double ppm);
    // Samples of the in stream; silence without a signal.
    void setInputSignal(InputSignal signal);

    tOutputStats outputStats() const;
    tInputStats inputStats() const;
    std::vector<tSequenceCounts> sequenceCounts() const; // one per output channel
    void resetStats();

    // Keeps every decoded frame (channels interleaved).
    void setRecording(bool on);
    std::vector<int32_t> recordedFrames() const;
    // Captures the decoded frames to 24-bit WAV files from now on, ending the capture under way
    // (see OutputCapture: the file is made at once, its header kept current, and a stream at
    // another rate goes on in a file of its own). False, with why, when the file cannot be made:
    // a capture under way then goes on.
    bool startCapture(const std::string& path);
    bool startCapture(const std::string& path, std::string& why);
    // False when one of the capture's files could not be made or written.
    bool stopCapture();
    // The file the last startCapture asked for; empty before any.
    std::string capturePath() const;
    tCaptureStatus captureStatus() const;

    uint32_t outputs() const { return m_settings.outputs; }
    const tDescriptorLayout& descriptors() const { return m_settings.descriptors; }

    // ---- USB::DeviceModel ----
    std::vector<uint8_t> descriptor(uint8_t type, uint8_t index,
                                    uint16_t languageId) const override;
    USB::tControlResult controlRequest(const USB::tSetupPacket& setup,
                                       std::span<uint8_t> data) override;
    void configurationSelected(uint8_t value) override;
    void interfaceSelected(uint8_t interfaceNumber, uint8_t alternateSetting) override;
    void endpointReset(uint8_t endpointAddress) override;
    bool bulkOut(uint8_t endpointAddress, std::span<const uint8_t> message) override;
    std::optional<uint32_t> bulkIn(uint8_t endpointAddress, std::span<uint8_t> buffer) override;
    std::optional<uint64_t> nextBulkInMicroframe(uint8_t endpointAddress) const override;
    void startMicroframe(uint64_t microframe) override;
    uint32_t isoIn(uint8_t endpointAddress, uint64_t microframe,
                   std::span<uint8_t> buffer) override;
    void isoOut(uint8_t endpointAddress, uint64_t microframe,
                std::span<const uint8_t> data) override;

private:
    struct Outgoing
    {
        uint64_t due;
        std::vector<uint8_t> bytes;
    };

    void queueMessage(std::vector<uint8_t> message, uint64_t delay);
    void handleMessage(std::span<const uint8_t> message);
    void handleStreaming(std::span<const uint8_t> message, const tReplyPolicy& policy,
                         std::optional<std::vector<uint8_t>>& reply);
    void startStreaming(const Protocol::tRate& rate, uint16_t packetSize);
    void stopStreaming();
    // The whole frames of an out packet, one after another.
    void onFrames(std::span<const int32_t> frames);
    // The input frames that begin in an in packet, one after another, silent when asked.
    void makeInputFrames(std::span<int32_t> frames);

    tSettings m_settings;
    mutable std::mutex m_lock;
    // Written under the lock; read without it too (see m_firstDue).
    std::atomic<uint64_t> m_now{0};

    // Protocol.
    std::array<tReplyPolicy, 256> m_policies;
    std::deque<Outgoing> m_outgoing;
    // When the first of m_outgoing is due (none: the largest value), changed with it under the
    // lock: the bus looks for a message in every microframe, and nearly always finds none
    // without taking the lock.
    std::atomic<uint64_t> m_firstDue{UINT64_MAX};
    RecentMessages m_received{kMaxRecordedMessages, kMaxRecordedBytes};
    std::deque<tMidiMessage> m_midiOut;
    uint64_t m_protocolErrors = 0;
    ControlHandler m_controlHandler;
    std::deque<USB::tSetupPacket> m_controlRequests;

    // Streaming state.
    bool m_streaming = false;
    uint32_t m_rate = 0;
    uint16_t m_packetSize = 0;
    uint64_t m_streamStarts = 0;
    std::optional<Protocol::tStreamingCommand> m_lastCommand;
    double m_driftPpm = 0.0;
    SampleClock m_clock;

    // In stream.
    InputSignal m_inputSignal;
    uint64_t m_inputFrame = 0;
    VembaStreamWriter m_writer;
    std::vector<uint8_t> m_inPacket;
    uint32_t m_inFrames = 0;
    bool m_inPrepared = false;
    bool m_inCollected = false;
    tInputStats m_inStats;

    // Out stream.
    VembaStreamReader m_reader;
    std::optional<uint64_t> m_lastOutMicroframe;
    tOutputStats m_outStats;
    std::vector<SequenceChecker> m_sequence;
    bool m_recording = false;
    std::vector<int32_t> m_recorded;
    OutputCapture m_capture{m_settings.outputs};
};

} // namespace QX::SIM
