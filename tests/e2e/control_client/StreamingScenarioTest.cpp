// A program finds the device by its interface class, opens it, reads and sets its stream
// settings, reads the status counters, registers as a client with its two events, maps a shared
// buffer from VirtualAlloc, streams a known signal that the device must receive, and runs the
// latency test: every step through the control client.
#include "ControlClientFixture.h"
#include "SequenceStreaming.h"

#include <qorx4/BufferPresets.h>
#include <qorx4/ControlCodes.h>
#include <qorx4/SharedBuffer.h>

#include "win/Handles.h"
#include "win/Synch.h"
#include "win/VirtualMemory.h"

#include <string>

namespace controlclient
{
namespace
{
// The largest preset the control interface takes: periods long enough that a client on a loaded
// machine keeps up in real time.
constexpr std::uint32_t kLargestPreset = BUFFER_PRESET_MAX_ACCEPTED;

class StreamingScenario : public ControlClientTest
{
};

TEST_P(StreamingScenario, AProgramFindsTheDeviceSetsItUpStreamsAndTestsTheLatency)
{
    // Found by its interface class: the one interface SetupAPI lists is the one opened, and the
    // owner heard of it once.
    const std::vector<std::u16string> paths = interfacePaths();
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_TRUE(m_client.isOpen());
    std::u16string lowered = paths[0];
    for (char16_t& c : lowered)
        c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
    EXPECT_EQ(m_client.getDevice()->getPath(), lowered); // the handle of a path is lower-cased
    EXPECT_EQ(m_nChanges, 1);
    QX::GP::String version;
    ASSERT_TRUE(m_client.getDriverVersion(version));
    const std::string expected = std::to_string(DRIVER_VERSION.major) + "." +
                                 std::to_string(DRIVER_VERSION.minor) + "." +
                                 std::to_string(DRIVER_VERSION.patch);
    EXPECT_EQ(version, std::u16string(expected.begin(), expected.end()));

    // The stream information, then another rate.
    tStreamInfo info{};
    ASSERT_TRUE(m_client.getStreamInfo(&info));
    ASSERT_TRUE(AudioClient::isValidSampleRate(info.sampleRate));
    const std::uint32_t rate = info.sampleRate == 48000 ? 44100 : 48000;
    ASSERT_TRUE(m_client.setSampleRate(rate));
    EXPECT_EQ(m_client.getCachedStreamInfo().sampleRate, rate);
    ASSERT_TRUE(m_client.getStreamInfo(&info));
    EXPECT_EQ(info.sampleRate, rate);

    // The largest buffer preset of that rate.
    ASSERT_TRUE(m_client.updateBufferConfig());
    tBufferConfig wanted{};
    ASSERT_TRUE(
        wanted.applyPreset(kLargestPreset, rate, m_client.getCachedBufferConfig().usbBufferMs));
    ASSERT_TRUE(m_client.setBufferConfig(wanted));
    EXPECT_EQ(m_client.getCachedBufferConfig(), wanted);
    tBufferConfig config{};
    ASSERT_TRUE(m_client.getBufferConfig(&config));
    EXPECT_EQ(config, wanted);
    ASSERT_TRUE(m_client.updateStreamInfo());
    const std::uint32_t frames = m_client.getCachedStreamInfo().frames;
    EXPECT_EQ(frames, wanted.frames);

    // The counters of an idle driver.
    m_client.resetStatistics(0);
    tDriverStatus status{};
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.state, DRIVER_STATE_IDLE);
    EXPECT_EQ(status.clientCount, 0u);
    EXPECT_EQ(status.clientUnderruns, 0u);

    // A client with its two events and a shared buffer of this process.
    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(notification && period);
    ASSERT_TRUE(m_client.registerClient(notification, period));
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.clientCount, 1u);

    const std::uint32_t size = sharedBufferBytes(frames);
    void* memory = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(memory, nullptr);
    const SharedClientBuffer buffer = layOutSharedBuffer(memory, size, frames);
    ASSERT_TRUE(m_client.mapSharedBuffer(buffer.header()));
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.state, DRIVER_STATE_STREAMING);

    // A second of audio.
    const tStreamed streamed = streamSequence(buffer, period, notification, rate);
    ASSERT_GE(streamed.frames, rate) << diagnostics();
    ASSERT_TRUE(m_client.getStatus(&status));
    const std::uint32_t underruns = status.clientUnderruns;
    const bool undisturbed = underruns == 0 && status.streamErrors == 0;
    if (virtualTime())
    {
        EXPECT_TRUE(undisturbed); // nothing is ever late on the virtual clock
    }
    // Nothing reset the stream: no reason and no notification (a real-time stream that broke
    // down on a loaded machine may have been recovered with one).
    std::uint32_t reason = ~0u;
    ASSERT_TRUE(m_client.getResetReason(&reason));
    if (undisturbed)
    {
        EXPECT_EQ(reason, 0u);
        EXPECT_EQ(streamed.notifications, 0u);
    }

    ASSERT_TRUE(m_client.unmapSharedBuffer());
    ASSERT_TRUE(m_client.unregisterClient());
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.state, DRIVER_STATE_IDLE);
    EXPECT_EQ(status.clientCount, 0u);
    EXPECT_TRUE(VirtualFree(memory, 0, MEM_RELEASE));
    CloseHandle(notification);
    CloseHandle(period);

    // The latency test: while it runs the report holds as many recent seconds as fit, once it
    // stops none; a reset clears the overall maximum.
    EXPECT_EQ(m_client.startLatencyCheck(), 0u);
    letTimePass(1200);
    tLatencyReport report{};
    ASSERT_TRUE(m_client.readLatencyReport(&report, sizeof report));
    EXPECT_EQ(report.version, LATENCY_REPORT_VERSION);
    EXPECT_EQ(report.running, 1);
    EXPECT_EQ(report.count, LATENCY_REPORT_MAX_SECONDS);
    EXPECT_EQ(m_client.stopLatencyCheck(), 0u);
    EXPECT_EQ(m_client.resetLatencyCheck(), 0u);
    ASSERT_TRUE(m_client.readLatencyReport(&report, sizeof report));
    EXPECT_EQ(report.running, 0);
    EXPECT_EQ(report.count, 0u);
    const std::uint64_t overall = report.overallMaxUs;
    EXPECT_EQ(overall, 0u);

    // What the device received: the signal as it was written, from its first frame on.
    const std::optional<hoste2e::tCapture> capture = finish();
    ASSERT_TRUE(capture) << diagnostics();
    EXPECT_EQ(capture->channels, kOutputs);
    const hoste2e::tSequenceRun run = hoste2e::findSequence(*capture);
    EXPECT_GT(run.length, 0u);
    // Never more than was written; the last periods may still have been on their way.
    EXPECT_LE(run.length, streamed.frames);
    if (undisturbed)
    {
        EXPECT_EQ(run.faults, 0u) << "run of " << run.length << " from " << run.start << " in "
                                  << run.frames << "\n"
                                  << diagnostics();
        if (virtualTime())
        {
            EXPECT_GE(run.length + 3 * frames, streamed.frames);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StreamingScenario,
                         ::testing::Values(eBackend::InProcess, eBackend::DriverHost),
                         backendParamName);
} // namespace
} // namespace controlclient
