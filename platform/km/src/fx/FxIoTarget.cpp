/*
 * Tracks the requests sent to an I/O target, together with the target's started, stopped or
 * deleted state. send checks the request's place, its format and the target state under the
 * framework mutex, marks the request Sent and keeps a reference to it. It then passes the request
 * to submit, and undoes all of this if submit fails at once. The target reports back through
 * completeSent, which removes the request, fills in the completion parameters, wakes synchronous
 * senders and runs the driver's completion routine while counted in m_completing. stopTarget can
 * cancel sent requests and then waits until none are left and no completions run other than those
 * on the calling thread. The format helpers record the target, type and buffers that send later
 * checks.
 */
#include "../Internal.h"

#include <km/fx/FxIoTarget.h>
#include <km/fx/FxMemory.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace km::fx
{

// A synchronous send on the real-time clock waits for its own request's completion alone: the
// scheduler's general wake-ups, which every completion in the system gives, would have it check
// its request under the framework's lock each time, and many senders at once would hold up the
// DPCs that need that lock.
struct SynchronousSend
{
    std::mutex mutex;
    std::condition_variable left;
    // Set once under the mutex by finish, and wait returns only once it is true, so a finish that
    // comes before the wait is not lost.
    bool done = false;

    void finish()
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        // The notify comes after the lock is released; the predicate in wait covers spurious
        // wake-ups.
        left.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        left.wait(lock, [this] { return done; });
    }
};

namespace
{
// The targets whose completions run on this thread, innermost last.
thread_local std::vector<const FxIoTarget*> t_completing;
} // namespace

FxIoTarget::FxIoTarget(ObjectKind kind) : FxObject(kind) {}

FxIoTarget::~FxIoTarget() = default;

// Accepts every kind that is handled as a target, namely plain targets, USB devices and USB pipes,
// so a pipe handle works with the generic target calls. Any other kind is a violation rather than
// a failure status.
FxIoTarget* FxIoTarget::fromHandle(const void* handle, const char* routine)
{
    FxObject* object = lookup(handle, nullptr, routine);
    if (object == nullptr)
    {
        return nullptr;
    }
    switch (object->kind())
    {
    case ObjectKind::IoTarget:
    case ObjectKind::UsbDevice:
    case ObjectKind::UsbPipe:
        return static_cast<FxIoTarget*>(object);
    default:
        violation(std::string(routine) + " called with the handle of a " +
                  kindName(object->kind()) + " where an I/O target belongs");
        return nullptr;
    }
}

WDF_IO_TARGET_STATE FxIoTarget::targetState() const
{
    std::lock_guard lock(frameworkMutex());
    return m_state;
}

NTSTATUS FxIoTarget::startTarget()
{
    // The state becomes Started only after onStart succeeds, and a target already marked Deleted
    // stays Deleted.
    NTSTATUS status = onStart();
    if (NT_SUCCESS(status))
    {
        std::lock_guard lock(frameworkMutex());
        if (m_state != WdfIoTargetDeleted)
        {
            m_state = WdfIoTargetStarted;
        }
    }
    return status;
}

void FxIoTarget::stopTarget(WDF_IO_TARGET_SENT_IO_ACTION action)
{
    // Waiting for sent I/O needs PASSIVE_LEVEL; above it the stop is refused before it begins,
    // as nothing could wait for the completions it asks for.
    const bool waits = action != WdfIoTargetLeaveSentIoPending;
    if (waits && !detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfIoTargetStop waiting for sent I/O"))
    {
        return;
    }
    // References are taken under the lock and the cancels run outside it. A completion triggered
    // by a cancel can then take the lock and erase itself from m_sent without disturbing this
    // loop.
    std::vector<FxRequest*> toCancel;
    {
        std::lock_guard lock(frameworkMutex());
        if (m_state != WdfIoTargetDeleted)
        {
            m_state = WdfIoTargetStopped;
        }
        if (action == WdfIoTargetCancelSentIo)
        {
            for (FxRequest* request : m_sent)
            {
                request->reference();
                toCancel.push_back(request);
            }
        }
    }
    for (FxRequest* request : toCancel)
    {
        cancel(*request);
        request->release();
    }
    onStop(action);
    if (waits)
    {
        // No timeout: the stop returns only once sentIoDrained holds.
        detail::currentScheduler().block([this] { return sentIoDrained(); }, std::nullopt);
    }
}

bool FxIoTarget::sentIoDrained() const
{
    // Completions that are running on this thread are left out; otherwise a stop called from this
    // target's own completion routine would wait for itself forever. Example: inside a routine
    // m_completing is 1 and own is 1, so the stop returns once m_sent is empty.
    const auto own =
        static_cast<size_t>(std::count(t_completing.begin(), t_completing.end(), this));
    std::lock_guard lock(frameworkMutex());
    return m_sent.empty() && m_completing == own;
}

bool FxIoTarget::send(FxRequest* request, const WDF_REQUEST_SEND_OPTIONS* options)
{
    // Null options mean no flags. The timeout step below reads options only when a flag is set,
    // and a flag can be set only if options is non-null.
    ULONG flags = options != nullptr ? options->Flags : 0;
    if (!detail::checkIrqlAtMost(DISPATCH_LEVEL, "WdfRequestSend"))
    {
        return false;
    }
    FxRequest::Place previous;
    std::shared_ptr<SynchronousSend> synchronous;
    {
        std::lock_guard lock(frameworkMutex());
        if (request->place == FxRequest::Place::Sent)
        {
            violation("WdfRequestSend of a request that is already sent");
            return false;
        }
        if (request->origin() == FxRequest::Origin::Io && request->place != FxRequest::Place::Owned)
        {
            violation("WdfRequestSend of an I/O request the driver does not hold");
            return false;
        }
        // A request formatted for another target, or never formatted at all, fails with its status
        // set rather than with a violation.
        if (request->format.target != this)
        {
            request->status = STATUS_INVALID_DEVICE_REQUEST;
            return false;
        }
        // IGNORE_TARGET_STATE lets a target that is not started still take the request.
        if (m_state != WdfIoTargetStarted &&
            (flags & WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE) == 0)
        {
            request->status = STATUS_INVALID_DEVICE_STATE;
            return false;
        }
        previous = request->place;
        // A dedicated SynchronousSend is used only under a scheduler that is not virtual;
        // otherwise the synchronous wait below falls back to blocking on the scheduler.
        if ((flags & WDF_REQUEST_SEND_OPTION_SYNCHRONOUS) != 0 && detail::hasScheduler() &&
            !detail::currentScheduler().isVirtual())
        {
            synchronous = std::make_shared<SynchronousSend>();
            request->synchronousSend = synchronous;
        }
        request->place = FxRequest::Place::Sent;
        request->sentTo = this;
        request->timedOut = false;
        request->status = STATUS_PENDING;
        m_sent.push_back(request);
        request->reference(); // kept while it is sent
    }
    // A timeout of zero arms nothing, even with the flag set.
    if ((flags & WDF_REQUEST_SEND_OPTION_TIMEOUT) != 0 && options->Timeout != 0)
    {
        request->armSendTimeout(options->Timeout);
    }
    // Called outside the lock, because the target may complete the request at once through
    // completeSent, which takes the lock itself.
    NTSTATUS status = submit(*request);
    // STATUS_PENDING or any success leaves the request sent. On failure the request returns to its
    // earlier place, the send's reference is dropped and the status is left in the request.
    if (status != STATUS_PENDING && !NT_SUCCESS(status))
    {
        request->disarmSendTimeout();
        {
            std::lock_guard lock(frameworkMutex());
            std::erase(m_sent, request);
            request->place = previous;
            request->sentTo = nullptr;
            request->status = status;
            request->synchronousSend.reset();
        }
        request->release();
        return false;
    }
    // Waiting needs PASSIVE_LEVEL; above it the check reports the call and send returns true
    // without waiting.
    if ((flags & WDF_REQUEST_SEND_OPTION_SYNCHRONOUS) != 0 &&
        detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfRequestSend (synchronous)"))
    {
        if (synchronous)
        {
            synchronous->wait();
            return true;
        }
        // With no SynchronousSend, the caller blocks on the scheduler and, at each wake-up,
        // rechecks under the framework mutex whether the request has left Sent. completeSent
        // supplies those wake-ups.
        detail::currentScheduler().block(
            [&]
            {
                std::lock_guard lock(frameworkMutex());
                return request->place != FxRequest::Place::Sent;
            },
            std::nullopt);
    }
    return true;
}

bool FxIoTarget::cancelSent(FxRequest* request)
{
    {
        std::lock_guard lock(frameworkMutex());
        // The check and the cancel are separate steps, so cancel runs without the framework mutex
        // held.
        if (request->place != FxRequest::Place::Sent || request->sentTo != this)
        {
            return false;
        }
    }
    cancel(*request);
    return true;
}

size_t FxIoTarget::sentCount() const
{
    std::lock_guard lock(frameworkMutex());
    return m_sent.size();
}

void FxIoTarget::completeSent(FxRequest* request, NTSTATUS status, ULONG_PTR information)
{
    request->disarmSendTimeout();
    PFN_WDF_REQUEST_COMPLETION_ROUTINE routine;
    WDFCONTEXT context;
    std::shared_ptr<SynchronousSend> synchronous;
    {
        std::lock_guard lock(frameworkMutex());
        // A completion for a request that is not sent here is a violation, and neither the request
        // nor the target changes.
        if (request->place != FxRequest::Place::Sent || request->sentTo != this)
        {
            violation("an I/O target completed a request that it does not hold");
            return;
        }
        std::erase(m_sent, request);
        // Counted until the routine has returned and the reference is gone, so a stop that
        // waits for sent I/O does not return while the routine still runs.
        ++m_completing;
        // I/O requests go back to the driver as Owned, and requests the driver created go back to
        // None, ready to be formatted and sent again.
        request->place = request->origin() == FxRequest::Origin::Io ? FxRequest::Place::Owned
                                                                    : FxRequest::Place::None;
        request->sentTo = nullptr;
        // A cancel caused by the send timeout is reported as STATUS_IO_TIMEOUT, which keeps it
        // apart from other cancels.
        if (request->timedOut && status == STATUS_CANCELLED)
        {
            status = STATUS_IO_TIMEOUT;
        }
        request->status = status;
        request->information = information;
        WDF_REQUEST_COMPLETION_PARAMS& params = request->completionParams;
        params.Size = sizeof(params);
        params.Type = request->format.type;
        params.IoStatus.Status = status;
        params.IoStatus.Information = information;
        const RequestFormat& format = request->format;
        switch (format.type)
        {
        case WdfRequestTypeRead:
            // The length reported is the information the target returned, not the size of the
            // buffer.
            params.Parameters.Read = {format.outputMemory, information, format.outputOffset};
            break;
        case WdfRequestTypeWrite:
            params.Parameters.Write = {format.inputMemory, information, format.inputOffset};
            break;
        case WdfRequestTypeDeviceControl:
        case WdfRequestTypeDeviceControlInternal:
            params.Parameters.Ioctl.IoControlCode = format.ioControlCode;
            params.Parameters.Ioctl.Input = {format.inputMemory, format.inputOffset};
            params.Parameters.Ioctl.Output = {format.outputMemory, format.outputOffset,
                                              information};
            break;
        default:
            break; // the target filled in its own parameters
        }
        routine = request->completionRoutine;
        context = request->completionContext;
        // Moved out of the request, so each SynchronousSend is finished once, outside the lock.
        synchronous = std::move(request->synchronousSend);
    }
    if (synchronous)
    {
        synchronous->finish();
    }
    if (detail::hasScheduler())
    {
        detail::currentScheduler().wake(); // a synchronous send waits for the request to leave
    }
    // Pushed before the routine runs and popped after the reference is dropped, so a stop called
    // from inside the routine does not wait for this completion.
    t_completing.push_back(this);
    if (routine != nullptr)
    {
        routine(static_cast<WDFREQUEST>(request->handle()), static_cast<WDFIOTARGET>(handle()),
                &request->completionParams, context);
    }
    else if (request->origin() == FxRequest::Origin::Io)
    {
        // With no completion routine, an I/O request is completed back to its sender with the
        // target's status, while a driver-created request is only released.
        request->complete(status, information, "an I/O target's completion");
    }
    // Drops the reference that send took when the request was sent.
    request->release();
    t_completing.pop_back();
    {
        std::lock_guard lock(frameworkMutex());
        --m_completing; // the last use of the target: a waiting stop may delete it from here on
    }
    if (detail::hasScheduler())
    {
        detail::currentScheduler().wake();
    }
}

void FxIoTarget::dispose()
{
    // At raised level nothing is stopped or cancelled, but the state still becomes Deleted, and
    // startTarget and stopTarget leave that state unchanged from then on.
    if (detail::currentIrql() == PASSIVE_LEVEL)
    {
        stopTarget(WdfIoTargetCancelSentIo);
    }
    std::lock_guard lock(frameworkMutex());
    m_state = WdfIoTargetDeleted;
}

} // namespace km::fx

using namespace km::fx;

NTSTATUS WdfIoTargetStart(WDFIOTARGET ioTarget)
{
    FxIoTarget* target = FxIoTarget::fromHandle(ioTarget, "WdfIoTargetStart");
    return target == nullptr ? STATUS_INVALID_HANDLE : target->startTarget();
}

VOID WdfIoTargetStop(WDFIOTARGET ioTarget, WDF_IO_TARGET_SENT_IO_ACTION action)
{
    if (FxIoTarget* target = FxIoTarget::fromHandle(ioTarget, "WdfIoTargetStop"))
    {
        target->stopTarget(action);
    }
}

WDF_IO_TARGET_STATE WdfIoTargetGetState(WDFIOTARGET ioTarget)
{
    FxIoTarget* target = FxIoTarget::fromHandle(ioTarget, "WdfIoTargetGetState");
    return target == nullptr ? WdfIoTargetStateUndefined : target->targetState();
}

namespace
{
NTSTATUS format(WDFIOTARGET ioTarget, WDFREQUEST request, WDF_REQUEST_TYPE type, ULONG code,
                WDFMEMORY input, LONGLONG* inputOffset, WDFMEMORY output, LONGLONG* outputOffset,
                const char* routine)
{
    // Every handle is resolved before the framework mutex is taken; a bad memory handle gives
    // STATUS_INVALID_HANDLE.
    FxIoTarget* target = FxIoTarget::fromHandle(ioTarget, routine);
    FxRequest* object = resolve<FxRequest>(request, routine);
    if (target == nullptr || object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    for (WDFMEMORY memory : {input, output})
    {
        if (memory != nullptr && resolve<FxMemory>(memory, routine) == nullptr)
        {
            return STATUS_INVALID_HANDLE;
        }
    }
    std::lock_guard lock(frameworkMutex());
    if (object->place == FxRequest::Place::Sent)
    {
        violation(std::string(routine) + " of a request that is sent");
        return STATUS_INVALID_DEVICE_STATE;
    }
    RequestFormat& format = object->format;
    // The whole format is reset, so no field of an earlier format survives; a null offset pointer
    // means offset 0.
    format = RequestFormat{};
    format.type = type;
    format.target = target;
    format.ioControlCode = code;
    format.inputMemory = input;
    // The signed offset is cast to size_t as it stands.
    format.inputOffset = inputOffset != nullptr ? static_cast<size_t>(*inputOffset) : 0;
    format.outputMemory = output;
    format.outputOffset = outputOffset != nullptr ? static_cast<size_t>(*outputOffset) : 0;
    return STATUS_SUCCESS;
}
} // namespace

NTSTATUS WdfIoTargetFormatRequestForRead(WDFIOTARGET ioTarget, WDFREQUEST request,
                                         WDFMEMORY outputBuffer, LONGLONG* outputBufferOffset,
                                         LONGLONG* deviceOffset)
{
    return format(ioTarget, request, WdfRequestTypeRead, 0, nullptr, nullptr, outputBuffer,
                  outputBufferOffset, "WdfIoTargetFormatRequestForRead");
}

NTSTATUS WdfIoTargetFormatRequestForWrite(WDFIOTARGET ioTarget, WDFREQUEST request,
                                          WDFMEMORY inputBuffer, LONGLONG* inputBufferOffset,
                                          LONGLONG* deviceOffset)
{
    return format(ioTarget, request, WdfRequestTypeWrite, 0, inputBuffer, inputBufferOffset,
                  nullptr, nullptr, "WdfIoTargetFormatRequestForWrite");
}

NTSTATUS WdfIoTargetFormatRequestForIoctl(WDFIOTARGET ioTarget, WDFREQUEST request, ULONG ioctlCode,
                                          WDFMEMORY inputBuffer, LONGLONG* inputBufferOffset,
                                          WDFMEMORY outputBuffer, LONGLONG* outputBufferOffset)
{
    return format(ioTarget, request, WdfRequestTypeDeviceControl, ioctlCode, inputBuffer,
                  inputBufferOffset, outputBuffer, outputBufferOffset,
                  "WdfIoTargetFormatRequestForIoctl");
}
