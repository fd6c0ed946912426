// The driver object's answers once a device is reached: init and its failures, every getter,
// sample rates, channel information, buffer creation and its invalid cases, each as a host
// built apart calls them.
#include "support/ScriptedAsioTest.h"

#include "win/Multimedia.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using namespace QXAsioTest;

// Adds a RecordingHost, whose buffer infos and callbacks feed createBuffers. Also adds a reader
// for the driver's current error message.
class DriverTablesTest : public ScriptedAsioTest
{
protected:
    std::string errorMessage()
    {
        // A buffer of the size a host uses; the string copies up to the terminator.
        char message[kAsioErrorMessageSize];
        m_driver->getErrorMessage(message);
        return message;
    }

    RecordingHost m_host;
};

TEST_F(DriverTablesTest, InitWithoutTheDeviceFailsThenSucceedsOnceItArrived)
{
    m_driver = createDriver();
    ASSERT_NE(m_driver, nullptr);
    EXPECT_EQ(m_driver->init(nullptr), ASIOFalse);
    EXPECT_EQ(errorMessage(), "Device not connected.");
    LONG in = -1, out = -1;
    EXPECT_EQ(m_driver->getChannels(&in, &out), ASE_NotPresent);

    // The same driver object that failed init can succeed once the device is present; no new
    // object is needed.
    plugDevice();
    EXPECT_EQ(m_driver->init(nullptr), ASIOTrue);
    EXPECT_EQ(m_driver->getChannels(&in, &out), ASE_OK);
    // Registration reaches the kernel exactly once, and the repeated init below must not send it
    // again.
    EXPECT_EQ(seenWith(IOCTL_AUDIO_REGISTER_CLIENT).size(), 1u);
    // A second init changes nothing.
    EXPECT_EQ(m_driver->init(nullptr), ASIOTrue);
    EXPECT_EQ(seenWith(IOCTL_AUDIO_REGISTER_CLIENT).size(), 1u);
}

TEST_F(DriverTablesTest, InitRegistersTheNotificationAndPeriodEvents)
{
    createInitialisedDriver();
    // Both handles must be present and distinct, as they are checked as two separate events.
    const auto [notification, period] = registeredEvents();
    ASSERT_NE(notification, nullptr);
    ASSERT_NE(period, nullptr);
    EXPECT_NE(notification, period);
    // Both are live events of this process, auto-reset and not signalled.
    EXPECT_EQ(WaitForSingleObject(notification, 0), WAIT_TIMEOUT);
    // Signalled once, the first wait succeeds and the second times out, which shows auto-reset.
    ASSERT_TRUE(SetEvent(period));
    EXPECT_EQ(WaitForSingleObject(period, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(period, 0), WAIT_TIMEOUT);
}

TEST_F(DriverTablesTest, ARefusedRegistrationFailsInitWithFalseAndAMessage)
{
    // Scripts the kernel to refuse registration, so init fails after the device has been reached.
    m_kernel.answer(IOCTL_AUDIO_REGISTER_CLIENT,
                    scripted::tAnswer::fail(scripted::kStatusInvalidParameter));
    plugDevice();
    m_driver = createDriver();
    ASSERT_NE(m_driver, nullptr);
    // Never a non-zero error code a host would read as success.
    EXPECT_EQ(m_driver->init(nullptr), ASIOFalse);
    EXPECT_FALSE(errorMessage().empty());
    LONG in = -1, out = -1;
    EXPECT_EQ(m_driver->getChannels(&in, &out), ASE_NotPresent);

    // With the refusal replaced by an empty scripted answer, a retry on the same object succeeds.
    m_kernel.answer(IOCTL_AUDIO_REGISTER_CLIENT, scripted::tAnswer{});
    EXPECT_EQ(m_driver->init(nullptr), ASIOTrue);
}

TEST_F(DriverTablesTest, GettersAnswerFromTheStreamInformation)
{
    createInitialisedDriver();
    LONG a = -1, b = -1, c = -1, d = -1;
    ASSERT_EQ(m_driver->getChannels(&a, &b), ASE_OK);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 4);
    // Output latency is the device's kOutputLatency plus one period of kFrames frames; input
    // latency is 0, with no inputs.
    ASSERT_EQ(m_driver->getLatencies(&a, &b), ASE_OK);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, LONG(kOutputLatency + kFrames)); // 292
    // Minimum, maximum and preferred are all kFrames, with granularity 0: exactly one buffer size
    // is offered.
    ASSERT_EQ(m_driver->getBufferSize(&a, &b, &c, &d), ASE_OK);
    EXPECT_EQ(a, LONG(kFrames));
    EXPECT_EQ(b, LONG(kFrames));
    EXPECT_EQ(c, LONG(kFrames));
    EXPECT_EQ(d, 0);
    ASIOSampleRate rate = 0;
    ASSERT_EQ(m_driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);

    // There is room for two entries, but only one clock source exists, so the driver rewrites
    // count to 1.
    ASIOClockSource clocks[2] = {};
    LONG count = 2;
    ASSERT_EQ(m_driver->getClockSources(clocks, &count), ASE_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(clocks[0].index, 0);
    EXPECT_EQ(clocks[0].associatedChannel, -1);
    EXPECT_EQ(clocks[0].associatedGroup, -1);
    EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
    EXPECT_STREQ(clocks[0].name, "Internal");

    // Non-zero start values show that the driver writes zeros before any streaming.
    ASIOSamples position{1, 1};
    ASIOTimeStamp stamp{1, 1};
    ASSERT_EQ(m_driver->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.hi, 0u);
    EXPECT_EQ(position.lo, 0u);
    EXPECT_EQ(stamp.hi, 0u);
    EXPECT_EQ(stamp.lo, 0u);
}

TEST_F(DriverTablesTest, AFailedStreamInformationReadKeepsTheDefaults)
{
    // With the stream information read failing, init still succeeds and keeps its defaults: 48000
    // Hz and 192 frames.
    m_kernel.answer(IOCTL_AUDIO_GET_STREAM_INFO,
                    scripted::tAnswer::fail(scripted::kStatusUnsuccessful));
    createInitialisedDriver();
    ASIOSampleRate rate = 0;
    LONG a = -1, b = -1, c = -1, d = -1;
    ASSERT_EQ(m_driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
    ASSERT_EQ(m_driver->getBufferSize(&a, &b, &c, &d), ASE_OK);
    EXPECT_EQ(c, 192);
}

TEST_F(DriverTablesTest, BadArgumentsAreInvalidParameters)
{
    createInitialisedDriver();
    LONG a = 0, b = 0, c = 0;
    ASIOClockSource clocks[1] = {};
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    const struct
    {
        const char* name;
        std::function<ASIOError()> call;
        ASIOError expected;
    } cases[] = {
        {"getChannels null in", [&] { return m_driver->getChannels(nullptr, &a); },
         ASE_InvalidParameter},
        {"getChannels null out", [&] { return m_driver->getChannels(&a, nullptr); },
         ASE_InvalidParameter},
        {"getLatencies null", [&] { return m_driver->getLatencies(&a, nullptr); },
         ASE_InvalidParameter},
        {"getBufferSize null", [&] { return m_driver->getBufferSize(&a, &b, &c, nullptr); },
         ASE_InvalidParameter},
        {"getSampleRate null", [&] { return m_driver->getSampleRate(nullptr); },
         ASE_InvalidParameter},
        {"getClockSources count 0",
         [&]
         {
             LONG count = 0;
             return m_driver->getClockSources(clocks, &count);
         },
         ASE_InvalidParameter},
        {"getClockSources count -1",
         [&]
         {
             LONG count = -1;
             return m_driver->getClockSources(clocks, &count);
         },
         ASE_InvalidParameter},
        {"getClockSources null clocks",
         [&]
         {
             LONG count = 1;
             return m_driver->getClockSources(nullptr, &count);
         },
         ASE_InvalidParameter},
        {"getClockSources null count", [&] { return m_driver->getClockSources(clocks, nullptr); },
         ASE_InvalidParameter},
        {"setClockSource 0", [&] { return m_driver->setClockSource(0); }, ASE_OK},
        {"setClockSource 1", [&] { return m_driver->setClockSource(1); }, ASE_InvalidParameter},
        {"setClockSource -1", [&] { return m_driver->setClockSource(-1); }, ASE_InvalidParameter},
        {"getSamplePosition null stamp",
         [&] { return m_driver->getSamplePosition(&position, nullptr); }, ASE_InvalidParameter},
        {"getSamplePosition null position",
         [&] { return m_driver->getSamplePosition(nullptr, &stamp); }, ASE_InvalidParameter},
        {"getChannelInfo null", [&] { return m_driver->getChannelInfo(nullptr); },
         ASE_InvalidParameter},
    };
    for (const auto& operation : cases)
        EXPECT_EQ(operation.call(), operation.expected) << operation.name;
}

TEST_F(DriverTablesTest, CanSampleRateTakesTheFourRatesOnly)
{
    // Only 44100, 48000, 88200 and 96000 Hz pass, after truncation to whole hertz, so 48000.9
    // counts as 48000. 48000 plus 2^32 would become 48000 if cut to 32 bits, so refusing it shows
    // no such wrap. Infinity, NaN, zero and negative rates are refused too.
    createInitialisedDriver();
    const struct
    {
        double rate;
        ASIOError expected;
    } cases[] = {
        {44100.0, ASE_OK},
        {48000.0, ASE_OK},
        {88200.0, ASE_OK},
        {96000.0, ASE_OK},
        {48000.9, ASE_OK}, // truncated to whole hertz
        {32000.0, ASE_NoClock},
        {192000.0, ASE_NoClock},
        {0.0, ASE_NoClock},
        {-48000.0, ASE_NoClock},
        {48000.0 + 4294967296.0, ASE_NoClock},
        {std::numeric_limits<double>::infinity(), ASE_NoClock},
        {std::numeric_limits<double>::quiet_NaN(), ASE_NoClock},
    };
    for (const auto& request : cases)
        EXPECT_EQ(m_driver->canSampleRate(request.rate), request.expected) << request.rate;
}

TEST_F(DriverTablesTest, SetSampleRateSendsOnlyANewSupportedRate)
{
    createInitialisedDriver();
    // The current rate makes no request.
    EXPECT_EQ(m_driver->setSampleRate(48000.0), ASE_OK);
    EXPECT_TRUE(seenWith(IOCTL_AUDIO_SET_SAMPLE_RATE).empty());
    // Unsupported rates are refused before any request is sent.
    EXPECT_EQ(m_driver->setSampleRate(32000.0), ASE_InvalidParameter);
    EXPECT_EQ(m_driver->setSampleRate(192000.0), ASE_InvalidParameter);
    EXPECT_TRUE(seenWith(IOCTL_AUDIO_SET_SAMPLE_RATE).empty());

    // The scripted reply carries stream information with 96000 as its rate; getSampleRate below
    // must report it.
    m_kernel.answer(IOCTL_AUDIO_SET_SAMPLE_RATE, scripted::tAnswer::replyWith(scripted::bytesOf(
                                                     tStreamInfo{96000, kFrames, 0, 356})));
    EXPECT_EQ(m_driver->setSampleRate(96000.0), ASE_OK);
    const auto sent = seenWith(IOCTL_AUDIO_SET_SAMPLE_RATE);
    ASSERT_EQ(sent.size(), 1u);
    // The request carries the rate as a 32-bit unsigned integer.
    EXPECT_EQ(sent[0].input, scripted::bytesOf(std::uint32_t{96000}));
    ASIOSampleRate rate = 0;
    ASSERT_EQ(m_driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 96000.0);

    m_kernel.answer(IOCTL_AUDIO_SET_SAMPLE_RATE,
                    scripted::tAnswer::fail(scripted::kStatusInvalidParameter));
    // A rate the driver accepts but the kernel refuses is reported as a hardware malfunction, not
    // as a bad parameter.
    EXPECT_EQ(m_driver->setSampleRate(44100.0), ASE_HWMalfunction);
}

TEST_F(DriverTablesTest, ChannelInformationNamesTheOutputsAndRefusesTheRest)
{
    createInitialisedDriver();
    // Buffers exist only for outputs 0 and 1, so only those two count as active.
    m_host.useOutputs({0, 1}, kFrames);
    ASSERT_EQ(
        m_driver->createBuffers(m_host.infos, m_host.channelCount, kFrames, &m_host.callbacks),
        ASE_OK);
    const struct
    {
        LONG channel;
        ASIOBool isInput;
        ASIOError expected;
        const char* name;
        ASIOBool active;
    } cases[] = {
        {0, ASIOFalse, ASE_OK, "Ch A Left", ASIOTrue},
        {1, ASIOFalse, ASE_OK, "Ch A Right", ASIOTrue},
        {2, ASIOFalse, ASE_OK, "Ch B Left", ASIOFalse},
        {3, ASIOFalse, ASE_OK, "Ch B Right", ASIOFalse},
        {4, ASIOFalse, ASE_InvalidParameter, nullptr, ASIOFalse},
        {-1, ASIOFalse, ASE_InvalidParameter, nullptr, ASIOFalse},
        {std::numeric_limits<LONG>::min(), ASIOFalse, ASE_InvalidParameter, nullptr, ASIOFalse},
        {0, ASIOTrue, ASE_InvalidParameter, nullptr, ASIOFalse},
        {-1, ASIOTrue, ASE_InvalidParameter, nullptr, ASIOFalse},
    };
    for (const auto& request : cases)
    {
        ASIOChannelInfo info{};
        info.channel = request.channel;
        info.isInput = request.isInput;
        // Filled with '#' so that a matching name proves the driver wrote a terminated string.
        std::memset(info.name, '#', sizeof info.name);
        ASSERT_EQ(m_driver->getChannelInfo(&info), request.expected) << request.channel;
        if (request.expected != ASE_OK)
            continue;
        EXPECT_STREQ(info.name, request.name);
        EXPECT_EQ(info.isActive, request.active) << request.name;
        EXPECT_EQ(info.channelGroup, 0);
        EXPECT_EQ(info.type, ASIOSTInt32LSB);
    }
}

TEST_F(DriverTablesTest, CreateBuffersRefusesWhatItCannotServe)
{
    createInitialisedDriver();
    ASIOBufferInfo infos[3] = {};
    // Fills infos from the front with null halves. Entries past the list keep whatever an earlier
    // case left.
    auto outputs = [&](std::initializer_list<std::pair<ASIOBool, LONG>> list)
    {
        int i = 0;
        for (const auto& [isInput, channel] : list)
            infos[i++] = {isInput, channel, {nullptr, nullptr}};
    };
    const struct
    {
        const char* name;
        std::function<ASIOError()> call;
    } cases[] = {
        {"other size",
         [&]
         {
             outputs({{ASIOFalse, 0}});
             return m_driver->createBuffers(infos, 1, kFrames * 2, &m_host.callbacks);
         }},
        {"size 0",
         [&]
         {
             outputs({{ASIOFalse, 0}});
             return m_driver->createBuffers(infos, 1, 0, &m_host.callbacks);
         }},
        {"no callbacks",
         [&]
         {
             outputs({{ASIOFalse, 0}});
             return m_driver->createBuffers(infos, 1, kFrames, nullptr);
         }},
        {"negative count", [&] { return m_driver->createBuffers(infos, -1, kFrames, nullptr); }},
        {"negative count with callbacks",
         [&] { return m_driver->createBuffers(infos, -1, kFrames, &m_host.callbacks); }},
        {"null infos",
         [&] { return m_driver->createBuffers(nullptr, 2, kFrames, &m_host.callbacks); }},
        {"an input",
         [&]
         {
             outputs({{ASIOFalse, 0}, {ASIOTrue, 0}});
             return m_driver->createBuffers(infos, 2, kFrames, &m_host.callbacks);
         }},
        {"channel 4",
         [&]
         {
             outputs({{ASIOFalse, 4}});
             return m_driver->createBuffers(infos, 1, kFrames, &m_host.callbacks);
         }},
        {"negative channel",
         [&]
         {
             outputs({{ASIOFalse, -1}});
             return m_driver->createBuffers(infos, 1, kFrames, &m_host.callbacks);
         }},
    };
    for (const auto& request : cases)
        EXPECT_EQ(request.call(), ASE_InvalidParameter) << request.name;
    // The output handled before the input kept its halves.
    outputs({{ASIOFalse, 2}, {ASIOTrue, 0}});
    EXPECT_EQ(m_driver->createBuffers(infos, 2, kFrames, &m_host.callbacks), ASE_InvalidParameter);
    EXPECT_NE(infos[0].buffers[0], nullptr);
    EXPECT_NE(infos[0].buffers[1], nullptr);
    EXPECT_EQ(infos[1].buffers[0], nullptr);
}

TEST_F(DriverTablesTest, BuffersGiveEachChannelTwoDistinctHalves)
{
    createInitialisedDriver();
    // The order differs from the channel numbers, so the layout must follow the channel, not the
    // position in infos.
    m_host.useOutputs({3, 0, 2, 1}, kFrames);
    ASSERT_EQ(m_driver->createBuffers(m_host.infos, 4, kFrames, &m_host.callbacks), ASE_OK);
    std::vector<std::uintptr_t> starts;
    for (const ASIOBufferInfo& info : m_host.infos)
        for (void* half : info.buffers)
            starts.push_back(reinterpret_cast<std::uintptr_t>(half));
    std::sort(starts.begin(), starts.end());
    // Sorted starts lie at least one half apart, that is kFrames samples of 4 bytes, so no two
    // halves overlap.
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], kFrames * sizeof(std::int32_t)); // no overlap
    // Half h of channel c lies at (c + 4h) x frames from the first.
    const auto base = reinterpret_cast<std::uintptr_t>(m_host.infos[1].buffers[0]); // channel 0
    for (const ASIOBufferInfo& info : m_host.infos)
        for (int half = 0; half < 2; ++half)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.buffers[half]) - base,
                      (info.channelNum + 4 * half) * kFrames * sizeof(std::int32_t));
}

TEST_F(DriverTablesTest, CreateBuffersWhileStartedOrBeforeInitIsRefused)
{
    m_driver = createDriver();
    ASSERT_NE(m_driver, nullptr);
    m_host.useOutputs({0}, kFrames);
    // Before init, createBuffers and start both answer ASE_NotPresent.
    EXPECT_EQ(m_driver->createBuffers(m_host.infos, 1, kFrames, &m_host.callbacks), ASE_NotPresent);
    EXPECT_EQ(m_driver->start(), ASE_NotPresent);

    plugDevice();
    ASSERT_EQ(m_driver->init(nullptr), ASIOTrue);
    EXPECT_EQ(m_driver->start(), ASE_NotPresent); // no buffers yet
    ASSERT_EQ(m_driver->createBuffers(m_host.infos, 1, kFrames, &m_host.callbacks), ASE_OK);
    ASSERT_EQ(m_driver->start(), ASE_OK);
    // A second start and a second stop both succeed. While running, createBuffers is refused;
    // after stop, it is allowed again.
    EXPECT_EQ(m_driver->start(), ASE_OK);
    EXPECT_EQ(m_driver->createBuffers(m_host.infos, 1, kFrames, &m_host.callbacks), ASE_NotPresent);
    EXPECT_EQ(m_driver->stop(), ASE_OK);
    EXPECT_EQ(m_driver->stop(), ASE_OK);
    EXPECT_EQ(m_driver->createBuffers(m_host.infos, 1, kFrames, &m_host.callbacks), ASE_OK);
}

TEST_F(DriverTablesTest, ASecondCreateBuffersReusesTheSharedBufferAfresh)
{
    createInitialisedDriver();
    m_host.useOutputs({0, 1, 2, 3}, kFrames);
    ASSERT_EQ(m_driver->createBuffers(m_host.infos, 4, kFrames, &m_host.callbacks), ASE_OK);
    ASSERT_EQ(m_driver->start(), ASE_OK);
    tSharedBufferHeader* first = mappedBuffer();
    ASSERT_NE(first, nullptr);
    // Size and output count cover all four outputs. outputMask has one bit per output the host
    // took, so 0xF here.
    EXPECT_EQ(first->size, sharedBufferSize(0, 4, kFrames));
    EXPECT_EQ(first->frames, kFrames);
    EXPECT_EQ(first->inputs, 0u);
    EXPECT_EQ(first->outputs, 4u);
    EXPECT_EQ(first->outputMask, 0xFu);
    preparePeriods(first);
    completePeriods(first, 1);
    ASSERT_TRUE(m_host.waitForEvents(1));
    ASSERT_EQ(m_driver->stop(), ASE_OK);
    EXPECT_EQ(clientPeriod(first), 2u);
    EXPECT_NE(slotChannel(first, 2, 0)[1], 0); // the host's samples are in slot 2

    // Channel 0's first half from the first set of buffers.
    void* const halfBefore = m_host.infos[0].buffers[0];
    m_host.useOutputs({1}, kFrames);
    ASSERT_EQ(m_driver->createBuffers(m_host.infos, 1, kFrames, &m_host.callbacks), ASE_OK);
    // Channel 1's first half lies kFrames samples after channel 0's, the same layout in the same
    // memory as before.
    EXPECT_EQ(m_host.infos[0].buffers[0],
              static_cast<std::int32_t*>(halfBefore) + kFrames); // same output halves
    ASSERT_EQ(m_driver->start(), ASE_OK);
    // The same mapping is reused, because the frame count did not change.
    EXPECT_EQ(mappedBuffer(), first);
    // Masks, counters and slots start afresh; the shape stays.
    EXPECT_EQ(first->outputMask, 0x2u);
    EXPECT_EQ(first->driverPeriod, 0u);
    EXPECT_EQ(first->clientPeriod, 0u);
    EXPECT_EQ(slotChannel(first, 2, 0)[1], 0);
    // The shape still covers four outputs, although only one is in use.
    EXPECT_EQ(first->size, sharedBufferSize(0, 4, kFrames));
    EXPECT_EQ(first->frames, kFrames);
    EXPECT_EQ(first->outputs, 4u);
    ASSERT_EQ(m_driver->stop(), ASE_OK);
}

TEST_F(DriverTablesTest, ANewBufferSizeGetsANewSharedBuffer)
{
    createInitialisedDriver();
    m_host.useOutputs({0}, kFrames);
    ASSERT_EQ(m_driver->createBuffers(m_host.infos, 1, kFrames, &m_host.callbacks), ASE_OK);
    ASSERT_EQ(m_driver->start(), ASE_OK);
    tSharedBufferHeader* before = mappedBuffer();
    ASSERT_EQ(m_driver->stop(), ASE_OK);

    // The new rate comes with a new period length.
    m_kernel.answer(IOCTL_AUDIO_SET_SAMPLE_RATE, scripted::tAnswer::replyWith(scripted::bytesOf(
                                                     tStreamInfo{96000, 64, 0, 356})));
    ASSERT_EQ(m_driver->setSampleRate(96000.0), ASE_OK);
    LONG a, b, preferred, d;
    ASSERT_EQ(m_driver->getBufferSize(&a, &b, &preferred, &d), ASE_OK);
    EXPECT_EQ(preferred, 64);
    // The old size is refused now, because only the current period length is accepted.
    EXPECT_EQ(m_driver->createBuffers(m_host.infos, 1, kFrames, &m_host.callbacks),
              ASE_InvalidParameter);
    m_host.useOutputs({0}, 64);
    ASSERT_EQ(m_driver->createBuffers(m_host.infos, 1, 64, &m_host.callbacks), ASE_OK);
    ASSERT_EQ(m_driver->start(), ASE_OK);
    tSharedBufferHeader* after = mappedBuffer();
    ASSERT_NE(after, nullptr);
    // A different mapping, sized for four outputs of 64 frames.
    EXPECT_NE(after, before);
    EXPECT_EQ(after->frames, 64u);
    EXPECT_EQ(after->size, sharedBufferSize(0, 4, 64));
    EXPECT_EQ(after->outputMask, 0x1u);
    ASSERT_EQ(m_driver->stop(), ASE_OK);
}
TEST_F(DriverTablesTest, TheLastReleaseStopsUnregistersAndClosesTheEvents)
{
    createInitialisedDriver();
    m_host.useOutputs({0}, kFrames);
    ASSERT_EQ(m_driver->createBuffers(m_host.infos, 1, kFrames, &m_host.callbacks), ASE_OK);
    // Measured before start, so the equality after Release shows that whatever start asked for was
    // given back.
    const unsigned periodsBefore = qxwin::outstandingTimerPeriods(1);
    ASSERT_EQ(m_driver->start(), ASE_OK);
    const auto [notification, period] = registeredEvents();
    // The host forgets to stop and to dispose.
    EXPECT_EQ(m_driver->Release(), 0u);
    m_driver = nullptr;
    // The last Release alone unmaps the buffer and unregisters from the kernel, each exactly once,
    // even though the stream is still running.
    EXPECT_EQ(seenWith(IOCTL_AUDIO_UNMAP_BUFFER).size(), 1u);
    EXPECT_EQ(seenWith(IOCTL_AUDIO_UNREGISTER_CLIENT).size(), 1u);
    EXPECT_EQ(qxwin::outstandingTimerPeriods(1), periodsBefore);
    // WAIT_FAILED shows both event handles were closed by the Release.
    EXPECT_EQ(WaitForSingleObject(notification, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(period, 0), WAIT_FAILED);
}
} // namespace
