// The device I/O transport against the scripted driver on the virtual clock: results, the
// time-out and the abort event with their cancellation, the reply lengths, the per-thread
// blocks, and requests that race with a closing device.
#include "../support/Qhl2TestKernel.h"

#include "qx/gp/Log.h"
#include "qx/qhl2/USBDevice.h"
#include "qx/qhl2/USBDeviceOSImpl.h"

#include "win/DebugOutput.h"
#include "win/DeviceErrors.h"
#include "win/Handles.h"
#include "win/Synch.h"
#include "win/Threads.h"

#include <atomic>
#include <thread>
#include <vector>

namespace qhl2test
{
namespace
{
using QX::QHL2::USBDevice;
using scripted::Bytes;
using scripted::tAnswer;

// Two different request codes, so that the late-completion test can tell the second request's
// answer apart from a stray answer to the first.
constexpr std::uint32_t kRequest = IOCTL_AUDIO_GET_STREAM_INFO;
constexpr std::uint32_t kOtherRequest = IOCTL_AUDIO_GET_BUFFER_CONFIG;

// Each test starts with one audio device plugged in, its arrival delivered, and the device opened;
// requests the open itself sent are left out of seenSinceOpen.
class DeviceIoControlTest : public Qhl2Test
{
protected:
    void SetUp() override
    {
        // The open runs against the default device answers; tests then replace only the answers
        // for the codes they exercise.
        answerAsDevice({});
        m_nDevice = plugAudioDevice();
        ASSERT_GE(m_nDevice, 0);
        // Delivers the plug-in's arrival to the notification window before the open is tried.
        pumpNotifications();
        // The path is lower-cased first, so the open is also exercised with a path whose letter
        // case differs from the kernel's.
        ASSERT_TRUE(m_device.open(lowerCased(pathOf(m_nDevice))));
        // What the open sent is not what the tests look at.
        m_nSeenBefore = m_kernel.seen().size();
    }

    void TearDown() override
    {
        // Undoes captureLog: the filter would otherwise carry into later tests, and the sink
        // captures this, which does not outlive the test.
        QX::GP::resetLogChannels();
        qxwin::setDebugOutputSink({});
    }

    // The requests the driver saw since the device was opened.
    std::vector<scripted::tSeen> seenSinceOpen()
    {
        // Drops the first m_nSeenBefore entries; e.g. if the open sent 5 requests and the driver
        // has seen 7, the last 2 are returned.
        std::vector<scripted::tSeen> all = m_kernel.seen();
        return std::vector<scripted::tSeen>(all.begin() + static_cast<long>(m_nSeenBefore),
                                            all.end());
    }

    // Collects the lines of the layer's log channel.
    std::vector<std::u16string>& captureLog()
    {
        // Only lines from channels whose name starts with "QHL" pass the filter; the sink appends
        // each passing debug-output line to m_log, and the returned reference lives as long as the
        // fixture.
        QX::GP::setLogFilterMode(QX::GP::eLogFilterMode_Prefixes);
        QX::GP::enableLogChannelPrefix("QHL");
        qxwin::setDebugOutputSink([this](std::u16string_view line) { m_log.emplace_back(line); });
        return m_log;
    }

    USBDevice m_device;
    int m_nDevice = -1;
    std::size_t m_nSeenBefore = 0;
    std::vector<std::u16string> m_log;
};

// A last-but-one argument of 0 is not "no wait" (the time-out cases show it means a 500 ms wait),
// so this test relies on the reply being ready at once.
TEST_F(DeviceIoControlTest, ARequestThatCompletesAtOnceDoesNotWait)
{
    m_kernel.answer(kRequest, tAnswer::replyWith({1, 2, 3, 4}));
    std::uint8_t out[16] = {};
    std::uint32_t returned = 0;
    const std::int64_t start = m_kernel.nowMs();
    EXPECT_EQ(
        m_device.deviceIoControl(kRequest, nullptr, 0, out, sizeof out, &returned, 0, nullptr), 0u);
    // The virtual clock has not moved, so the call never waited; the 4-byte reply in a 16-byte
    // buffer gives returned 4.
    EXPECT_EQ(m_kernel.nowMs(), start);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(out[3], 4);
    // Without a place for the count the request still completes.
    EXPECT_EQ(m_device.deviceIoControl(kRequest, nullptr, 0, out, sizeof out, nullptr, 0, nullptr),
              0u);
}

// park(30, ...) keeps the request pending for 30 virtual milliseconds before completing it with
// three bytes.
TEST_F(DeviceIoControlTest, APendingRequestIsWaitedForAndReturnsItsReply)
{
    m_kernel.answer(kRequest, tAnswer::park(30, {9, 8, 7}));
    std::uint8_t out[16] = {};
    std::uint32_t returned = 0;
    const std::int64_t start = m_kernel.nowMs();
    EXPECT_EQ(
        m_device.deviceIoControl(kRequest, nullptr, 0, out, sizeof out, &returned, 0, nullptr), 0u);
    EXPECT_GE(m_kernel.nowMs() - start, 30);
    EXPECT_EQ(returned, 3u);
    EXPECT_EQ(out[0], 9);
}

// timeoutMs is passed to deviceIoControl; waitedMs is the virtual time the call must take and the
// number its log line must report.
struct tTimeoutCase
{
    std::uint32_t timeoutMs;
    std::int64_t waitedMs;
};

class TimeOutTest : public DeviceIoControlTest, public ::testing::WithParamInterface<tTimeoutCase>
{
};

// park() with no delay never completes by itself, so only the time-out ends the wait; the kernel's
// outcomes, its held count and the bridge's running count show the cancellation had finished
// before the call returned.
TEST_P(TimeOutTest, EndsTheWaitWith258AndCancelsTheRequest)
{
    std::vector<std::u16string>& log = captureLog();
    m_kernel.answer(kRequest, tAnswer::park());
    std::uint8_t out[16] = {};
    std::uint32_t returned = 0;
    const std::int64_t start = m_kernel.nowMs();
    EXPECT_EQ(m_device.deviceIoControl(kRequest, nullptr, 0, out, sizeof out, &returned,
                                       GetParam().timeoutMs, nullptr),
              WAIT_TIMEOUT);
    EXPECT_EQ(m_kernel.nowMs() - start, GetParam().waitedMs);
    // Cancelled, and over, before the call returned.
    const std::vector<scripted::tOutcome> outcomes = m_kernel.outcomes();
    ASSERT_FALSE(outcomes.empty());
    EXPECT_EQ(outcomes.back().code, kRequest);
    EXPECT_TRUE(outcomes.back().cancelled);
    EXPECT_EQ(m_kernel.heldRequests(), 0u);
    EXPECT_EQ(m_bridge.runningRequests(), 0u);
    const std::string milliseconds = std::to_string(GetParam().waitedMs);
    const std::u16string expected = u"QHL.USBDevice: deviceIoControl timed out after " +
                                    std::u16string(milliseconds.begin(), milliseconds.end()) +
                                    u" ms)\n";
    EXPECT_EQ(log, std::vector<std::u16string>{expected});
}

// A time-out of 0 waits 500 ms; 120 and 1000 are waited exactly as given.
INSTANTIATE_TEST_SUITE_P(TimeOuts, TimeOutTest,
                         ::testing::Values(tTimeoutCase{0, 500}, tTimeoutCase{120, 120},
                                           tTimeoutCase{1000, 1000}));

// A manual-reset event, unsignalled, is set at virtual 100 ms, before the 500 ms wait that a
// time-out of 0 gives would end; the call gets a pointer to the handle.
TEST_F(DeviceIoControlTest, TheAbortEventEndsTheWaitWith1223AndCancelsTheRequest)
{
    std::vector<std::u16string>& log = captureLog();
    m_kernel.answer(kRequest, tAnswer::park());
    HANDLE abort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_kernel.at(100, [abort] { SetEvent(abort); });
    std::uint8_t out[16] = {};
    const std::int64_t start = m_kernel.nowMs();
    EXPECT_EQ(m_device.deviceIoControl(kRequest, nullptr, 0, out, sizeof out, nullptr, 0, &abort),
              ERROR_CANCELLED);
    EXPECT_EQ(m_kernel.nowMs() - start, 100);
    ASSERT_FALSE(m_kernel.outcomes().empty());
    EXPECT_TRUE(m_kernel.outcomes().back().cancelled);
    EXPECT_EQ(m_kernel.heldRequests(), 0u);
    EXPECT_TRUE(log.empty()); // an abort is no time-out
    // The test owns the event and closes it itself.
    CloseHandle(abort);
}

// code is sent to a driver that fails it with kStatusUnsuccessful; expected is what
// deviceIoControl must then return.
struct tGenFailureCase
{
    std::uint32_t code;
    std::uint32_t expected;
};

class GeneralFailureTest : public DeviceIoControlTest,
                           public ::testing::WithParamInterface<tGenFailureCase>
{
};

// The same driver failure is reported as 0 for IOCTL_USB_MIDI_TO_CLIENT and as ERROR_GEN_FAILURE
// for the other two codes.
TEST_P(GeneralFailureTest, CountsAsSuccessOnlyForMidiToTheClient)
{
    m_kernel.answer(GetParam().code, tAnswer::fail(scripted::kStatusUnsuccessful));
    std::uint8_t packet[4] = {0, 2, 0x90, 0x40};
    EXPECT_EQ(m_device.deviceIoControl(GetParam().code, packet, sizeof packet, nullptr, 0, nullptr,
                                       0, nullptr),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, GeneralFailureTest,
                         ::testing::Values(tGenFailureCase{IOCTL_USB_MIDI_TO_CLIENT, 0},
                                           tGenFailureCase{IOCTL_USB_MIDI_OUT, ERROR_GEN_FAILURE},
                                           tGenFailureCase{kRequest, ERROR_GEN_FAILURE}));

// hold(700, ...) keeps the request past the 500 ms time-out and past its cancellation, then
// completes it with 0xAA bytes.
TEST_F(DeviceIoControlTest, ALateCompletionTouchesNeitherTheBufferNorTheNextRequest)
{
    // The driver keeps the first request past the time-out and past the cancellation, then
    // completes it with data; the thread's next request must get its own answer.
    m_kernel.answer(kRequest, tAnswer::hold(700, {0xAA, 0xAA, 0xAA, 0xAA}));
    m_kernel.answer(kOtherRequest, tAnswer::park(50, {0x22, 0x22}));
    std::uint8_t first[4] = {};
    std::uint32_t returned = 0;
    const std::int64_t start = m_kernel.nowMs();
    EXPECT_EQ(
        m_device.deviceIoControl(kRequest, nullptr, 0, first, sizeof first, &returned, 0, nullptr),
        WAIT_TIMEOUT);
    // The call came back only once the driver had let go of the request.
    EXPECT_GE(m_kernel.nowMs() - start, 700);
    // Nothing is still held by the driver when the call returns.
    EXPECT_EQ(m_kernel.heldRequests(), 0u);
    // A marker value: any later write of the late 0xAA completion into this buffer would show up
    // in the final check.
    std::fill(std::begin(first), std::end(first), 0x11);

    std::uint8_t second[4] = {};
    std::uint32_t secondReturned = 0;
    // A different code with its own 50 ms delay must return its own two 0x22 bytes, not the first
    // request's data.
    EXPECT_EQ(m_device.deviceIoControl(kOtherRequest, nullptr, 0, second, sizeof second,
                                       &secondReturned, 0, nullptr),
              0u);
    EXPECT_EQ(secondReturned, 2u);
    EXPECT_EQ(second[0], 0x22);
    // Runs the virtual clock well beyond any scheduled completion, so a late write would have
    // happened by now.
    m_kernel.runForMs(1000);
    for (std::uint8_t byte : first)
        EXPECT_EQ(byte, 0x11);
}

// After close the call fails with ERROR_INVALID_HANDLE without the driver seeing any request.
TEST_F(DeviceIoControlTest, AClosedDeviceAnswersInvalidHandle)
{
    m_kernel.answer(kRequest, tAnswer::replyWith({1}));
    m_device.close();
    std::uint8_t out[4] = {};
    EXPECT_EQ(m_device.deviceIoControl(kRequest, nullptr, 0, out, sizeof out, nullptr, 0, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_TRUE(seenSinceOpen().empty());
}

TEST_F(DeviceIoControlTest, TwoThreadsUseTwoBlocksOnOneHandle)
{
    // Each request echoes its input, some after a few milliseconds; each thread must get its
    // own answers back.
    m_kernel.answerWith(kRequest,
                        [](const scripted::tSeen& seen)
                        {
                            // Echoes the input; a first byte divisible by 4 is parked for 1 to 3
                            // ms instead, e.g. 8 gives 1 + 8 % 3 = 3 ms; senders always send two
                            // bytes.
                            tAnswer a = tAnswer::replyWith(seen.input);
                            if (seen.input[0] % 4 == 0)
                            {
                                a.kind = tAnswer::eKind::Park;
                                a.delayMs = 1 + seen.input[0] % 3;
                            }
                            return a;
                        });
    // The cache inside the device that hands each thread its blocks.
    QX::QHL2::DETAIL::OverlappedCache& cache = m_device.getOSImpl().getOverlappedCache();
    constexpr int kRequests = 150;
    std::atomic<int> wrong{0};
    // Indexed by sender number minus one, so each thread writes only its own slot.
    std::vector<const OVERLAPPED*> blocks(2);
    auto sender = [&](std::uint8_t thread)
    {
        for (int i = 0; i < kRequests; ++i)
        {
            // The second byte names the sender, so a reply that reached the wrong thread fails the
            // out[1] check.
            std::uint8_t in[2] = {static_cast<std::uint8_t>(i), thread};
            std::uint8_t out[2] = {};
            std::uint32_t returned = 0;
            if (m_device.deviceIoControl(kRequest, in, 2, out, 2, &returned, 0, nullptr) != 0 ||
                returned != 2 || out[0] != in[0] || out[1] != thread)
                ++wrong;
        }
        // The address of this thread's overlappedB, looked up by its thread id after all its
        // requests; the two senders must get different blocks.
        blocks[thread - 1] = &cache.get(GetCurrentThreadId())->overlappedB;
    };
    std::thread first(sender, std::uint8_t{1});
    std::thread second(sender, std::uint8_t{2});
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_NE(blocks[0], blocks[1]);
    // The test's thread made none; each sender made one entry, whatever it sent.
    EXPECT_EQ(cache.getEntryCount(), 2u);
}

TEST_F(DeviceIoControlTest, ClosingWhileOtherThreadsSendIsSafe)
{
    // Odd first bytes complete after 2 ms, even ones at once, so the close meets both pending and
    // finished requests.
    m_kernel.answerWith(
        kRequest, [](const scripted::tSeen& seen)
        { return seen.input[0] % 2 ? tAnswer::park(2, {1}) : tAnswer::replyWith({1}); });
    std::atomic<bool> closed{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> afterClose{0};
    // Each sender goes on until it has sent a few requests after the close.
    auto sender = [&]
    {
        int sentAfterClose = 0;
        // Each sender stops after 20 requests that began after the close, so the two together
        // count 40.
        for (int i = 0; sentAfterClose < 20; ++i)
        {
            // Read before the call: if true, the close had already returned before this request
            // began, and only ERROR_INVALID_HANDLE is accepted; earlier requests may also end with
            // 0 or ERROR_OPERATION_ABORTED.
            const bool wasClosed = closed.load();
            std::uint8_t in = static_cast<std::uint8_t>(i);
            std::uint8_t out = 0;
            const std::uint32_t result =
                m_device.deviceIoControl(kRequest, &in, 1, &out, 1, nullptr, 0, nullptr);
            if (wasClosed && result != ERROR_INVALID_HANDLE)
                ++unexpected; // once closed, a device only answers this
            else if (result != 0 && result != ERROR_INVALID_HANDLE &&
                     result != ERROR_OPERATION_ABORTED)
                ++unexpected;
            if (wasClosed)
            {
                ++afterClose;
                ++sentAfterClose;
            }
        }
    };
    std::thread first(sender);
    std::thread second(sender);
    // Waits until 50 requests have reached the driver, so the close lands in the middle of
    // traffic.
    while (seenSinceOpen().size() < 50)
        std::this_thread::yield();
    m_device.close();
    // Set only after close returns, which is what makes a true wasClosed mean the close had
    // finished.
    closed = true;
    first.join();
    second.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(afterClose.load(), 40);
    // Every file the kernel opened for the device has been closed.
    EXPECT_EQ(m_kernel.filesClosed(), m_kernel.filesOpened());
}
} // namespace
} // namespace qhl2test
