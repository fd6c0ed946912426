/*
 * The simulated audio interface's device side. It answers the bus model's descriptor, control,
 * bulk and isochronous calls. Bulk out messages become replies queued by the microframe they fall
 * due in, and the streaming command starts or stops streaming. Each microframe, startMicroframe
 * builds one input packet paced by a SampleClock, while isoOut decodes output packets into frames
 * that feed recording, capture and one sequence checker per channel. Every member takes m_lock,
 * except bulkIn's first test, which reads m_firstDue and m_now before locking; the private helpers
 * run only with it held.
 */
#include "sim/AudioInterface.h"

#include <algorithm>
#include <cstring>

namespace QX::SIM
{

tFeatures AudioInterface::defaultFeatures()
{
    tFeatures f{};
    // Byte 0 is the message id, so the ReadFeatures reply, which is this array sent whole, starts
    // with id 1 as the protocol asks; the other bytes stay zero apart from the two port counts.
    f[0] = Protocol::kReadFeatures;
    f[Protocol::kFeatureMidiOutputPorts] = 1;
    f[Protocol::kFeatureMidiInputPorts] = 1;
    return f;
}

AudioInterface::AudioInterface() : AudioInterface(tSettings{}) {}

// Both codecs take their channel count from m_settings, the member moved into, not from the
// parameter; the writer calls back into makeInputFrames for every frame it begins.
AudioInterface::AudioInterface(tSettings settings)
    : m_settings(std::move(settings)),
      m_writer(deviceToHostLayout(m_settings.outputs),
               [this](std::span<int32_t> frames) { makeInputFrames(frames); }),
      m_reader(hostToDeviceLayout(m_settings.outputs))
{
    // Checker ch follows output channel ch; onFrames relies on this order.
    for (uint32_t ch = 0; ch < m_settings.outputs; ++ch)
        m_sequence.emplace_back(ch);
}

AudioInterface::~AudioInterface()
{
    // The capture ends under the lock like every other capture call, so its file header is
    // completed.
    std::lock_guard guard(m_lock);
    m_capture.end();
}

// ---- message protocol --------------------------------------------------------------------------

void AudioInterface::setFeatures(const tFeatures& features)
{
    std::lock_guard guard(m_lock);
    m_settings.features = features;
}

void AudioInterface::setReplyPolicy(uint8_t messageId, const tReplyPolicy& policy)
{
    std::lock_guard guard(m_lock);
    m_policies[messageId] = policy;
}

void AudioInterface::injectMessage(std::vector<uint8_t> message, uint64_t delayMicroframes)
{
    std::lock_guard guard(m_lock);
    queueMessage(std::move(message), delayMicroframes);
}

void AudioInterface::injectEvent(uint8_t id, std::span<const uint8_t> payload)
{
    std::vector<uint8_t> message = {id};
    message.insert(message.end(), payload.begin(), payload.end());
    injectMessage(std::move(message));
}

void AudioInterface::injectMidiInput(uint8_t port, std::span<const uint8_t> data)
{
    std::vector<uint8_t> message = {Protocol::kMidiInput, port, static_cast<uint8_t>(data.size())};
    message.insert(message.end(), data.begin(), data.end());
    injectMessage(std::move(message));
}

size_t AudioInterface::messagesWaiting() const
{
    std::lock_guard guard(m_lock);
    return m_outgoing.size();
}

std::vector<std::vector<uint8_t>> AudioInterface::receivedMessages() const
{
    std::lock_guard guard(m_lock);
    return m_received.messages();
}

std::vector<tMidiMessage> AudioInterface::midiOutput() const
{
    std::lock_guard guard(m_lock);
    return {m_midiOut.begin(), m_midiOut.end()};
}

uint64_t AudioInterface::protocolErrors() const
{
    std::lock_guard guard(m_lock);
    return m_protocolErrors;
}

void AudioInterface::setControlHandler(ControlHandler handler)
{
    std::lock_guard guard(m_lock);
    m_controlHandler = std::move(handler);
}

std::vector<USB::tSetupPacket> AudioInterface::controlRequests() const
{
    std::lock_guard guard(m_lock);
    return {m_controlRequests.begin(), m_controlRequests.end()};
}

void AudioInterface::queueMessage(std::vector<uint8_t> message, uint64_t delay)
{
    // A delay counts from the microframe startMicroframe last set, so a delay of 0 makes the
    // message due at once.
    const uint64_t due = m_now + delay;
    // Insert before the first message due strictly later, so messages due in the same microframe
    // leave in the order queued: with dues {5, 5, 8}, a new due-5 message lands after both 5s and
    // before 8.
    auto at = std::find_if(m_outgoing.begin(), m_outgoing.end(),
                           [due](const Outgoing& o) { return o.due > due; });
    m_outgoing.insert(at, Outgoing{due, std::move(message)});
    // Kept in step with the queue's head so bulkIn can skip the lock while nothing is due.
    m_firstDue = m_outgoing.front().due;
}

void AudioInterface::handleMessage(std::span<const uint8_t> message)
{
    // Every message is recorded, even an empty or invalid one.
    m_received.add(message);
    if (message.empty())
    {
        ++m_protocolErrors;
        return;
    }
    const uint8_t id = message[0];
    const tReplyPolicy& policy = m_policies[id];
    std::optional<std::vector<uint8_t>> reply;
    // Execution produces the reply and side effects; the policy's mode below then decides what is
    // sent. With execute off and eAnswer, nothing is sent; eReplace sends policy.bytes whatever
    // happened.
    if (policy.execute)
    {
        switch (id)
        {
        case Protocol::kReadFeatures:
            reply.emplace(m_settings.features.begin(), m_settings.features.end());
            break;
        case Protocol::kMidiOutput:
        {
            // Example: {7, 0, 3, 0x90, 60, 100} is valid with one output port: port 0 < 1, length
            // 3 <= 61 and size 6 == 3 + 3.
            const bool valid =
                message.size() >= 3 &&
                message[1] < m_settings.features[Protocol::kFeatureMidiOutputPorts] &&
                message[2] <= Protocol::kMaxMidiBytes && message.size() == size_t(message[2]) + 3;
            if (valid)
            {
                m_midiOut.push_back({message[1], {message.begin() + 3, message.end()}});
                // Only the newest kMaxRecordedMessages MIDI messages are kept.
                if (m_midiOut.size() > kMaxRecordedMessages)
                    m_midiOut.pop_front();
            }
            else
            {
                ++m_protocolErrors;
            }
            break;
        }
        case Protocol::kStreaming:
            handleStreaming(message, policy, reply);
            break;
        // Other ids, events included, are recorded but get no reply unless the policy replaces it.
        default:
            break;
        }
    }
    switch (policy.mode)
    {
    case tReplyPolicy::eMode::eAnswer:
        break;
    case tReplyPolicy::eMode::eWithhold:
        reply.reset();
        break;
    case tReplyPolicy::eMode::eReplace:
        reply = policy.bytes;
        break;
    }
    if (reply)
        queueMessage(std::move(*reply), policy.delayMicroframes);
}

void AudioInterface::handleStreaming(std::span<const uint8_t> message, const tReplyPolicy&,
                                     std::optional<std::vector<uint8_t>>& reply)
{
    // {9, 1} accepts and {9, 0} refuses, whichever way the command fails.
    const std::vector<uint8_t> accepted = {Protocol::kStreaming, 1};
    const std::vector<uint8_t> refused = {Protocol::kStreaming, 0};
    std::optional<Protocol::tStreamingCommand> command = Protocol::parseStreamingCommand(message);
    if (!command)
    {
        ++m_protocolErrors;
        reply = refused;
        return;
    }
    // Any six-byte command is remembered, even a start refused below.
    m_lastCommand = command;
    if (command->isStop())
    {
        // A stop is accepted even when not streaming.
        stopStreaming();
        reply = accepted;
        return;
    }
    const Protocol::tRate* rate = Protocol::rateForCode(command->rateCode);
    // Each field must match what this device speaks, and the packet size must match packetSizeFor
    // the rate and this device's output count.
    const bool valid = rate && command->format == Protocol::kFormatCode && command->last == 1 &&
                       command->packetSize == Protocol::packetSizeFor(*rate, m_settings.outputs);
    if (!valid)
    {
        ++m_protocolErrors;
        reply = refused;
        return;
    }
    startStreaming(*rate, command->packetSize);
    reply = accepted;
}

// ---- streaming ---------------------------------------------------------------------------------

void AudioInterface::startStreaming(const Protocol::tRate& rate, uint16_t packetSize)
{
    // Restarting while streaming passes through a stop first, so the capture sees the old stream
    // end before the new one begins.
    if (m_streaming)
        stopStreaming();
    m_streaming = true;
    m_rate = rate.rate;
    m_packetSize = packetSize;
    ++m_streamStarts;
    // A new clock counts from zero microframes at the current drift; m_inputFrame restarts too, so
    // the input signal begins again at frame 0.
    m_clock = SampleClock(m_rate, m_driftPpm);
    m_inputFrame = 0;
    m_writer.restart();
    m_reader.restart();
    // Forgotten so the first out packet of the stream is never taken for a gap.
    m_lastOutMicroframe.reset();
    m_capture.streamStarted(m_rate);
}

void AudioInterface::stopStreaming()
{
    // The writer is left as it is; startStreaming restarts it. Restarting the reader drops any
    // frame begun.
    m_streaming = false;
    m_reader.restart();
    m_lastOutMicroframe.reset();
    m_capture.streamStopped();
}

bool AudioInterface::isStreaming() const
{
    std::lock_guard guard(m_lock);
    return m_streaming;
}

uint32_t AudioInterface::sampleRate() const
{
    std::lock_guard guard(m_lock);
    return m_rate;
}

uint16_t AudioInterface::packetSize() const
{
    std::lock_guard guard(m_lock);
    return m_packetSize;
}

uint64_t AudioInterface::streamStarts() const
{
    std::lock_guard guard(m_lock);
    return m_streamStarts;
}

std::optional<Protocol::tStreamingCommand> AudioInterface::lastStreamingCommand() const
{
    std::lock_guard guard(m_lock);
    return m_lastCommand;
}

void AudioInterface::setClockDrift(double ppm)
{
    std::lock_guard guard(m_lock);
    m_driftPpm = ppm;
    // While streaming the clock is replaced, so its frame count and carried fraction start again;
    // otherwise the drift applies from the next start.
    if (m_streaming)
        m_clock = SampleClock(m_rate, m_driftPpm);
}

void AudioInterface::setInputSignal(InputSignal signal)
{
    std::lock_guard guard(m_lock);
    m_inputSignal = std::move(signal);
}

// Runs inside m_writer.write, hence under startMicroframe's lock. The signal gets the channel and
// the frame's index since the stream began: with 4 channels and 16 samples, frames m_inputFrame to
// m_inputFrame + 3 are asked for, then the counter grows by 4.
void AudioInterface::makeInputFrames(std::span<int32_t> frames)
{
    // The writer hands them over silent: without a signal they stay so.
    const uint32_t channels = m_writer.layout().channels;
    const size_t count = frames.size() / channels;
    if (m_inputSignal)
    {
        for (size_t k = 0; k < count; ++k)
        {
            for (uint32_t ch = 0; ch < channels; ++ch)
                frames[k * channels + ch] = m_inputSignal(ch, m_inputFrame + k);
        }
    }
    // Advances even without a signal, so a signal set mid-stream carries on from the stream's
    // frame position.
    m_inputFrame += count;
}

tOutputStats AudioInterface::outputStats() const
{
    std::lock_guard guard(m_lock);
    tOutputStats s = m_outStats;
    // These three counts come live from the reader; the rest are kept here.
    s.frames = m_reader.frames();
    s.markerErrors = m_reader.markerErrors();
    s.partialFrames = m_reader.partialFrames();
    return s;
}

tInputStats AudioInterface::inputStats() const
{
    std::lock_guard guard(m_lock);
    return m_inStats;
}

std::vector<tSequenceCounts> AudioInterface::sequenceCounts() const
{
    std::lock_guard guard(m_lock);
    std::vector<tSequenceCounts> out;
    for (const SequenceChecker& c : m_sequence)
        out.push_back(c.counts());
    return out;
}

void AudioInterface::resetStats()
{
    // Stream starts, received messages, MIDI output and control requests are left as they are.
    std::lock_guard guard(m_lock);
    m_outStats = {};
    m_inStats = {};
    m_reader.clearCounts();
    for (SequenceChecker& c : m_sequence)
        c.reset();
    m_recorded.clear();
    m_protocolErrors = 0;
}

void AudioInterface::setRecording(bool on)
{
    std::lock_guard guard(m_lock);
    m_recording = on;
}

std::vector<int32_t> AudioInterface::recordedFrames() const
{
    std::lock_guard guard(m_lock);
    return m_recorded;
}

bool AudioInterface::startCapture(const std::string& path)
{
    std::string why;
    return startCapture(path, why);
}

bool AudioInterface::startCapture(const std::string& path, std::string& why)
{
    std::lock_guard guard(m_lock);
    // Not streaming, the file's header names the rate the device streamed at last, or its first
    // rate before it ever streamed, until a stream says which.
    const uint32_t rate = m_rate != 0 ? m_rate : Protocol::kRates.front().rate;
    return m_capture.begin(path, rate, m_streaming, why);
}

bool AudioInterface::stopCapture()
{
    std::lock_guard guard(m_lock);
    return m_capture.end();
}

std::string AudioInterface::capturePath() const
{
    std::lock_guard guard(m_lock);
    return m_capture.status().path;
}

tCaptureStatus AudioInterface::captureStatus() const
{
    std::lock_guard guard(m_lock);
    return m_capture.status();
}

// Frames arrive interleaved. Recording appends them raw, and checker ch sees samples ch, ch +
// channels and so on: with 4 channels, checker 1 sees indices 1, 5, 9.
void AudioInterface::onFrames(std::span<const int32_t> frames)
{
    const size_t channels = m_reader.layout().channels;
    if (m_recording)
        m_recorded.insert(m_recorded.end(), frames.begin(), frames.end());
    m_capture.write(frames);
    // Each channel's checker follows its channel through all the frames.
    for (size_t ch = 0; ch < channels && ch < m_sequence.size(); ++ch)
    {
        SequenceChecker& checker = m_sequence[ch];
        for (size_t at = ch; at < frames.size(); at += channels)
            checker.check(frames[at]);
    }
}

// ---- USB::DeviceModel --------------------------------------------------------------------------

std::vector<uint8_t> AudioInterface::descriptor(uint8_t type, uint8_t index, uint16_t) const
{
    std::lock_guard guard(m_lock);
    // The strings come from the layout whatever language id is asked for; device and configuration
    // descriptors exist only at index 0, and anything else gets an empty vector.
    switch (type)
    {
    case USB::kDescriptorDevice:
        return index == 0 ? buildDeviceDescriptor(m_settings.descriptors) : std::vector<uint8_t>{};
    case USB::kDescriptorConfiguration:
        return index == 0 ? buildConfigurationDescriptor(m_settings.descriptors)
                          : std::vector<uint8_t>{};
    case USB::kDescriptorString:
        return buildStringDescriptor(m_settings.descriptors, index);
    default:
        return {};
    }
}

USB::tControlResult AudioInterface::controlRequest(const USB::tSetupPacket& setup,
                                                   std::span<uint8_t> data)
{
    std::lock_guard guard(m_lock);
    // Only the newest kMaxRecordedRequests setup packets are kept, each recorded before the
    // handler runs.
    m_controlRequests.push_back(setup);
    if (m_controlRequests.size() > kMaxRecordedRequests)
        m_controlRequests.pop_front();
    if (!m_controlHandler)
        return {true, 0};
    return m_controlHandler(setup, data);
}

void AudioInterface::configurationSelected(uint8_t value)
{
    std::lock_guard guard(m_lock);
    // Configuration 0 deselects the device, and streaming stops with it.
    if (value == 0)
        stopStreaming();
}

void AudioInterface::interfaceSelected(uint8_t, uint8_t alternateSetting)
{
    std::lock_guard guard(m_lock);
    // Selecting setting 1 does not start streaming; only the streaming command does.
    if (alternateSetting != kStreamingAlternateSetting)
        stopStreaming();
}

void AudioInterface::endpointReset(uint8_t endpointAddress)
{
    std::lock_guard guard(m_lock);
    if (endpointAddress == kEndpointAudioOut)
    {
        // The next out packet starts a stream afresh and is not counted as a gap.
        m_reader.restart();
        m_lastOutMicroframe.reset();
    }
}

bool AudioInterface::bulkOut(uint8_t endpointAddress, std::span<const uint8_t> message)
{
    std::lock_guard guard(m_lock);
    if (endpointAddress != kEndpointMessagesOut)
        return false;
    handleMessage(message);
    return true;
}

std::optional<uint32_t> AudioInterface::bulkIn(uint8_t endpointAddress, std::span<uint8_t> buffer)
{
    // A message queued meanwhile by another thread is found in the next microframe.
    if (endpointAddress != kEndpointMessagesIn || m_firstDue.load() > m_now.load())
        return std::nullopt;
    std::lock_guard guard(m_lock);
    if (endpointAddress != kEndpointMessagesIn || m_outgoing.empty() ||
        m_outgoing.front().due > m_now)
        return std::nullopt;
    // Dequeued even when it does not fit. Only as much as the buffer holds is copied, but the full
    // size is returned: a 20-byte message into 16 bytes copies 16 and returns 20.
    const std::vector<uint8_t> message = std::move(m_outgoing.front().bytes);
    m_outgoing.pop_front();
    m_firstDue = m_outgoing.empty() ? UINT64_MAX : m_outgoing.front().due;
    if (!message.empty())
        std::memcpy(buffer.data(), message.data(), std::min(buffer.size(), message.size()));
    return static_cast<uint32_t>(message.size());
}

std::optional<uint64_t> AudioInterface::nextBulkInMicroframe(uint8_t endpointAddress) const
{
    std::lock_guard guard(m_lock);
    if (endpointAddress != kEndpointMessagesIn || m_outgoing.empty())
        return std::nullopt;
    // May name a microframe already past.
    return m_outgoing.front().due;
}

void AudioInterface::startMicroframe(uint64_t microframe)
{
    std::lock_guard guard(m_lock);
    m_now = microframe;
    // The previous microframe's packet went uncollected, so it and its frames count as missed.
    if (m_inPrepared && !m_inCollected)
    {
        ++m_inStats.packetsMissed;
        m_inStats.framesMissed += m_inFrames;
    }
    m_inPrepared = false;
    if (!m_streaming)
        return;
    // At 48000 Hz this is 6 frames each microframe; with 4 outputs a frame is 16 bytes, so the
    // packet is 96 bytes. At 44100 Hz it alternates between 5 and 6 frames.
    m_inFrames = m_clock.nextMicroframe();
    m_inPacket.resize(size_t(m_inFrames) * m_writer.layout().frameBytes());
    m_writer.write(m_inPacket);
    m_inPrepared = true;
    m_inCollected = false;
    ++m_inStats.microframes;
    m_inStats.framesGenerated += m_inFrames;
}

uint32_t AudioInterface::isoIn(uint8_t endpointAddress, uint64_t, std::span<uint8_t> buffer)
{
    std::lock_guard guard(m_lock);
    // Each prepared packet is handed out at most once; further calls in the same microframe return
    // 0.
    if (endpointAddress != kEndpointAudioIn || !m_inPrepared || m_inCollected)
        return 0;
    if (!m_inPacket.empty())
        std::memcpy(buffer.data(), m_inPacket.data(), std::min(buffer.size(), m_inPacket.size()));
    m_inCollected = true;
    ++m_inStats.packetsCollected;
    m_inStats.framesCollected += m_inFrames;
    // The full size is returned even when the buffer was smaller.
    return static_cast<uint32_t>(m_inPacket.size());
}

void AudioInterface::isoOut(uint8_t endpointAddress, uint64_t microframe,
                            std::span<const uint8_t> data)
{
    std::lock_guard guard(m_lock);
    if (endpointAddress != kEndpointAudioOut)
        return;
    // Every packet on this endpoint is counted, even those arriving while stopped.
    ++m_outStats.packets;
    m_outStats.bytes += data.size();
    if (!m_streaming)
    {
        ++m_outStats.packetsWhileStopped;
        return;
    }
    // Last packet at 10 and this one at 13 gives one gap and 2 missing packets; the reader
    // restarts, so the frame the missing packets cut is dropped.
    if (m_lastOutMicroframe && microframe > *m_lastOutMicroframe + 1)
    {
        ++m_outStats.gaps;
        m_outStats.missingPackets += microframe - *m_lastOutMicroframe - 1;
        m_reader.restart();
    }
    // An empty packet still counts as arriving in its microframe, so it closes a gap.
    m_lastOutMicroframe = microframe;
    if (data.empty())
    {
        ++m_outStats.emptyPackets;
        return;
    }
    // Oversize and misaligned packets are counted but still decoded.
    if (data.size() > m_packetSize)
        ++m_outStats.oversizePackets;
    if (data.size() % m_reader.layout().frameBytes() != 0)
        ++m_outStats.misalignedPackets;
    m_reader.push(data, [this](std::span<const int32_t> frames) { onFrames(frames); });
}

} // namespace QX::SIM
