// Taking requests in (checked against their pipe) and ending them early: cancel, abort, reset.
#include "ControllerState.h"

#include <algorithm>

namespace QX::USB
{

using namespace detail;

// Checks a request against its pipe; USBD_STATUS_SUCCESS once it waits on the pipe.
USBD_STATUS HostController::Impl::accept(Request& r, Pipe*& p)
{
    URB* urb = r.urb;
    const uint16_t function = urb->UrbHeader.Function;
    // Every control function goes to the default pipe, whatever handle the URB carries.
    if (isControlFunction(function))
    {
        // A control transfer may name only a null handle or the default pipe, unless
        // USBD_DEFAULT_PIPE_TRANSFER is set; any other handle is refused.
        if (function == URB_FUNCTION_CONTROL_TRANSFER &&
            !(urb->UrbControlTransfer.TransferFlags & USBD_DEFAULT_PIPE_TRANSFER) &&
            urb->UrbControlTransfer.PipeHandle != nullptr &&
            reinterpret_cast<uintptr_t>(urb->UrbControlTransfer.PipeHandle) != defaultPipeId)
            return USBD_STATUS_INVALID_PIPE_HANDLE;
        p = pipes.at(defaultPipeId).get();
        // pipeId and endpoint are set before the checks, so a refused request still reports its
        // pipe and endpoint to finish.
        r.pipeId = p->id;
        r.endpoint = 0;
        if (urb->UrbHeader.Length < sizeof(URB_CONTROL_TRANSFER) || (r.length != 0 && !r.data))
            return USBD_STATUS_INVALID_PARAMETER;
        // Control requests do not consult the default pipe's halted flag.
        p->waiting.push_back(&r);
        return USBD_STATUS_SUCCESS;
    }
    if (function != URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER &&
        function != URB_FUNCTION_ISOCH_TRANSFER)
        return USBD_STATUS_INVALID_URB_FUNCTION;
    // Both records keep the pipe handle and flags at the same place.
    p = pipe(urb->UrbBulkOrInterruptTransfer.PipeHandle);
    // The default pipe can't be used through a bulk or isochronous URB.
    if (!p || p->id == defaultPipeId)
        return USBD_STATUS_INVALID_PIPE_HANDLE;
    r.pipeId = p->id;
    r.endpoint = p->endpoint.address;
    const bool isoPipe = p->endpoint.type == eTransferType::eIsochronous;
    // The function must match the pipe: ISOCH_TRANSFER only on isochronous pipes, and
    // BULK_OR_INTERRUPT_TRANSFER only on the others.
    if (isoPipe != (function == URB_FUNCTION_ISOCH_TRANSFER))
        return USBD_STATUS_INVALID_URB_FUNCTION;
    const bool flagIn =
        (urb->UrbBulkOrInterruptTransfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
    if (flagIn != p->endpoint.isIn())
        return USBD_STATUS_INVALID_PARAMETER;
    // For isochronous requests, scheduleIso makes the header-length check against the packet array
    // and places the request on the pipe.
    if (isoPipe)
        return scheduleIso(*p, r);
    if (urb->UrbHeader.Length < sizeof(URB_BULK_OR_INTERRUPT_TRANSFER))
        return USBD_STATUS_INVALID_PARAMETER;
    // A zero-length IN request is refused. A zero-length OUT request needs no buffer, but any
    // nonzero length does.
    if ((r.length == 0 && p->endpoint.isIn()) || (r.length != 0 && !r.data))
        return USBD_STATUS_INVALID_PARAMETER;
    // A halted pipe refuses new requests until resetPipe clears `halted`.
    if (p->halted)
        return USBD_STATUS_ENDPOINT_HALTED;
    p->waiting.push_back(&r);
    return USBD_STATUS_SUCCESS;
}

int32_t HostController::submitUrb(URB* urb, void* context, uint64_t timeoutMicroframes)
{
    std::lock_guard guard(m_pImpl->lock);
    Impl& s = *m_pImpl;
    if (!urb)
        return kIoInvalidParameter;
    if (!s.model)
        return kIoDeviceNotConnected;
    if (s.inFlight.count(urb))
        return kIoInvalidParameter; // the same record twice under way

    // The endpoint used for fault matching is 0 for control requests. An unknown handle gives
    // kAnyEndpoint, which only rules armed for any endpoint match.
    uint8_t endpoint = 0;
    if (!isControlFunction(urb->UrbHeader.Function))
    {
        Impl::Pipe* target = s.pipe(urb->UrbBulkOrInterruptTransfer.PipeHandle);
        endpoint = target ? target->endpoint.address : kAnyEndpoint;
    }
    // A refusal fault returns its ioStatus at once; the URB's status is left as it was.
    if (const tFault* f = s.takeFault(eFault::eRefuseSubmit, endpoint))
        return f->ioStatus;

    auto request = std::make_unique<Impl::Request>();
    Impl::Request& r = *request;
    r.urb = urb;
    r.context = context;
    // A timeout of 0 means no deadline; any other value becomes an absolute microframe.
    r.deadline = timeoutMicroframes ? s.now + timeoutMicroframes : 0;
    r.sequence = ++s.submissions;
    TransferFields fields = transferFields(urb);
    r.length = *fields.transferBufferLength;
    r.data = static_cast<uint8_t*>(fields.transferBuffer);
    // Without a plain buffer, an MDL is turned into a pointer through the resolver if one is set.
    // Otherwise data stays null, and accept refuses any nonzero length.
    if (!r.data && fields.transferBufferMdl && s.resolveBuffer)
        r.data = s.resolveBuffer(fields.transferBufferMdl);
    urb->UrbHeader.Status = USBD_STATUS_PENDING;

    s.inFlight.insert(urb);
    Impl::Pipe* p = nullptr;
    const USBD_STATUS status = s.accept(r, p);
    if (USBD_ERROR(status))
    {
        // A refused request still returns kIoPending; its error reaches the owner through finish,
        // with the status mapped by ioStatusFor.
        s.finish(urb, context, r.pipeId, r.endpoint, ioStatusFor(status), status, 0, true);
        return kIoPending;
    }
    if (r.deadline != 0)
        s.earliestDeadline = std::min(s.earliestDeadline, r.deadline);
    // The requests map owns the Request, and the pipe's queue holds only a pointer to it. A
    // refused request is never stored, so it is freed on return.
    s.requests.emplace(urb, std::move(request));
    return kIoPending;
}

bool HostController::cancelUrb(URB* urb)
{
    {
        std::lock_guard guard(m_pImpl->lock);
        Impl& s = *m_pImpl;
        auto it = s.requests.find(urb);
        if (it == s.requests.end())
            return false;
        // Ending the request and handing out its completion are separate steps; deliver runs after
        // the lock is released.
        s.abandon(it->second.get(), kIoCancelled, USBD_STATUS_CANCELED);
    }
    m_pImpl->deliver();
    return true;
}

int32_t HostController::abortPipe(USBD_PIPE_HANDLE handle)
{
    {
        std::lock_guard guard(m_pImpl->lock);
        Impl& s = *m_pImpl;
        Impl::Pipe* p = s.pipe(handle);
        if (!p)
            return kIoInvalidParameter;
        // Abort ends the pipe's requests and releases its held completions, but leaves the halt
        // flag and the schedule as they were.
        s.abandonPipeRequests(*p, kIoCancelled, USBD_STATUS_CANCELED);
        s.releaseHeldCompletions(p->id);
    }
    m_pImpl->deliver();
    return kIoSuccess;
}

int32_t HostController::resetPipe(USBD_PIPE_HANDLE handle)
{
    {
        std::lock_guard guard(m_pImpl->lock);
        Impl& s = *m_pImpl;
        Impl::Pipe* p = s.pipe(handle);
        if (!p)
            return kIoInvalidParameter;
        // A reset-failure fault refuses the reset before anything changes.
        if (const tFault* f = s.takeFault(eFault::eResetFailure, p->endpoint.address))
            return f->ioStatus;
        s.abandonPipeRequests(*p, kIoCancelled, USBD_STATUS_CANCELED);
        // Clearing isoScheduleEnd lets the next ASAP request start at the next frame.
        p->halted = false;
        p->isoScheduleEnd = 0;
        // The default pipe's reset is not passed on to the model.
        if (p->id != s.defaultPipeId)
            s.model->endpointReset(p->endpoint.address);
    }
    m_pImpl->deliver();
    return kIoSuccess;
}

} // namespace QX::USB
