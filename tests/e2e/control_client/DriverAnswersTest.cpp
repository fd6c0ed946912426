// What the real driver answers the control client: the reply length each operation relies on,
// settings it refuses, the caller's width, requests it holds (time-out and abort, both followed by
// cancellation), several threads on one handle, and the device going away and coming back.
#include "ControlClientFixture.h"
#include "SequenceStreaming.h"

#include <qorx4/BufferPresets.h>
#include <qorx4/ControlCodes.h>

#include "win/DeviceErrors.h"
#include "win/Errors.h"
#include "win/Handles.h"
#include "win/Synch.h"
#include "win/VirtualMemory.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace controlclient
{
namespace
{
bool sameInfo(const tStreamInfo& a, const tStreamInfo& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class DriverAnswers : public ControlClientTest
{
protected:
    // One request on the client's open device with the default time-out: the transport's
    // result, and the reply length in returned.
    std::uint32_t send(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                       std::uint32_t outSize, std::uint32_t& returned, HANDLE* abort = nullptr)
    {
        returned = 0;
        return m_client.getDevice()->deviceIoControl(code, in, inSize, out, outSize, &returned, 0,
                                                     abort);
    }
};

struct tReplyCase
{
    const char* name;
    std::uint32_t code;
    std::uint32_t replyLength;
};

// The length each reading operation's rule checks is the length the driver returns, whatever
// room the caller gives beyond it.
TEST_P(DriverAnswers, EachReadingOperationGetsTheLengthItsRuleNeeds)
{
    const tReplyCase cases[] = {{"stream info", IOCTL_AUDIO_GET_STREAM_INFO, 16},
                                {"buffer config", IOCTL_AUDIO_GET_BUFFER_CONFIG, 12},
                                {"status", IOCTL_AUDIO_GET_STATUS, 28},
                                {"reset reason", IOCTL_AUDIO_GET_RESET_REASON, 4},
                                {"channel info", IOCTL_AUDIO_GET_CHANNEL_INFO, 32}};
    for (const tReplyCase& c : cases)
    {
        std::vector<std::uint8_t> reply(256, 0xEE);
        std::uint32_t returned = 0;
        EXPECT_EQ(send(c.code, nullptr, 0, reply.data(), 256, returned), 0u) << c.name;
        EXPECT_EQ(returned, c.replyLength) << c.name;
        // Nothing beyond the reply comes back.
        EXPECT_EQ(reply[c.replyLength], 0xEE) << c.name;
    }
    tStreamInfo info{};
    EXPECT_TRUE(m_client.getStreamInfo(&info));
    tBufferConfig config{};
    EXPECT_TRUE(m_client.getBufferConfig(&config));
    tDriverStatus status{};
    EXPECT_TRUE(m_client.getStatus(&status));
    std::uint32_t reason = 0;
    EXPECT_TRUE(m_client.getResetReason(&reason));
}

TEST_P(DriverAnswers, TheLatencyReportNeedsFortyBytesAndFillsWhatItIsGiven)
{
    std::vector<std::uint8_t> report(1024, 0);
    EXPECT_FALSE(m_client.readLatencyReport(report.data(), 39));
    EXPECT_TRUE(m_client.readLatencyReport(report.data(), 40));
    ASSERT_EQ(m_client.startLatencyCheck(), 0u);
    std::uint32_t returned = 0;
    EXPECT_EQ(send(IOCTL_DPC_LATENCY_READ, nullptr, 0, report.data(), 64, returned), 0u);
    EXPECT_EQ(returned, 64u);
    EXPECT_EQ(send(IOCTL_DPC_LATENCY_READ, nullptr, 0, report.data(), 1024, returned), 0u);
    EXPECT_EQ(returned, LATENCY_REPORT_HEADER_SIZE + 8 * LATENCY_REPORT_MAX_SECONDS);
    EXPECT_TRUE(m_client.readLatencyReport(report.data(), 1024));
    EXPECT_EQ(m_client.stopLatencyCheck(), 0u);
    EXPECT_EQ(send(IOCTL_DPC_LATENCY_READ, nullptr, 0, report.data(), 1024, returned), 0u);
    EXPECT_EQ(returned, LATENCY_REPORT_MIN_SIZE);
}

TEST_P(DriverAnswers, RefusedSettingsLeaveTheDriverAndTheCachesAsTheyWere)
{
    ASSERT_TRUE(m_client.updateStreamInfo());
    ASSERT_TRUE(m_client.updateBufferConfig());
    const tStreamInfo infoBefore = m_client.getCachedStreamInfo();
    const tBufferConfig configBefore = m_client.getCachedBufferConfig();

    EXPECT_FALSE(m_client.isSampleRateSupported(192000));
    EXPECT_FALSE(m_client.setSampleRate(192000));
    EXPECT_TRUE(sameInfo(m_client.getCachedStreamInfo(), infoBefore));
    EXPECT_FALSE(m_client.setBufferConfig(tBufferConfig{BUFFER_PRESET_MAX_ACCEPTED + 1, 0, 1}));
    EXPECT_FALSE(m_client.setBufferConfig(tBufferConfig{0, 0, USB_BUFFER_MS_MAX + 1}));
    EXPECT_EQ(m_client.getCachedBufferConfig(), configBefore);

    tStreamInfo info{};
    ASSERT_TRUE(m_client.getStreamInfo(&info));
    EXPECT_TRUE(sameInfo(info, infoBefore));
    tBufferConfig config{};
    ASSERT_TRUE(m_client.getBufferConfig(&config));
    EXPECT_EQ(config, configBefore);
}

TEST_P(DriverAnswers, AnAcceptedConfigurationIsCachedAsTheDriverHoldsIt)
{
    // A custom frame count: the cache holds what the preset rule makes of it at the cached rate,
    // which is what the driver then reports.
    ASSERT_TRUE(m_client.updateStreamInfo());
    const std::uint32_t rate = m_client.getCachedStreamInfo().sampleRate;
    const tBufferConfig custom{BUFFER_PRESET_CUSTOM, 100, 2};
    ASSERT_TRUE(m_client.setBufferConfig(custom));
    tBufferConfig expected = custom;
    expected.applyPreset(custom.presetIndex, rate, custom.usbBufferMs);
    EXPECT_EQ(m_client.getCachedBufferConfig(), expected);
    tBufferConfig config{};
    ASSERT_TRUE(m_client.getBufferConfig(&config));
    EXPECT_EQ(config, expected);

    // The rate's reply carries the stream information the driver holds now.
    const std::uint32_t other = rate == 96000 ? 88200 : 96000;
    ASSERT_TRUE(m_client.setSampleRate(other));
    tStreamInfo info{};
    ASSERT_TRUE(m_client.getStreamInfo(&info));
    EXPECT_TRUE(sameInfo(m_client.getCachedStreamInfo(), info));
    EXPECT_EQ(info.sampleRate, other);
}

TEST_P(DriverAnswers, RegistrationTakesRecordsOfTheCallersWidth)
{
    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    tDriverStatus status{};
    if (!is32BitCaller())
    {
        ASSERT_TRUE(m_client.registerClient(notification, period));
        ASSERT_TRUE(m_client.getStatus(&status));
        EXPECT_EQ(status.clientCount, 1u);
        // A second registration on the same handle is refused.
        EXPECT_FALSE(m_client.registerClient(notification, period));
    }
    else
    {
        // The client of a 64-bit build sends handles 64 bits wide: a 32-bit caller's driver
        // refuses them, and takes the 32-bit record a 32-bit build sends.
        EXPECT_FALSE(m_client.registerClient(notification, period));
        ASSERT_TRUE(m_client.getStatus(&status));
        EXPECT_EQ(status.clientCount, 0u);
        tClientEvents32 narrow{
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(notification)),
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(period))};
        std::uint32_t returned = 0;
        ASSERT_EQ(send(IOCTL_AUDIO_REGISTER_CLIENT, &narrow, sizeof narrow, nullptr, 0, returned),
                  0u);
        ASSERT_TRUE(m_client.getStatus(&status));
        EXPECT_EQ(status.clientCount, 1u);
        // A mapping record 64 bits wide is refused as well.
        tSharedBufferHeader header{};
        header.size = 64;
        EXPECT_FALSE(m_client.mapSharedBuffer(&header));
    }
    EXPECT_TRUE(m_client.unregisterClient());
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.clientCount, 0u);
    if (!is32BitCaller())
    {
        // The events must be events of the caller: handles of nothing are refused.
        EXPECT_FALSE(m_client.registerClient(reinterpret_cast<HANDLE>(std::uintptr_t{0x7FF0}),
                                             reinterpret_cast<HANDLE>(std::uintptr_t{0x7FF4})));
        ASSERT_TRUE(m_client.getStatus(&status));
        EXPECT_EQ(status.clientCount, 0u);
    }
    CloseHandle(notification);
    CloseHandle(period);
}

// A client that maps its buffer and then writes nothing underruns every period; the counters a
// reset names are cleared, the others kept, and a reset without flags clears them all.
// (Callers of 64 bits only: the client's own mapping record is that wide.)
class StatisticsReset : public DriverAnswers
{
};

TEST_P(StatisticsReset, ClearsTheCountersItNames)
{
    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(m_client.registerClient(notification, period));
    ASSERT_TRUE(m_client.updateStreamInfo());
    const std::uint32_t frames = m_client.getCachedStreamInfo().frames;
    const std::uint32_t size = sharedBufferBytes(frames);
    void* memory = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(memory, nullptr);
    const SharedClientBuffer buffer = layOutSharedBuffer(memory, size, frames);
    // The driver counts an underrun once it wants a period the client has not written. How soon
    // that is after the mapping depends on how soon the stream gets going, which on the driver
    // host is real time on a machine that may be busy: the test waits for the count instead.
    auto stallOnce = [&]
    {
        ASSERT_TRUE(m_client.mapSharedBuffer(buffer.header()));
        tDriverStatus seen{};
        EXPECT_TRUE(
            pumpUntil([&] { return m_client.getStatus(&seen) && seen.clientUnderruns > 0; }))
            << diagnostics();
        ASSERT_TRUE(m_client.unmapSharedBuffer());
    };

    stallOnce();
    tDriverStatus status{};
    ASSERT_TRUE(m_client.getStatus(&status));
    const std::uint32_t underruns = status.clientUnderruns;
    ASSERT_GT(underruns, 0u);
    m_client.resetStatistics(STATISTICS_INPUT_ERRORS | STATISTICS_OUTPUT_ERRORS);
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.clientUnderruns, underruns);
    m_client.resetStatistics(STATISTICS_CLIENT_UNDERRUNS);
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.clientUnderruns, 0u);

    stallOnce();
    ASSERT_TRUE(m_client.getStatus(&status));
    ASSERT_GT(status.clientUnderruns, 0u);
    m_client.resetStatistics(0);
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.clientUnderruns, 0u);
    EXPECT_EQ(status.inputErrors, 0u);
    EXPECT_EQ(status.outputErrors, 0u);
    EXPECT_EQ(status.streamErrors, 0u);

    EXPECT_TRUE(m_client.unregisterClient());
    VirtualFree(memory, 0, MEM_RELEASE);
    CloseHandle(notification);
    CloseHandle(period);
}

// A request the driver holds (an event read with no event to read): the default 500 ms ends it
// with WAIT_TIMEOUT, the abort event with ERROR_CANCELLED, and either way it has been cancelled:
// the caller's buffer is left alone and the handle serves the next request.
TEST_P(DriverAnswers, AHeldRequestTimesOutOrIsAbortedAndCancelled)
{
    std::vector<std::uint8_t> reply(64, 0xEE);
    std::uint32_t returned = 0;
    ASSERT_EQ(send(IOCTL_USB_READ_EVENT, nullptr, 0, reply.data(), 64, returned),
              static_cast<std::uint32_t>(WAIT_TIMEOUT))
        << diagnostics();
    EXPECT_EQ(returned, 0u);
    if (const std::optional<std::size_t> held = m_backend->requestsInDriver())
    {
        EXPECT_EQ(*held, 0u);
    }

    HANDLE abort = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(send(IOCTL_USB_READ_EVENT, nullptr, 0, reply.data(), 64, returned, &abort),
              static_cast<std::uint32_t>(ERROR_CANCELLED));
    CloseHandle(abort);
    if (const std::optional<std::size_t> held = m_backend->requestsInDriver())
    {
        EXPECT_EQ(*held, 0u);
    }

    // Let whatever a late completion would do happen, then look.
    letTimePass(100);
    EXPECT_EQ(reply, std::vector<std::uint8_t>(64, 0xEE));
    tDriverStatus status{};
    EXPECT_TRUE(m_client.getStatus(&status));
    // The driver holds nothing more: a new read waits its whole time again.
    EXPECT_EQ(send(IOCTL_USB_READ_EVENT, nullptr, 0, reply.data(), 64, returned),
              static_cast<std::uint32_t>(WAIT_TIMEOUT));
}

TEST_P(DriverAnswers, TwoThreadsSendRequestsOnOneHandle)
{
    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    auto reader = [&](bool status)
    {
        for (int i = 0; i < kRounds; ++i)
        {
            bool ok = false;
            if (status)
            {
                tDriverStatus record{};
                ok = m_client.getStatus(&record) && record.reserved == 0;
            }
            else
            {
                tBufferConfig config{};
                ok = m_client.getBufferConfig(&config) && config.isValid();
            }
            if (!ok)
                ++failures;
        }
    };
    std::thread first(reader, true);
    std::thread second(reader, false);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_P(DriverAnswers, DiscoverySeesTheDeviceGoAndComeBack)
{
    ASSERT_EQ(m_nChanges, 1);
    ASSERT_TRUE(m_backend->unplug()) << diagnostics();
    ASSERT_TRUE(pumpUntil([this] { return m_nChanges == 2; })) << diagnostics();
    EXPECT_FALSE(m_client.isOpen());
    EXPECT_TRUE(interfacePaths().empty());
    tStreamInfo info{};
    EXPECT_FALSE(m_client.getStreamInfo(&info));

    ASSERT_TRUE(m_backend->plug()) << diagnostics();
    ASSERT_TRUE(pumpUntil([this] { return m_nChanges == 3; })) << diagnostics();
    EXPECT_TRUE(m_client.isOpen());
    EXPECT_EQ(interfacePaths().size(), 1u);
    EXPECT_TRUE(m_client.getStreamInfo(&info));
}

TEST_P(DriverAnswers, AClosedClientFailsEveryRequest)
{
    m_client.disconnect();
    tStreamInfo info{};
    EXPECT_FALSE(m_client.getStreamInfo(&info));
    EXPECT_FALSE(m_client.setSampleRate(44100));
    EXPECT_EQ(m_client.startLatencyCheck(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
    QX::GP::String version;
    EXPECT_FALSE(m_client.getDriverVersion(version));
}

INSTANTIATE_TEST_SUITE_P(Backends, DriverAnswers,
                         ::testing::Values(eBackend::InProcess, eBackend::InProcess32Bit,
                                           eBackend::DriverHost),
                         backendParamName);
INSTANTIATE_TEST_SUITE_P(Backends, StatisticsReset,
                         ::testing::Values(eBackend::InProcess, eBackend::DriverHost),
                         backendParamName);
} // namespace
} // namespace controlclient
