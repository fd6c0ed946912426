// The continuous reader of a bulk in pipe: messages delivered in order at DISPATCH_LEVEL while
// the pipe's target runs, nothing while it is stopped, and recovery after failed reads.
#include "UsbTestBench.h"

#include <cstring>

namespace usbbench
{
namespace
{

using QX::USB::eFault;

// Filled by the reader's callbacks: each delivered payload with the IRQL it arrived at, the pipe
// of the last delivery, and each readers-failed call with its level. header is the number of bytes
// onRead skips at the start of the buffer. restart is what onReadersFailed returns.
struct ReaderLog
{
    std::vector<std::vector<uint8_t>> messages;
    std::vector<KIRQL> levels;
    WDFUSBPIPE pipe = nullptr;
    size_t header = 0;
    // Readers-failed calls.
    std::vector<std::pair<NTSTATUS, USBD_STATUS>> failures;
    std::vector<KIRQL> failureLevels;
    BOOLEAN restart = TRUE;
};

// The readers-failed routine gets no context argument, so it reaches the fixture's log through
// this pointer, which is set in SetUp and cleared in TearDown.
ReaderLog* g_log = nullptr;

// The payload begins header bytes into the buffer and is bytes long: with header 4 and bytes 3, it
// is buffer[4..7).
VOID onRead(WDFUSBPIPE pipe, WDFMEMORY buffer, size_t bytes, WDFCONTEXT context)
{
    auto* log = static_cast<ReaderLog*>(context);
    size_t size = 0;
    auto* data = static_cast<uint8_t*>(WdfMemoryGetBuffer(buffer, &size));
    log->messages.emplace_back(data + log->header, data + log->header + bytes);
    log->levels.push_back(KeGetCurrentIrql());
    log->pipe = pipe;
}

// Records the failure and its IRQL, then returns log.restart. The tests expect TRUE to reset the
// pipe and restart the reader, and FALSE to leave it stopped until the target is started again.
BOOLEAN onReadersFailed(WDFUSBPIPE, NTSTATUS status, USBD_STATUS usbdStatus)
{
    g_log->failures.emplace_back(status, usbdStatus);
    g_log->failureLevels.push_back(KeGetCurrentIrql());
    return g_log->restart;
}

class ContinuousReaderTest : public UsbBench
{
protected:
    void SetUp() override
    {
        g_log = &log;
        configure(1);
        in = pipe(kBulkIn);
    }
    void TearDown() override { g_log = nullptr; }

    // Sets one reader on the bulk in pipe with kBulkPacket-byte transfers. header serves as both
    // header and trailer length and is stored in the log so onRead strips it. Without
    // failedCallback, no readers-failed routine is set. A pipe takes only one reader, so calling
    // this twice on one pipe fails.
    NTSTATUS makeReader(UCHAR pendingReads = 1, bool failedCallback = false, size_t header = 0)
    {
        log.header = header;
        WDF_USB_CONTINUOUS_READER_CONFIG config;
        WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&config, onRead, &log, kBulkPacket);
        config.NumPendingReads = pendingReads;
        config.HeaderLength = header;
        config.TrailerLength = header;
        config.EvtUsbTargetPipeReadersFailed = failedCallback ? onReadersFailed : nullptr;
        return WdfUsbTargetPipeConfigContinuousReader(in, &config);
    }

    WDFIOTARGET inTarget() { return WdfUsbTargetPipeGetIoTarget(in); }

    // Queues the messages on the device, then runs the clock until the reader has delivered that
    // many more or 100 ms pass. On time-out, the caller's comparison of the log fails.
    void deliver(std::vector<std::vector<uint8_t>> messages)
    {
        const size_t before = log.messages.size();
        for (auto& m : messages)
        {
            device->queueMessage(std::move(m));
        }
        clock().runUntil([&] { return log.messages.size() >= before + messages.size(); },
                         100 * km::MILLISECOND_TIME);
    }

    ReaderLog log;
    WDFUSBPIPE in = nullptr;
};

TEST_F(ContinuousReaderTest, DeliversEveryMessageInOrderAtDispatchLevel)
{
    for (UCHAR pending : {1, 3})
    {
        SCOPED_TRACE(pending);
        // A fresh log for each pass, so the second pass compares only its own messages.
        log = ReaderLog{};
        if (pending == 3)
        {
            // A fresh pipe: a reader is configured once per pipe.
            configure(1);
            in = pipe(kBulkIn);
        }
        // With three pending reads, the buffers also carry a 4-byte header and trailer, which must
        // not show in the delivered payloads.
        ASSERT_EQ(makeReader(pending, false, pending == 3 ? 4 : 0), STATUS_SUCCESS);
        ASSERT_EQ(WdfIoTargetStart(inTarget()), STATUS_SUCCESS);
        // The last message fills a whole packet of kBulkPacket bytes.
        const std::vector<std::vector<uint8_t>> messages = {
            {2, 10, 11}, {3}, {20, 1, 2, 3, 4, 5, 6}, std::vector<uint8_t>(kBulkPacket, 0x5A)};
        deliver(messages);
        EXPECT_EQ(log.messages, messages);
        for (KIRQL level : log.levels)
        {
            EXPECT_EQ(level, DISPATCH_LEVEL);
        }
        EXPECT_EQ(log.pipe, in);
        // Stops and cancels the reads so nothing is left running between passes.
        WdfIoTargetStop(inTarget(), WdfIoTargetCancelSentIo);
    }
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST_F(ContinuousReaderTest, OnlyBulkAndInterruptInPipesTakeAReaderAndOnlyOnce)
{
    WDF_USB_CONTINUOUS_READER_CONFIG config;
    WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&config, onRead, &log, 64);
    // Bulk out and isochronous in pipes cannot take a reader. A zero transfer length is a bad
    // parameter. The bulk in pipe accepts one reader and refuses a second with
    // STATUS_INVALID_DEVICE_STATE.
    EXPECT_EQ(WdfUsbTargetPipeConfigContinuousReader(pipe(kBulkOut), &config),
              STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(WdfUsbTargetPipeConfigContinuousReader(pipe(kIsoIn), &config),
              STATUS_INVALID_DEVICE_REQUEST);
    WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&config, onRead, &log, 0);
    EXPECT_EQ(WdfUsbTargetPipeConfigContinuousReader(in, &config), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(makeReader(), STATUS_SUCCESS);
    EXPECT_EQ(makeReader(), STATUS_INVALID_DEVICE_STATE);
}

TEST_F(ContinuousReaderTest, NothingIsReadWhileThePipeIsStopped)
{
    ASSERT_EQ(makeReader(2), STATUS_SUCCESS);
    // Before the target starts, the message stays waiting on the device.
    device->queueMessage({5, 5});
    clock().runMicroframes(32);
    EXPECT_TRUE(log.messages.empty()) << "the reader waits for its target to start";
    EXPECT_EQ(device->messagesWaiting(), 1u);

    ASSERT_EQ(WdfIoTargetStart(inTarget()), STATUS_SUCCESS);
    clock().runMicroframes(32);
    ASSERT_EQ(log.messages.size(), 1u);

    // Stopping with WdfIoTargetCancelSentIo cancels both pending reads. The next message then
    // waits on the device until a restart posts reads again.
    WdfIoTargetStop(inTarget(), WdfIoTargetCancelSentIo);
    EXPECT_EQ(controller().requestsUnderWay(), 0u) << "the reads were cancelled";
    device->queueMessage({6});
    clock().runMicroframes(32);
    EXPECT_EQ(log.messages.size(), 1u) << "cancelled reads deliver nothing";
    EXPECT_EQ(device->messagesWaiting(), 1u);

    ASSERT_EQ(WdfIoTargetStart(inTarget()), STATUS_SUCCESS);
    clock().runMicroframes(32);
    EXPECT_EQ(log.messages.back(), (std::vector<uint8_t>{6}));
}

TEST_F(ContinuousReaderTest, AFailedReadResetsThePipeAndRestartsTheReader)
{
    struct Case
    {
        const char* what;
        bool callback;
        BOOLEAN restart;
    };
    const Case cases[] = {
        {"no readers-failed routine", false, TRUE},
        {"the routine asks for a restart", true, TRUE},
        {"the routine declines", true, FALSE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        configure(1);
        in = pipe(kBulkIn);
        log = ReaderLog{};
        log.restart = c.restart;
        ASSERT_EQ(makeReader(1, c.callback), STATUS_SUCCESS);
        ASSERT_EQ(WdfIoTargetStart(inTarget()), STATUS_SUCCESS);
        // Endpoint resets are counted from here, so each case checks only its own.
        const size_t resetsBefore = device->endpointResets().size();

        // The transfer takes place but its completion fails: that message is lost.
        controller().injectFault({eFault::eCompletionStatus, kBulkIn, 0, 1,
                                  static_cast<int32_t>(STATUS_UNSUCCESSFUL),
                                  USBD_STATUS_DEV_NOT_RESPONDING});
        // Message 1 meets the failed completion and is lost. Message 2, sent 40 microframes later,
        // shows whether the reader came back.
        device->queueMessage({1});
        clock().runMicroframes(40);
        device->queueMessage({2});
        clock().runMicroframes(40);

        // The routine runs once, at PASSIVE_LEVEL, with both statuses of the failed completion.
        if (c.callback)
        {
            ASSERT_EQ(log.failures.size(), 1u);
            EXPECT_EQ(log.failures[0].first, STATUS_UNSUCCESSFUL);
            EXPECT_EQ(log.failures[0].second, USBD_STATUS_DEV_NOT_RESPONDING);
            EXPECT_EQ(log.failureLevels[0], PASSIVE_LEVEL);
        }
        // Without a routine, or when it returns TRUE, the bulk in endpoint is reset once and
        // message 2 arrives. When it returns FALSE, there is no reset and message 2 waits on the
        // device.
        if (c.restart)
        {
            EXPECT_EQ(log.messages, (std::vector<std::vector<uint8_t>>{{2}}));
            EXPECT_EQ(device->endpointResets().size(), resetsBefore + 1);
            EXPECT_EQ(device->endpointResets().back(), kBulkIn);
        }
        else
        {
            EXPECT_TRUE(log.messages.empty());
            EXPECT_EQ(device->messagesWaiting(), 1u);
            EXPECT_EQ(device->endpointResets().size(), resetsBefore);
            // A new start brings it back.
            WdfIoTargetStop(inTarget(), WdfIoTargetCancelSentIo);
            ASSERT_EQ(WdfIoTargetStart(inTarget()), STATUS_SUCCESS);
            clock().runMicroframes(16);
            EXPECT_EQ(log.messages, (std::vector<std::vector<uint8_t>>{{2}}));
        }
    }
}

TEST_F(ContinuousReaderTest, AReadTheBusRefusesFailsTheStart)
{
    // Two pending reads, with one submission refused with STATUS_INSUFFICIENT_RESOURCES. The start
    // then fails with that status and leaves no read under way, and a second start succeeds and
    // delivers.
    ASSERT_EQ(makeReader(2), STATUS_SUCCESS);
    controller().injectFault({eFault::eRefuseSubmit, kBulkIn, 1, 1,
                              static_cast<int32_t>(STATUS_INSUFFICIENT_RESOURCES)});
    EXPECT_EQ(WdfIoTargetStart(inTarget()), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(controller().requestsUnderWay(), 0u) << "the read that was posted is withdrawn";
    ASSERT_EQ(WdfIoTargetStart(inTarget()), STATUS_SUCCESS);
    deliver({{4, 4}});
    EXPECT_EQ(log.messages.size(), 1u);
}

TEST_F(ContinuousReaderTest, ADisconnectedDeviceEndsTheReaderOnce)
{
    ASSERT_EQ(makeReader(1, true), STATUS_SUCCESS);
    ASSERT_EQ(WdfIoTargetStart(inTarget()), STATUS_SUCCESS);
    clock().runMicroframes(8);
    controller().unplug();
    // After unplugging, the reader fails with STATUS_DEVICE_NOT_CONNECTED and
    // USBD_STATUS_DEVICE_GONE. Although the routine returns TRUE, 80 microframes bring no second
    // failure call.
    clock().runMicroframes(80);
    ASSERT_EQ(log.failures.size(), 1u);
    EXPECT_EQ(log.failures[0].first, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(log.failures[0].second, USBD_STATUS_DEVICE_GONE);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

} // namespace
} // namespace usbbench
