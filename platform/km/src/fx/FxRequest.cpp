/*
 * Carries one request from setup to completion. setupIo copies the input into a system buffer and
 * counts the request as started on its device and file. complete checks that the driver's call is
 * legal, then finish records the result, detaches the request from its queue, hands status and
 * output to the sink, deletes the object and tells the file and device. cancelByOriginator sends a
 * cancellation where the request sits: waiting in a queue, to the driver's cancel routine, or to
 * an I/O target. A lazily built timer and DPC cancel a sent request whose timeout expires.
 */
#include "../Internal.h"
#include "../nt/Process.h"
#include "../sched/KernelQueues.h"

#include <km/fx/FxDevice.h>
#include <km/fx/FxFileObject.h>
#include <km/fx/FxIoTarget.h>
#include <km/fx/FxQueue.h>
#include <km/fx/FxRequest.h>

#include <algorithm>
#include <cstring>

namespace km::fx
{

namespace
{
// Bytes of a new system buffer beyond the input: not zero, as the pool never is, so a driver
// that returns bytes it did not write shows up.
constexpr uint8_t FRESH_BUFFER_FILL = 0xA5;

// Only these types return output to the sink; a write or any other type reports a null buffer of
// length 0.
bool hasOutput(WDF_REQUEST_TYPE type)
{
    return type == WdfRequestTypeDeviceControl || type == WdfRequestTypeDeviceControlInternal ||
           type == WdfRequestTypeRead;
}
} // namespace

// Built on the first armSendTimeout; the DPC gets the request as its context.
struct FxRequest::SendTimer
{
    detail::KernelTimer timer;
    KDPC dpc;
};

FxRequest::FxRequest(Origin origin) : FxObject(ObjectKind::Request), m_origin(origin) {}

// The timer is cancelled and the DPC dequeued so neither fires on a destroyed request.
FxRequest::~FxRequest()
{
    if (m_sendTimer)
    {
        detail::kernelQueues().cancelTimer(&m_sendTimer->timer);
        KeRemoveQueueDpc(&m_sendTimer->dpc);
    }
}

void FxRequest::setupIo(FxDevice* device, FxFileObject* file,
                        std::shared_ptr<detail::ProcessContext> process, WDF_REQUEST_TYPE type,
                        ULONG ioControlCode, const void* input, size_t inputLength,
                        size_t outputLength, std::shared_ptr<IoCompletionSink> sink)
{
    m_device = device;
    m_file = file;
    m_process = std::move(process);
    m_type = type;
    m_ioControlCode = ioControlCode;
    m_inputLength = inputLength;
    m_outputLength = outputLength;
    m_sink = std::move(sink);
    // The buffer is the larger of the two lengths: input 8 and output 64 give 64 bytes, the first
    // 8 copied from the input and the other 56 left as fill.
    m_systemBuffer.assign(std::max(inputLength, outputLength), FRESH_BUFFER_FILL);
    if (inputLength > 0 && input != nullptr)
    {
        std::memcpy(m_systemBuffer.data(), input, inputLength);
    }
    m_device->ioRequestStarted();
    // Create requests are not counted on the file; finish skips them the same way, keeping
    // requestStarted and requestFinished paired.
    if (m_file != nullptr && m_type != WdfRequestTypeCreate)
    {
        m_file->requestStarted();
    }
}

void FxRequest::fillParameters(WDF_REQUEST_PARAMETERS& parameters) const
{
    WDF_REQUEST_PARAMETERS_INIT(&parameters);
    parameters.Type = m_type;
    switch (m_type)
    {
    case WdfRequestTypeRead:
        parameters.Parameters.Read.Length = m_outputLength;
        break;
    case WdfRequestTypeWrite:
        parameters.Parameters.Write.Length = m_inputLength;
        break;
    case WdfRequestTypeDeviceControl:
    case WdfRequestTypeDeviceControlInternal:
        parameters.Parameters.DeviceIoControl.OutputBufferLength = m_outputLength;
        parameters.Parameters.DeviceIoControl.InputBufferLength = m_inputLength;
        parameters.Parameters.DeviceIoControl.IoControlCode = m_ioControlCode;
        break;
    default:
        break;
    }
}

// Refuses above DISPATCH_LEVEL. It also refuses, reporting a violation and completing nothing, a
// request the driver created and one that is completed, queued, sent or still cancelable. A held
// spin or wait lock is reported, but the request still completes.
void FxRequest::complete(NTSTATUS completionStatus, ULONG_PTR completionInformation,
                         const char* routine)
{
    if (!detail::checkIrqlAtMost(DISPATCH_LEVEL, routine))
    {
        return;
    }
    {
        std::lock_guard lock(frameworkMutex());
        std::string problem;
        if (m_origin != Origin::Io)
        {
            problem = "a request the driver created (it is deleted, not completed)";
        }
        else if (place == Place::Completed)
        {
            problem = "a request that was already completed";
        }
        else if (place == Place::Queued)
        {
            problem = "a request that still waits in a queue";
        }
        else if (place == Place::Sent)
        {
            problem = "a request that is still with an I/O target";
        }
        else if (cancelRoutine != nullptr)
        {
            problem = "a request still marked cancelable";
        }
        if (!problem.empty())
        {
            violation(std::string(routine) + " of " + problem);
            return;
        }
    }
    // Whatever completion sets off (the originator's continuation, a queue's next request)
    // must not run under the driver's locks: reported, and the request still completes.
    if (detail::spinLocksHeld() > 0)
    {
        violation(std::string(routine) + " while holding a spin lock");
    }
    else if (detail::waitLocksHeld() > 0)
    {
        violation(std::string(routine) + " while holding a wait lock");
    }
    finish(completionStatus, completionInformation);
}

// Skips the driver-facing checks; a request that is already completed is left alone without a
// report.
void FxRequest::completeByFramework(NTSTATUS completionStatus)
{
    {
        std::lock_guard lock(frameworkMutex());
        if (place == Place::Completed)
        {
            return;
        }
    }
    finish(completionStatus, 0);
}

// The queue is detached under the lock, then told the request left, and the reference taken on
// arrival or forwarding is dropped. The sink gets the output clipped to the buffer: Information
// 100 with a 64-byte output reports a violation and hands over 64 bytes, while the Information
// value passed stays 100.
void FxRequest::finish(NTSTATUS completionStatus, ULONG_PTR completionInformation)
{
    FxQueue* owner;
    {
        std::lock_guard lock(frameworkMutex());
        place = Place::Completed;
        status = completionStatus;
        information = completionInformation;
        owner = queue;
        queue = nullptr;
        cancelRoutine = nullptr;
    }
    if (owner != nullptr)
    {
        owner->ownedRequestLeft(this);
        owner->release();
    }
    if (m_sink)
    {
        if (NT_ERROR(completionStatus) || !hasOutput(m_type))
        {
            m_sink->completed(completionStatus, completionInformation, nullptr, 0);
        }
        else
        {
            size_t length = completionInformation;
            if (length > m_outputLength)
            {
                violation("a request completed with Information larger than its output buffer");
                length = m_outputLength;
            }
            m_sink->completed(completionStatus, completionInformation, systemBuffer(), length);
        }
    }
    // The request goes away before its handle and device hear of it: once they count it
    // finished, a close or removal may go on to unload the driver on another thread, and must
    // not find the request still registered.
    FxFileObject* file = m_type != WdfRequestTypeCreate ? m_file : nullptr;
    FxDevice* device = m_device;
    setRetiredReason("completed request");
    deleteObject();
    if (file != nullptr)
    {
        file->requestFinished();
    }
    if (device != nullptr)
    {
        device->ioRequestFinished();
    }
}

// Acts at most once, guarded by the cancelled flag. An owned request without a cancel routine is
// only marked; acceptForwarded reads the mark if it is forwarded later. The routine is cleared and
// cancelRoutineCalled is set under the lock, so it runs once and complete no longer sees the
// request as cancelable.
void FxRequest::cancelByOriginator()
{
    FxQueue* waitingIn = nullptr;
    PFN_WDF_REQUEST_CANCEL routine = nullptr;
    FxIoTarget* target = nullptr;
    {
        std::lock_guard lock(frameworkMutex());
        if (place == Place::Completed || cancelled)
        {
            return;
        }
        cancelled = true;
        if (place == Place::Queued)
        {
            waitingIn = queue;
        }
        else if (place == Place::Owned && cancelRoutine != nullptr)
        {
            routine = cancelRoutine;
            cancelRoutine = nullptr;
            cancelRoutineCalled = true;
        }
        else if (place == Place::Sent)
        {
            target = sentTo;
        }
    }
    if (waitingIn != nullptr)
    {
        waitingIn->cancelWaiting(this);
    }
    if (routine != nullptr)
    {
        detail::ProcessScope scope(m_process.get());
        detail::IrqlScope dispatch(DISPATCH_LEVEL);
        routine(static_cast<WDFREQUEST>(handle()));
    }
    if (target != nullptr)
    {
        target->cancelSent(this);
    }
}

namespace
{
// Acts only while the request is still sent; the reference keeps it alive across cancelSent.
VOID sendTimeoutExpired(KDPC*, PVOID context, PVOID, PVOID)
{
    auto* request = static_cast<FxRequest*>(context);
    FxIoTarget* target = nullptr;
    {
        std::lock_guard lock(frameworkMutex());
        if (request->place != FxRequest::Place::Sent)
        {
            return;
        }
        request->timedOut = true;
        target = request->sentTo;
        request->reference();
    }
    target->cancelSent(request);
    request->release();
}
} // namespace

// The timer and DPC are built once and reused by every later arming.
void FxRequest::armSendTimeout(LONGLONG timeout)
{
    if (!m_sendTimer)
    {
        m_sendTimer = std::make_unique<SendTimer>();
        KeInitializeDpc(&m_sendTimer->dpc, sendTimeoutExpired, this);
        m_sendTimer->timer.dpc = &m_sendTimer->dpc;
    }
    detail::kernelQueues().setTimer(&m_sendTimer->timer, detail::deadlineFrom(timeout), 0);
}

// Does nothing for a request whose timeout was never armed.
void FxRequest::disarmSendTimeout()
{
    if (m_sendTimer)
    {
        detail::kernelQueues().cancelTimer(&m_sendTimer->timer);
        KeRemoveQueueDpc(&m_sendTimer->dpc);
    }
}

} // namespace km::fx
