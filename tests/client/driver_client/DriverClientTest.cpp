// The driver control client against the scripted driver: the reply-length rule of each
// operation, what each request carries, the caches, and the supported sample rates.
#include "../../qhl2/support/Qhl2TestKernel.h"

#include "AudioClient/Device.h"

#include <qorx4/BufferPresets.h>

#include "win/DeviceErrors.h"

#include <cstring>
#include <vector>

namespace clienttest
{
namespace
{
using AudioClient::Device;
using qhl2test::Qhl2Test;
using scripted::Bytes;
using scripted::tAnswer;

// Copies at most sizeof(T) bytes, and a shorter input leaves the rest of the record zero, so a
// missing or short request reads as zeros rather than past its end.
template <class T> T recordFrom(const Bytes& bytes)
{
    T record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

class DriverClientTest : public Qhl2Test
{
protected:
    // Every test starts with a client connected to the scripted device of answerAsDevice({}); the
    // values cached at connect, rate 48000 and buffer configuration {5, 192, 1}, are what later
    // tests compare against.
    void SetUp() override
    {
        answerAsDevice({});
        m_nDevice = plugAudioDevice();
        pumpNotifications();
        ASSERT_TRUE(m_client.connect([] {}));
    }

    // The last request the driver saw with a code.
    scripted::tSeen lastSeen(std::uint32_t code)
    {
        // Scans a copy of the log from the newest entry back, so it returns the most recent
        // request with the code; with none it adds a non-fatal failure and returns an empty tSeen,
        // whose empty input then reads as zeros through recordFrom.
        const std::vector<scripted::tSeen> seen = m_kernel.seen();
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->code == code)
                return *it;
        ADD_FAILURE() << "no request with code " << code;
        return {};
    }

    Device m_client;
    int m_nDevice = -1;
};

// Replies of every length around each operation's rule.
struct tLengthCase
{
    const char* name;
    std::uint32_t code;
    std::uint32_t replyLength;
    bool expected;
};

class ReplyLengthTest : public DriverClientTest, public ::testing::WithParamInterface<tLengthCase>
{
protected:
    // Calls the client operation whose control code the case names; a code with no case here
    // returns false.
    bool run()
    {
        switch (GetParam().code)
        {
        case IOCTL_AUDIO_GET_STREAM_INFO:
        {
            tStreamInfo info{};
            return m_client.getStreamInfo(&info);
        }
        case IOCTL_AUDIO_GET_BUFFER_CONFIG:
        {
            tBufferConfig config{};
            return m_client.getBufferConfig(&config);
        }
        case IOCTL_AUDIO_GET_STATUS:
        {
            tDriverStatus status{};
            return m_client.getStatus(&status);
        }
        case IOCTL_AUDIO_GET_RESET_REASON:
        {
            std::uint32_t reason = 0;
            return m_client.getResetReason(&reason);
        }
        case IOCTL_DPC_LATENCY_READ:
        {
            tLatencyReport report{};
            return m_client.readLatencyReport(&report, sizeof report);
        }
        }
        return false;
    }
};

// Each reply is filled with 0x5A, so only its length can decide the result; the second answer
// keeps that length but carries a failure status, which must fail even where the length alone
// would pass.
TEST_P(ReplyLengthTest, DecidesTheResult)
{
    m_kernel.answer(GetParam().code, tAnswer::replyWith(Bytes(GetParam().replyLength, 0x5A)));
    EXPECT_EQ(run(), GetParam().expected);
    // A failing request fails whatever its length.
    m_kernel.answer(GetParam().code, tAnswer::replyWith(Bytes(GetParam().replyLength, 0x5A),
                                                        scripted::kStatusInvalidParameter));
    EXPECT_FALSE(run());
}

// Each operation is tried at its record size and one byte short: 16 and 12 for stream info, 12 and
// 8 for the buffer configuration, 28 and 27 for status, 4 and 3 for the reset reason. The latency
// report also passes at 56, so for it a longer reply is accepted and only a short one fails.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ReplyLengthTest,
    ::testing::Values(tLengthCase{"stream_info_16", IOCTL_AUDIO_GET_STREAM_INFO, 16, true},
                      tLengthCase{"stream_info_12", IOCTL_AUDIO_GET_STREAM_INFO, 12, false},
                      tLengthCase{"buffer_config_12", IOCTL_AUDIO_GET_BUFFER_CONFIG, 12, true},
                      tLengthCase{"buffer_config_8", IOCTL_AUDIO_GET_BUFFER_CONFIG, 8, false},
                      tLengthCase{"status_28", IOCTL_AUDIO_GET_STATUS, 28, true},
                      tLengthCase{"status_27", IOCTL_AUDIO_GET_STATUS, 27, false},
                      tLengthCase{"reset_reason_4", IOCTL_AUDIO_GET_RESET_REASON, 4, true},
                      tLengthCase{"reset_reason_3", IOCTL_AUDIO_GET_RESET_REASON, 3, false},
                      tLengthCase{"latency_40", IOCTL_DPC_LATENCY_READ, 40, true},
                      tLengthCase{"latency_56", IOCTL_DPC_LATENCY_READ, 56, true},
                      tLengthCase{"latency_39", IOCTL_DPC_LATENCY_READ, 39, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A whole 16-byte reply updates the cache; the 8-byte reply that follows fails and leaves the
// sample rate at 96000, and a whole buffer configuration is then cached as read.
TEST_F(DriverClientTest, UpdatesCacheOnlyWhatWasReadWhole)
{
    const tStreamInfo info{96000, 256, 0, 310};
    m_kernel.answer(IOCTL_AUDIO_GET_STREAM_INFO, tAnswer::replyWith(scripted::bytesOf(info)));
    ASSERT_TRUE(m_client.updateStreamInfo());
    EXPECT_EQ(m_client.getCachedStreamInfo().sampleRate, 96000u);
    EXPECT_EQ(m_client.getCachedStreamInfo().outputLatency, 310u);
    m_kernel.answer(IOCTL_AUDIO_GET_STREAM_INFO,
                    tAnswer::replyWith({0x44, 0xAC, 0, 0, 1, 0, 0, 0}));
    EXPECT_FALSE(m_client.updateStreamInfo());
    EXPECT_EQ(m_client.getCachedStreamInfo().sampleRate, 96000u);

    const tBufferConfig config{BUFFER_PRESET_CUSTOM, 100, 2};
    m_kernel.answer(IOCTL_AUDIO_GET_BUFFER_CONFIG, tAnswer::replyWith(scripted::bytesOf(config)));
    ASSERT_TRUE(m_client.updateBufferConfig());
    EXPECT_EQ(m_client.getCachedBufferConfig(), config);
}

// Setting the rate sends only the 4-byte rate but leaves room for a 16-byte reply, the stream-info
// size, and caches the stream information the driver returns, here 384 frames.
TEST_F(DriverClientTest, SettingTheRateTakesTheReturnedStreamInformation)
{
    const tStreamInfo info{88200, 384, 0, 420};
    m_kernel.answer(IOCTL_AUDIO_SET_SAMPLE_RATE, tAnswer::replyWith(scripted::bytesOf(info)));
    ASSERT_TRUE(m_client.setSampleRate(88200));
    EXPECT_EQ(m_client.getCachedStreamInfo().frames, 384u);
    const scripted::tSeen seen = lastSeen(IOCTL_AUDIO_SET_SAMPLE_RATE);
    EXPECT_EQ(recordFrom<std::uint32_t>(seen.input), 88200u);
    EXPECT_EQ(seen.input.size(), 4u);
    EXPECT_EQ(seen.outputLength, 16u);
}

struct tRateReReadCase
{
    const char* name;
    std::uint32_t rateKept; // what the driver reports afterwards
    bool expected;
};

class RateReReadTest : public DriverClientTest,
                       public ::testing::WithParamInterface<tRateReReadCase>
{
};

// The empty reply to the rate request makes the client read the stream information back: the call
// succeeds only when the rate read back is the one asked for, 44100, while the cache takes the
// rate read back either way, so kept_the_old leaves 48000 cached and returns false.
TEST_P(RateReReadTest, WithoutStreamInformationTheRateIsReadBack)
{
    m_kernel.answer(IOCTL_AUDIO_SET_SAMPLE_RATE, tAnswer::replyWith({}));
    m_kernel.answer(IOCTL_AUDIO_GET_STREAM_INFO, tAnswer::replyWith(scripted::bytesOf(
                                                     tStreamInfo{GetParam().rateKept, 192, 0, 0})));
    EXPECT_EQ(m_client.setSampleRate(44100), GetParam().expected);
    EXPECT_EQ(m_client.getCachedStreamInfo().sampleRate, GetParam().rateKept);
}

INSTANTIATE_TEST_SUITE_P(ReRead, RateReReadTest,
                         ::testing::Values(tRateReReadCase{"taken", 44100, true},
                                           tRateReReadCase{"kept_the_old", 48000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The refused request leaves the rate cached at connect, 48000.
TEST_F(DriverClientTest, ARefusedRateLeavesTheCache)
{
    m_kernel.answer(IOCTL_AUDIO_SET_SAMPLE_RATE, tAnswer::fail(scripted::kStatusInvalidParameter));
    EXPECT_FALSE(m_client.setSampleRate(192000));
    EXPECT_EQ(m_client.getCachedStreamInfo().sampleRate, 48000u);
}

TEST_F(DriverClientTest, ABufferConfigurationIsCachedOnceTheDriverTookIt)
{
    // The cached rate is 48000: a custom 100 frames stays 100 (at least the rate's smallest
    // preset); the driver gets the record as it was given.
    const tBufferConfig custom{BUFFER_PRESET_CUSTOM, 100, 2};
    m_kernel.answer(IOCTL_AUDIO_SET_BUFFER_CONFIG,
                    tAnswer::fail(scripted::kStatusInvalidParameter));
    EXPECT_FALSE(m_client.setBufferConfig(custom));
    // The refused configuration leaves the one cached at connect.
    EXPECT_EQ(m_client.getCachedBufferConfig(), (tBufferConfig{5, 192, 1}));

    m_kernel.answer(IOCTL_AUDIO_SET_BUFFER_CONFIG, tAnswer::replyWith({}));
    ASSERT_TRUE(m_client.setBufferConfig(custom));
    EXPECT_EQ(recordFrom<tBufferConfig>(lastSeen(IOCTL_AUDIO_SET_BUFFER_CONFIG).input), custom);
    EXPECT_EQ(m_client.getCachedBufferConfig().frames, 100u);

    // A preset index is cached as the frames it stands for at the cached rate.
    ASSERT_TRUE(m_client.setBufferConfig(tBufferConfig{3, 0, 1}));
    EXPECT_EQ(recordFrom<tBufferConfig>(lastSeen(IOCTL_AUDIO_SET_BUFFER_CONFIG).input),
              (tBufferConfig{3, 0, 1}));
    EXPECT_EQ(m_client.getCachedBufferConfig().frames, BUFFER_SIZE_PRESETS[3]);
}

struct tStatisticsCase
{
    std::uint32_t flags;
    Bytes input;
};

class ResetStatisticsTest : public DriverClientTest,
                            public ::testing::WithParamInterface<tStatisticsCase>
{
};

// Zero flags send an empty input; other flags go as four little-endian bytes, so 0x108 is sent as
// {8, 1, 0, 0}.
TEST_P(ResetStatisticsTest, SendsFlagsOnlyWhenThereAreSome)
{
    m_kernel.answer(IOCTL_AUDIO_RESET_STATISTICS, tAnswer::replyWith({}));
    m_client.resetStatistics(GetParam().flags);
    EXPECT_EQ(lastSeen(IOCTL_AUDIO_RESET_STATISTICS).input, GetParam().input);
}

INSTANTIATE_TEST_SUITE_P(Flags, ResetStatisticsTest,
                         ::testing::Values(tStatisticsCase{0, {}}, tStatisticsCase{2, {2, 0, 0, 0}},
                                           tStatisticsCase{0x108, {8, 1, 0, 0}}));

TEST_F(DriverClientTest, RegistrationAndMappingCarryTheirRecords)
{
    for (std::uint32_t code : {IOCTL_AUDIO_REGISTER_CLIENT, IOCTL_AUDIO_MAP_BUFFER,
                               IOCTL_AUDIO_UNREGISTER_CLIENT, IOCTL_AUDIO_UNMAP_BUFFER})
        m_kernel.answer(code, tAnswer::replyWith({}));
    // The handle values are only numbers the scripted kernel records: nothing opens or signals
    // them.
    HANDLE notification = reinterpret_cast<HANDLE>(std::uintptr_t{0x1230});
    HANDLE period = reinterpret_cast<HANDLE>(std::uintptr_t{0x4560});
    ASSERT_TRUE(m_client.registerClient(notification, period));
    const tClientEvents events =
        recordFrom<tClientEvents>(lastSeen(IOCTL_AUDIO_REGISTER_CLIENT).input);
    EXPECT_EQ(lastSeen(IOCTL_AUDIO_REGISTER_CLIENT).input.size(), 16u);
    EXPECT_EQ(events.notificationEvent, 0x1230u);
    EXPECT_EQ(events.periodEvent, 0x4560u);

    // The header's size field is set before mapping because the mapping record carries it, and the
    // test compares it with the buffer's length.
    std::vector<std::uint8_t> buffer(sharedBufferSize(0, 4, 192));
    auto* header = reinterpret_cast<tSharedBufferHeader*>(buffer.data());
    header->size = static_cast<std::uint32_t>(buffer.size());
    ASSERT_TRUE(m_client.mapSharedBuffer(header));
    const Bytes input = lastSeen(IOCTL_AUDIO_MAP_BUFFER).input;
    // The mapping record is 12 bytes, a 32-bit size and a 64-bit address, packed.
    ASSERT_EQ(input.size(), 12u);
    const tBufferMapping mapping = recordFrom<tBufferMapping>(input);
    const std::uint32_t size = mapping.size; // the record is packed
    const std::uint64_t address = mapping.address;
    EXPECT_EQ(size, buffer.size());
    EXPECT_EQ(address, reinterpret_cast<std::uintptr_t>(header));
    EXPECT_TRUE(m_client.unmapSharedBuffer());
    EXPECT_TRUE(m_client.unregisterClient());

    // A failing status on registration makes registerClient return false.
    m_kernel.answer(IOCTL_AUDIO_REGISTER_CLIENT,
                    tAnswer::fail(static_cast<std::int32_t>(0xC0000184u)));
    EXPECT_FALSE(m_client.registerClient(notification, period));
}

TEST_F(DriverClientTest, TheLatencyTestAnswersWithTheTransportsCode)
{
    m_kernel.answer(IOCTL_DPC_LATENCY_START, tAnswer::replyWith({}));
    m_kernel.answer(IOCTL_DPC_LATENCY_STOP, tAnswer::fail(scripted::kStatusInvalidDeviceRequest));
    // The latency calls return a Win32 error code, 0 on success; the invalid-device-request status
    // comes back as ERROR_INVALID_FUNCTION.
    EXPECT_EQ(m_client.startLatencyCheck(), 0u);
    EXPECT_EQ(m_client.stopLatencyCheck(), static_cast<std::uint32_t>(ERROR_INVALID_FUNCTION));
    // No answer for the reset code: the driver refuses it.
    EXPECT_EQ(m_client.resetLatencyCheck(), static_cast<std::uint32_t>(ERROR_INVALID_FUNCTION));
}

TEST_F(DriverClientTest, AClosedDeviceFailsEveryRequest)
{
    // After disconnect, operations returning bool give false and those returning a code give
    // ERROR_INVALID_HANDLE.
    m_client.disconnect();
    tStreamInfo info{};
    EXPECT_FALSE(m_client.getStreamInfo(&info));
    EXPECT_FALSE(m_client.setSampleRate(44100));
    EXPECT_EQ(m_client.startLatencyCheck(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
    QX::GP::String version;
    EXPECT_FALSE(m_client.getDriverVersion(version));
}

TEST_F(DriverClientTest, TheDriverVersionComesFromTheDeviceObject)
{
    QX::GP::String version;
    ASSERT_TRUE(m_client.getDriverVersion(version));
    EXPECT_EQ(version, u"4.2.0");
}

class SampleRateTest : public ::testing::TestWithParam<std::pair<std::uint32_t, bool>>
{
};

// isValidSampleRate is a free function checked without any device; each case pairs a rate with
// whether it is accepted.
TEST_P(SampleRateTest, IsSupportedOnlyWhenOffered)
{
    EXPECT_EQ(AudioClient::isValidSampleRate(GetParam().first), GetParam().second);
}

// 44100, 48000, 88200 and 96000 are accepted; 192000, 32000 and 0 are rejected.
INSTANTIATE_TEST_SUITE_P(Rates, SampleRateTest,
                         ::testing::Values(std::pair{44100u, true}, std::pair{48000u, true},
                                           std::pair{88200u, true}, std::pair{96000u, true},
                                           std::pair{192000u, false}, std::pair{32000u, false},
                                           std::pair{0u, false}));
} // namespace
} // namespace clienttest
