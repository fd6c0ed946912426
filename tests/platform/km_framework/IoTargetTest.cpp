/*
 * Checks sending requests to an I/O target through HoldingTarget. Its submit keeps each request
 * until the test calls answer, and its cancel completes the request from a DPC. The IoTargetTest
 * fixture attaches a target to the current driver, creates one request and a 16-byte memory
 * buffer, and routes completion to onCompleted, which stores status, information, request type and
 * IRQL in a Completion. Tests format the request as a read, send it, then drive the virtual clock
 * or answer directly. They cover completion IRQL, send timeouts, stopping and starting the target,
 * synchronous sends and misuse of a sent request.
 */
#include "ProbeDriver.h"

#include <km/fx/FxDriver.h>
#include <km/fx/FxIoTarget.h>

#include <gtest/gtest.h>

namespace
{

// A target that holds what it is sent until the test answers; cancelling answers at once with
// STATUS_CANCELLED, from a DPC as a lower driver's cancel routine would.
class HoldingTarget : public km::fx::FxIoTarget
{
public:
    // A failing status makes submit refuse every request with it. A success status lets requests
    // be held.
    NTSTATUS refuseWith = STATUS_SUCCESS;
    // Kept in submission order. answer takes from the front, and cancel removes by address.
    std::vector<km::fx::FxRequest*> held;
    int cancels = 0;

    // Completes the oldest held request, so held must not be empty. The completion routine then
    // runs at the caller's IRQL, which lets the tests choose between PASSIVE_LEVEL and
    // DISPATCH_LEVEL.
    void answer(NTSTATUS status, ULONG_PTR information)
    {
        km::fx::FxRequest* request = held.front();
        held.erase(held.begin());
        completeSent(request, status, information);
    }

protected:
    NTSTATUS submit(km::fx::FxRequest& request) override
    {
        if (!NT_SUCCESS(refuseWith))
        {
            return refuseWith;
        }
        held.push_back(&request);
        // STATUS_PENDING keeps the request in flight until completeSent is called.
        return STATUS_PENDING;
    }
    void cancel(km::fx::FxRequest& request) override
    {
        ++cancels;
        // Completion is deferred to a DPC. The cancelled request therefore completes at
        // DISPATCH_LEVEL, and only once the clock runs that DPC.
        km::scheduler().queueDpc(
            [this, &request]
            {
                std::erase(held, &request);
                completeSent(&request, STATUS_CANCELLED, 0);
            });
    }
};

// Filled by onCompleted. The defaults (pending status, no request type, HIGH_LEVEL) differ from
// every value the tests expect, so a missing call shows up.
struct Completion
{
    int calls = 0;
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR information = 0;
    WDF_REQUEST_TYPE type = WdfRequestTypeNoFormat;
    KIRQL level = HIGH_LEVEL;
};

VOID onCompleted(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context)
{
    auto* completion = static_cast<Completion*>(context);
    ++completion->calls;
    completion->status = params->IoStatus.Status;
    completion->information = params->IoStatus.Information;
    completion->type = params->Type;
    // The IRQL the routine ran at, which the tests compare with where the target completed the
    // request.
    completion->level = KeGetCurrentIrql();
}

class IoTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        target = new HoldingTarget();
        ASSERT_EQ(target->attach(km::fx::FxDriver::current(), nullptr), STATUS_SUCCESS);
        targetHandle = static_cast<WDFIOTARGET>(target->handle());
        // Created against this target so it can be formatted for it and sent to it.
        ASSERT_EQ(WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, targetHandle, &request),
                  STATUS_SUCCESS);
        ASSERT_EQ(
            WdfMemoryCreate(WDF_NO_OBJECT_ATTRIBUTES, NonPagedPoolNx, 0, 16, &memory, nullptr),
            STATUS_SUCCESS);
        // The fixture's Completion is the context, so every test reads the result from completion.
        WdfRequestSetCompletionRoutine(request, onCompleted, &completion);
    }

    void formatRead()
    {
        // Reads into the whole memory object, since both the memory offset and the device offset
        // are null.
        ASSERT_EQ(WdfIoTargetFormatRequestForRead(targetHandle, request, memory, nullptr, nullptr),
                  STATUS_SUCCESS);
    }

    void reuse()
    {
        WDF_REQUEST_REUSE_PARAMS params;
        WDF_REQUEST_REUSE_PARAMS_INIT(&params, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
        ASSERT_EQ(WdfRequestReuse(request, &params), STATUS_SUCCESS);
        // Formatted again after every reuse so the next send goes out as a read.
        formatRead();
    }

    probe::Fixture fixture;
    HoldingTarget* target = nullptr;
    WDFIOTARGET targetHandle = nullptr;
    WDFREQUEST request = nullptr;
    WDFMEMORY memory = nullptr;
    Completion completion;
};

TEST_F(IoTargetTest, TheCompletionRoutineRunsWhereTheTargetCompletes)
{
    formatRead();
    ASSERT_TRUE(WdfRequestSend(request, targetHandle, WDF_NO_SEND_OPTIONS));
    // Send returns TRUE while the target holds the request, and the request's status stays pending
    // until it is answered.
    EXPECT_EQ(WdfRequestGetStatus(request), STATUS_PENDING);
    // Answered from a DPC, so the completion routine is expected at DISPATCH_LEVEL.
    fixture.kernel.clock().queueDpc([this] { target->answer(STATUS_SUCCESS, 12); });
    fixture.kernel.clock().settle();
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.status, STATUS_SUCCESS);
    EXPECT_EQ(completion.information, 12u);
    EXPECT_EQ(completion.type, WdfRequestTypeRead);
    EXPECT_EQ(completion.level, DISPATCH_LEVEL);
    EXPECT_EQ(WdfRequestGetStatus(request), STATUS_SUCCESS);
    WdfObjectDelete(request);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST_F(IoTargetTest, ATimedOutRequestIsCancelledAndReportsTheTimeout)
{
    formatRead();
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    // A relative timeout of one second.
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_SEC(1));
    LONGLONG start = fixture.kernel.clock().now();
    ASSERT_TRUE(WdfRequestSend(request, targetHandle, &options));
    // Runs to 1 ms before the deadline, so the request must still be uncompleted.
    fixture.kernel.clock().runFor(km::SECOND_TIME - km::MILLISECOND_TIME);
    EXPECT_EQ(completion.calls, 0);
    // The timeout cancels the request through HoldingTarget::cancel, and that DPC completes it.
    // The routine therefore runs at exactly one second and reports STATUS_IO_TIMEOUT rather than
    // the STATUS_CANCELLED the target gave.
    fixture.kernel.clock().runUntil([&] { return completion.calls > 0; });
    EXPECT_EQ(fixture.kernel.clock().now() - start, km::SECOND_TIME);
    EXPECT_EQ(target->cancels, 1);
    EXPECT_EQ(completion.status, STATUS_IO_TIMEOUT);

    // Answered in time, the same request reports the target's status.
    reuse();
    ASSERT_TRUE(WdfRequestSend(request, targetHandle, &options));
    target->answer(STATUS_SUCCESS, 0);
    // Runs two seconds past a request that was already answered. The timer must not cancel it
    // again, so cancels stays at one.
    fixture.kernel.clock().runFor(2 * km::SECOND_TIME);
    EXPECT_EQ(completion.calls, 2);
    EXPECT_EQ(completion.status, STATUS_SUCCESS);
    EXPECT_EQ(target->cancels, 1);
}

TEST_F(IoTargetTest, AStoppedTargetRefusesAndStoppingCancelsWhatWasSent)
{
    formatRead();
    ASSERT_TRUE(WdfRequestSend(request, targetHandle, WDF_NO_SEND_OPTIONS));
    // CancelSentIo cancels the held request, and the stop returns only after the cancel DPC has
    // completed it.
    WdfIoTargetStop(targetHandle, WdfIoTargetCancelSentIo);
    EXPECT_EQ(WdfIoTargetGetState(targetHandle), WdfIoTargetStopped);
    EXPECT_EQ(completion.status, STATUS_CANCELLED); // the stop waited for it
    EXPECT_EQ(target->sentCount(), 0u);

    reuse();
    // A stopped target refuses the send: the call returns FALSE and the status is set on the
    // request.
    EXPECT_FALSE(WdfRequestSend(request, targetHandle, WDF_NO_SEND_OPTIONS));
    EXPECT_EQ(WdfRequestGetStatus(request), STATUS_INVALID_DEVICE_STATE);
    WDF_REQUEST_SEND_OPTIONS options;
    // This flag sends despite the stopped state. The target holds the request, and the test
    // answers it on the next line.
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE);
    EXPECT_TRUE(WdfRequestSend(request, targetHandle, &options));
    target->answer(STATUS_SUCCESS, 0);

    reuse();
    ASSERT_EQ(WdfIoTargetStart(targetHandle), STATUS_SUCCESS);
    // The target is started again, but submit now fails. That status reaches the request without
    // calling the completion routine, so calls stays at two: one from the cancel and one from the
    // answer.
    target->refuseWith = STATUS_DEVICE_NOT_CONNECTED;
    EXPECT_FALSE(WdfRequestSend(request, targetHandle, WDF_NO_SEND_OPTIONS));
    EXPECT_EQ(WdfRequestGetStatus(request), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(completion.calls, 2);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST_F(IoTargetTest, AStopThatWaitsForSentIoIsRefusedAbovePassiveLevel)
{
    formatRead();
    ASSERT_TRUE(WdfRequestSend(request, targetHandle, WDF_NO_SEND_OPTIONS));
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // A stop that waits for sent I/O is not allowed at DISPATCH_LEVEL, so this call is reported.
    WdfIoTargetStop(targetHandle, WdfIoTargetCancelSentIo);
    KeLowerIrql(old);
    EXPECT_TRUE(km::bugCheckSeen(km::IRQL_NOT_LESS_OR_EQUAL));
    // Refused outright: nothing cancelled and the target still runs.
    EXPECT_EQ(target->cancels, 0);
    EXPECT_EQ(target->sentCount(), 1u);
    EXPECT_EQ(WdfIoTargetGetState(targetHandle), WdfIoTargetStarted);
    km::clearBugChecks();

    // Leaving sent I/O pending needs no wait and is allowed there.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    WdfIoTargetStop(targetHandle, WdfIoTargetLeaveSentIoPending);
    KeLowerIrql(old);
    EXPECT_EQ(km::bugCheckCount(), 0u);
    EXPECT_EQ(WdfIoTargetGetState(targetHandle), WdfIoTargetStopped);
    EXPECT_EQ(target->sentCount(), 1u);
    // The request left pending across the stop still completes normally when answered.
    target->answer(STATUS_SUCCESS, 0);
    EXPECT_EQ(completion.calls, 1);
}

// Context for stopTargetFromRoutine: the target to stop, and what the stop left behind.
struct StopFromRoutine
{
    WDFIOTARGET target = nullptr;
    int calls = 0;
    WDF_IO_TARGET_STATE stateAfterStop = WdfIoTargetStateUndefined;
};

VOID stopTargetFromRoutine(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS,
                           WDFCONTEXT context)
{
    auto* stop = static_cast<StopFromRoutine*>(context);
    ++stop->calls;
    // Runs inside the completion of a request sent to this same target, so the stop must return
    // rather than wait for that completion.
    WdfIoTargetStop(stop->target, WdfIoTargetCancelSentIo);
    stop->stateAfterStop = WdfIoTargetGetState(stop->target);
}

// A completion routine that runs at PASSIVE_LEVEL may stop its own target: the stop waits for
// the other sent requests, not for the routine it is called from.
TEST_F(IoTargetTest, AStopFromACompletionRoutineDoesNotWaitForItself)
{
    formatRead();
    // Aggregate initialisation sets only target. calls and stateAfterStop keep their defaults.
    StopFromRoutine stop{targetHandle};
    // Replaces onCompleted, so completion is left untouched in this test.
    WdfRequestSetCompletionRoutine(request, stopTargetFromRoutine, &stop);
    ASSERT_TRUE(WdfRequestSend(request, targetHandle, WDF_NO_SEND_OPTIONS));
    target->answer(STATUS_SUCCESS, 0); // on the test's thread, at PASSIVE_LEVEL
    EXPECT_EQ(stop.calls, 1);
    EXPECT_EQ(stop.stateAfterStop, WdfIoTargetStopped);
    EXPECT_EQ(target->sentCount(), 0u);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST_F(IoTargetTest, ASynchronousSendWaitsOnTheClock)
{
    formatRead();
    LONGLONG start = fixture.kernel.clock().now();
    uint64_t hook = fixture.kernel.clock().addMicroframeHook(
        [&](uint64_t)
        {
            // Answers exactly seven microframes after start, and only once the request is held.
            if (fixture.kernel.clock().now() - start == 7 * km::MICROFRAME_TIME &&
                !target->held.empty())
            {
                target->answer(STATUS_SUCCESS, 3);
            }
        });
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_SYNCHRONOUS);
    // A synchronous send returns only after completion, and the clock advances in the meantime.
    // The hook is removed afterwards so it never runs on this test's captured locals again.
    ASSERT_TRUE(WdfRequestSend(request, targetHandle, &options));
    fixture.kernel.clock().removeMicroframeHook(hook);
    EXPECT_EQ(fixture.kernel.clock().now() - start, 7 * km::MICROFRAME_TIME);
    EXPECT_EQ(completion.information, 3u);
}

TEST_F(IoTargetTest, MisusingASentRequestIsAViolation)
{
    formatRead();
    ASSERT_TRUE(WdfRequestSend(request, targetHandle, WDF_NO_SEND_OPTIONS));
    WDF_REQUEST_REUSE_PARAMS params;
    WDF_REQUEST_REUSE_PARAMS_INIT(&params, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    // Reusing a request that is still with the target fails and is reported.
    EXPECT_EQ(WdfRequestReuse(request, &params), STATUS_INVALID_DEVICE_STATE);
    EXPECT_TRUE(km::bugCheckSeen(km::WDF_VIOLATION));
    km::clearBugChecks();
    WdfRequestComplete(request, STATUS_SUCCESS); // a driver's own request is never completed
    EXPECT_TRUE(km::bugCheckSeen(km::WDF_VIOLATION));
    // Completes the held request so it leaves the target.
    target->answer(STATUS_SUCCESS, 0);
}

TEST_F(IoTargetTest, AnUnformattedRequestIsRefused)
{
    // The request was never formatted, so the send is refused and the status is set on the
    // request.
    EXPECT_FALSE(WdfRequestSend(request, targetHandle, WDF_NO_SEND_OPTIONS));
    EXPECT_EQ(WdfRequestGetStatus(request), STATUS_INVALID_DEVICE_REQUEST);
}

} // namespace
