// The streaming thread against the scripted driver, with the test playing the kernel driver's
// side of the shared buffer: the 8-bit shift into the slots, catching up on periods, the order
// of slots and halves, time information, the reset reason by what the host takes, and what
// start and stop leave behind.
#include "support/ScriptedAsioTest.h"

#include "WaitUntil.h"

#include "win/Avrt.h"
#include "win/Libraries.h"
#include "win/Messages.h"
#include "win/Multimedia.h"
#include "win/SystemInfo.h"

#include <thread>

namespace
{
using namespace QXAsioTest;
using eKind = tHostEvent::eKind;

class StreamingThreadTest : public ScriptedAsioTest
{
protected:
    // Init, buffers for the listed outputs and start; the buffer prepared as the kernel driver
    // prepares it when mapping.
    void startStreaming(std::initializer_list<LONG> outputs = {0, 1, 2, 3})
    {
        createInitialisedDriver();
        m_host.useOutputs(outputs, kFrames);
        ASSERT_EQ(
            m_driver->createBuffers(m_host.infos, m_host.channelCount, kFrames, &m_host.callbacks),
            ASE_OK);
        ASSERT_EQ(m_driver->start(), ASE_OK);
        m_buffer = mappedBuffer();
        ASSERT_NE(m_buffer, nullptr);
        preparePeriods(m_buffer);
    }

    // Completes count periods at once and waits for the host's switches.
    void runPeriods(std::uint32_t count)
    {
        const std::size_t before = m_host.events().size();
        completePeriods(m_buffer, count);
        ASSERT_TRUE(m_host.waitForEvents(before + count));
        // The slot is written after the switch returns, then the counter moves on.
        const std::uint32_t target = std::atomic_ref<std::uint32_t>(m_buffer->driverPeriod).load();
        ASSERT_TRUE(qxtest::waitUntil([&] { return clientPeriod(m_buffer) == target; }));
    }

    // Waits until the driver has sent count requests with a code (a hang guard, not a measure).
    bool waitForRequests(std::uint32_t code, std::size_t count)
    {
        return qxtest::waitUntil([&] { return seenWith(code).size() >= count; });
    }

    std::vector<tHostEvent> messagesAndRates() const
    {
        std::vector<tHostEvent> result;
        for (const tHostEvent& event : m_host.events())
            if (event.kind == eKind::Message || event.kind == eKind::RateChanged)
                result.push_back(event);
        return result;
    }

    RecordingHost m_host;
    tSharedBufferHeader* m_buffer = nullptr;
};

TEST_F(StreamingThreadTest, HostSamplesLoseTheirLowByteAndKeepTheirSign)
{
    const std::int32_t samples[] = {0x7FFFFF00, static_cast<std::int32_t>(0x80000000u),
                                    0x7FFFFFFF, static_cast<std::int32_t>(0x800000FFu),
                                    -1,         -256,
                                    0x000001FF, 0x12345678,
                                    0};
    const std::int32_t expected[] = {0x7FFFFF, static_cast<std::int32_t>(0xFF800000u),
                                     0x7FFFFF, static_cast<std::int32_t>(0xFF800000u),
                                     -1,       -1,
                                     1,        0x123456,
                                     0};
    m_host.sample = [&](int channel, std::uint32_t frame, std::uint64_t)
    { return frame < std::size(samples) ? samples[frame] : channel; };
    startStreaming();
    runPeriods(1);
    for (std::uint32_t channel = 0; channel < 4; ++channel)
    {
        const std::int32_t* slot = slotChannel(m_buffer, 2, channel);
        for (std::size_t i = 0; i < std::size(samples); ++i)
            EXPECT_EQ(slot[i], expected[i]) << "channel " << channel << " frame " << i;
        EXPECT_EQ(slot[kFrames - 1], 0); // channel >> 8
    }
}

TEST_F(StreamingThreadTest, TwoPeriodsCompletedAtOnceGetTwoSwitchesIntoConsecutiveSlots)
{
    startStreaming();
    runPeriods(2);
    const std::vector<tHostEvent> events = m_host.events();
    ASSERT_EQ(events.size(), 2u);
    // clientPeriod 1 is odd: half 0, then half 1 for clientPeriod 2.
    EXPECT_EQ(events[0].value, 0);
    EXPECT_EQ(events[1].value, 1);
    EXPECT_EQ(clientPeriod(m_buffer), 3u);
    for (std::uint32_t channel = 0; channel < 4; ++channel)
    {
        // Frame 1 of switch n of channel c, shifted: (n << 16) | (c << 12) | 1.
        EXPECT_EQ(slotChannel(m_buffer, 2, channel)[1],
                  std::int32_t((0 << 16) | (channel << 12) | 1));
        EXPECT_EQ(slotChannel(m_buffer, 3, channel)[1],
                  std::int32_t((1 << 16) | (channel << 12) | 1));
    }
    // Nothing was written into the slots the kernel driver had already taken.
    EXPECT_EQ(slotChannel(m_buffer, 0, 0)[1], 0);
    EXPECT_EQ(slotChannel(m_buffer, 1, 0)[1], 0);
}

TEST_F(StreamingThreadTest, SlotsFollowTheClientCounterAndHalvesAlternate)
{
    startStreaming();
    for (std::uint32_t n = 1; n <= 9; ++n)
    {
        runPeriods(1);
        const std::vector<tHostEvent> events = m_host.events();
        ASSERT_EQ(events.size(), n);
        EXPECT_EQ(events.back().value, n % 2 == 0 ? 1 : 0) << "period " << n;
        // The period of clientPeriod n fills slot n + 1 modulo 4 and no other.
        const std::uint32_t switchIndex = n - 1;
        EXPECT_EQ(slotChannel(m_buffer, n + 1, 3)[1],
                  std::int32_t((switchIndex << 16) | (3 << 12) | 1))
            << "period " << n;
        if (n >= 4)
        {
            // The slot before it still holds the previous period.
            EXPECT_EQ(slotChannel(m_buffer, n, 3)[1],
                      std::int32_t(((switchIndex - 1) << 16) | (3 << 12) | 1));
        }
        EXPECT_EQ(clientPeriod(m_buffer), n + 1);
    }
}

TEST_F(StreamingThreadTest, ChannelsWithoutTheirBitAreLeftAlone)
{
    startStreaming({0, 2});
    EXPECT_EQ(m_buffer->outputMask, 0x5u);
    // What the kernel driver may have left in the slot stays.
    auto* untouched = const_cast<std::int32_t*>(slotChannel(m_buffer, 2, 1));
    untouched[5] = 0x5A5A5A;
    runPeriods(1);
    EXPECT_EQ(untouched[5], 0x5A5A5A);
    EXPECT_EQ(slotChannel(m_buffer, 2, 3)[5], 0);
    EXPECT_EQ(slotChannel(m_buffer, 2, 2)[5], std::int32_t((2 << 12) | 5));
}

TEST_F(StreamingThreadTest, AHostWithTimeInformationGetsThePositionBeforeEachPeriod)
{
    m_host.takesTimeInfo = true;
    startStreaming();
    runPeriods(1);
    EXPECT_EQ(m_host.events().back().kind, eKind::BufferSwitchTimeInfo);
    EXPECT_EQ(m_host.lastTime.timeInfo.samplePosition.lo, 0u);
    EXPECT_EQ(m_host.lastTime.timeInfo.flags, 15u);
    EXPECT_EQ(m_host.lastTime.timeInfo.sampleRate, 48000.0);
    EXPECT_EQ(m_host.lastTime.timeInfo.speed, 1.0);
    const ASIOTimeStamp first = m_host.lastTime.timeInfo.systemTime;
    EXPECT_NE(first.hi | first.lo, 0u);

    runPeriods(2);
    EXPECT_EQ(m_host.lastTime.timeInfo.samplePosition.hi, 0u);
    EXPECT_EQ(m_host.lastTime.timeInfo.samplePosition.lo, 2 * kFrames);
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    ASSERT_EQ(m_driver->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.lo, 2 * kFrames);
    EXPECT_EQ(stamp.lo, m_host.lastTime.timeInfo.systemTime.lo);
}

TEST_F(StreamingThreadTest, AHostWithoutTimeInformationSeesPositionZero)
{
    startStreaming();
    runPeriods(3);
    for (const tHostEvent& event : m_host.events())
        EXPECT_EQ(event.kind, eKind::BufferSwitch);
    ASIOSamples position{1, 1};
    ASIOTimeStamp stamp{1, 1};
    ASSERT_EQ(m_driver->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.hi | position.lo, 0u);
    EXPECT_EQ(stamp.hi | stamp.lo, 0u);
}

TEST_F(StreamingThreadTest, TheThreadIsNamedJoinsProAudioAndRunsTimeCritical)
{
    HMODULE avrt = nullptr;
    {
        WCHAR folder[260];
        ASSERT_GT(GetSystemDirectoryW(folder, 260), 0u);
        avrt = LoadLibraryW((std::u16string(folder) + u"\\Avrt.dll").c_str());
    }
    ASSERT_NE(avrt, nullptr);
    const auto threadTask = reinterpret_cast<tQxAvrtThreadTask>(
        reinterpret_cast<void (*)()>(GetProcAddress(avrt, "QxAvrtThreadTask")));
    ASSERT_NE(threadTask, nullptr);
    std::u16string task;
    int taskPriority = -100;
    int threadPriority = -100;
    m_host.onSwitch = [&]
    {
        WCHAR name[32] = {};
        if (threadTask(GetCurrentThreadId(), name, 32, &taskPriority))
            task = name;
        threadPriority = GetThreadPriority(GetCurrentThread());
    };
    startStreaming();
    runPeriods(1);
    EXPECT_EQ(m_host.switchThreadName(), "ASIO");
    EXPECT_NE(m_host.switchThreadId(), GetCurrentThreadId());
    EXPECT_EQ(task, u"Pro Audio");
    EXPECT_EQ(taskPriority, AVRT_PRIORITY_HIGH);
    EXPECT_EQ(threadPriority, THREAD_PRIORITY_TIME_CRITICAL);

    ASSERT_EQ(m_driver->stop(), ASE_OK);
    // The thread left its task before it ended.
    EXPECT_FALSE(threadTask(m_host.switchThreadId(), nullptr, 0, nullptr));
    FreeLibrary(avrt);
}

TEST_F(StreamingThreadTest, TheTimerPeriodIsHeldExactlyWhileStarted)
{
    const unsigned before = qxwin::outstandingTimerPeriods(1);
    startStreaming();
    EXPECT_EQ(qxwin::outstandingTimerPeriods(1), before + 1);
    ASSERT_EQ(m_driver->stop(), ASE_OK);
    EXPECT_EQ(qxwin::outstandingTimerPeriods(1), before);
    EXPECT_EQ(m_driver->stop(), ASE_OK);
    EXPECT_EQ(qxwin::outstandingTimerPeriods(1), before);
    EXPECT_EQ(seenWith(IOCTL_AUDIO_UNMAP_BUFFER).size(), 1u);
}

TEST_F(StreamingThreadTest, AThreadThatCannotStartUndoesTheTimerPeriodAndFails)
{
    createInitialisedDriver();
    m_host.useOutputs({0}, kFrames);
    ASSERT_EQ(m_driver->createBuffers(m_host.infos, 1, kFrames, &m_host.callbacks), ASE_OK);
    const unsigned before = qxwin::outstandingTimerPeriods(1);
    qxwin::failThreadStarts(1);
    EXPECT_EQ(m_driver->start(), ASE_NotPresent);
    EXPECT_EQ(qxwin::outstandingTimerPeriods(1), before);
    EXPECT_TRUE(seenWith(IOCTL_AUDIO_MAP_BUFFER).empty());
    // Nothing is left half started.
    EXPECT_EQ(m_driver->start(), ASE_OK);
    EXPECT_EQ(qxwin::outstandingTimerPeriods(1), before + 1);
    EXPECT_EQ(m_driver->stop(), ASE_OK);
}

TEST_F(StreamingThreadTest, ARefusedMappingJoinsTheThreadAndFails)
{
    m_kernel.answer(IOCTL_AUDIO_MAP_BUFFER,
                    scripted::tAnswer::fail(scripted::kStatusInvalidParameter));
    createInitialisedDriver();
    m_host.useOutputs({0}, kFrames);
    ASSERT_EQ(m_driver->createBuffers(m_host.infos, 1, kFrames, &m_host.callbacks), ASE_OK);
    const unsigned before = qxwin::outstandingTimerPeriods(1);
    EXPECT_EQ(m_driver->start(), ASE_NotPresent);
    EXPECT_EQ(qxwin::outstandingTimerPeriods(1), before);

    m_kernel.answer(IOCTL_AUDIO_MAP_BUFFER, scripted::tAnswer{});
    ASSERT_EQ(m_driver->start(), ASE_OK);
    m_buffer = mappedBuffer();
    preparePeriods(m_buffer);
    runPeriods(1);
    EXPECT_EQ(m_host.switches(), 1u);
    EXPECT_EQ(m_driver->stop(), ASE_OK);
}

TEST_F(StreamingThreadTest, AHostCannotStopOrDisposeFromItsOwnCallback)
{
    std::vector<ASIOError> answers;
    m_host.onSwitch = [&]
    {
        if (answers.empty())
        {
            answers.push_back(m_driver->stop());
            answers.push_back(m_driver->disposeBuffers());
        }
    };
    startStreaming();
    runPeriods(1);
    EXPECT_EQ(answers, (std::vector<ASIOError>{ASE_InvalidMode, ASE_InvalidMode}));
    // Streaming goes on into the same buffers until the host stops from its own thread.
    runPeriods(1);
    EXPECT_EQ(slotChannel(m_buffer, 3, 0)[1], std::int32_t((1 << 16) | 1));
    EXPECT_EQ(m_driver->stop(), ASE_OK);
    EXPECT_EQ(m_driver->disposeBuffers(), ASE_OK);
}

// Reset reasons by what the host takes.
struct tReasonCase
{
    const char* name;
    std::uint32_t reason;
    bool takesResetRequest;
    bool takesBufferSizeChange;
    std::vector<tHostEvent> expected;
};

class ResetReasonTest : public StreamingThreadTest,
                        public ::testing::WithParamInterface<tReasonCase>
{
};

TEST_P(ResetReasonTest, TheHostHearsWhatItTakes)
{
    const tReasonCase& c = GetParam();
    m_host.takesResetRequest = c.takesResetRequest;
    m_host.takesBufferSizeChange = c.takesBufferSizeChange;
    startStreaming();
    const std::size_t configReads = seenWith(IOCTL_AUDIO_GET_BUFFER_CONFIG).size();
    // The kernel driver changed the rate (or the buffer) and recorded the reason.
    answerStreamInfo({96000, kFrames, 0, 356});
    answerResetReason(c.reason);
    SetEvent(registeredEvents().first);
    ASSERT_TRUE(waitForRequests(IOCTL_AUDIO_GET_RESET_REASON, 1));
    answerResetReason(0);
    // A period after the notification: everything the notification caused came before it.
    runPeriods(1);
    const std::vector<tHostEvent> seen = messagesAndRates();
    ASSERT_EQ(seen.size(), c.expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ(seen[i].kind, c.expected[i].kind) << i;
        EXPECT_EQ(seen[i].value, c.expected[i].value) << i;
        EXPECT_EQ(seen[i].rate, c.expected[i].rate) << i;
    }
    // A reason makes the driver re-read its settings; none leaves them.
    EXPECT_EQ(seenWith(IOCTL_AUDIO_GET_BUFFER_CONFIG).size(), configReads + (c.reason ? 1 : 0));
    ASIOSampleRate rate = 0;
    ASSERT_EQ(m_driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, c.reason ? 96000.0 : 48000.0);
}

const tHostEvent kRate96k{eKind::RateChanged, 0, 96000.0};
const tHostEvent kReset{eKind::Message, kAsioResetRequest, 0.0};
const tHostEvent kBufferSizeChange{eKind::Message, kAsioBufferSizeChange, 0.0};

INSTANTIATE_TEST_SUITE_P(
    ByHostFeatures, ResetReasonTest,
    ::testing::Values(tReasonCase{"none", 0, true, true, {}},
                      tReasonCase{"bufferBoth", 2, true, true, {kReset}},
                      tReasonCase{"bufferResetOnly", 2, true, false, {kReset}},
                      tReasonCase{"bufferSizeChangeOnly", 2, false, true, {kBufferSizeChange}},
                      tReasonCase{"bufferNeither", 2, false, false, {}},
                      tReasonCase{"allBoth", 255, true, true, {kRate96k, kReset}},
                      tReasonCase{
                          "allSizeChangeOnly", 255, false, true, {kRate96k, kBufferSizeChange}},
                      tReasonCase{"allNeither", 255, false, false, {kRate96k}},
                      tReasonCase{"rateOnly", 1, true, true, {kRate96k}}),
    [](const ::testing::TestParamInfo<tReasonCase>& info) { return info.param.name; });

TEST_F(StreamingThreadTest, AFailedReasonReadTellsTheHostNothing)
{
    startStreaming();
    m_kernel.answer(IOCTL_AUDIO_GET_RESET_REASON,
                    scripted::tAnswer::fail(scripted::kStatusUnsuccessful));
    SetEvent(registeredEvents().first);
    ASSERT_TRUE(waitForRequests(IOCTL_AUDIO_GET_RESET_REASON, 1));
    runPeriods(1);
    EXPECT_TRUE(messagesAndRates().empty());
}

TEST_F(StreamingThreadTest, ADeviceThatReturnsWhileStartedAsksTheHostToReset)
{
    // Even a host that did not say it takes reset requests gets one.
    m_host.takesResetRequest = false;
    m_host.takesBufferSizeChange = false;
    startStreaming();
    // The streaming thread may be driving the kernel's clock: enter the kernel as it does.
    m_bridge.enter([&] { m_kernel.unplug(m_device); });
    m_bridge.flushNotifications();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_TRUE(messagesAndRates().empty()); // a removal says nothing

    plugDevice();
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    const std::vector<tHostEvent> seen = messagesAndRates();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, eKind::Message);
    EXPECT_EQ(seen[0].value, kAsioResetRequest);
}
} // namespace
