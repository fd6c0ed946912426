// How requests end: completion records, injected completion faults, held-back completions, and
// their delivery to the owner outside the state lock.
#include "ControllerState.h"

#include <algorithm>

namespace QX::USB
{

using namespace detail;

void HostController::Impl::queueDelivery(Delivery d, bool applyFaults)
{
    if (applyFaults)
    {
        const uint8_t ep = d.completion.endpoint;
        if (const tFault* f = takeFault(eFault::eCompletionStatus, ep))
        {
            d.completion.ioStatus = f->ioStatus;
            if (f->usbdStatus != USBD_STATUS_SUCCESS)
                d.completion.urb->UrbHeader.Status = f->usbdStatus;
        }
        if (const tFault* f = takeFault(eFault::eUrbStatus, ep))
            d.completion.urb->UrbHeader.Status = f->usbdStatus;
        if (const tFault* f = takeFault(eFault::eDelayCompletion, ep))
            d.due += f->delayMicroframes;
    }
    // Completions held back for this pipe follow the new one.
    std::vector<Delivery> released;
    for (auto it = deliveries.begin(); it != deliveries.end();)
    {
        if (it->waitForNext && it->pipeId == d.pipeId)
        {
            it->waitForNext = false;
            it->due = std::max(it->due, d.due);
            released.push_back(*it);
            it = deliveries.erase(it);
        }
        else
        {
            ++it;
        }
    }
    if (applyFaults && takeFault(eFault::eReorderCompletion, d.completion.endpoint))
        d.waitForNext = true;
    deliveries.push_back(d);
    for (Delivery& r : released)
        deliveries.push_back(r);
}

void HostController::Impl::finish(URB* urb, void* context, uintptr_t pipeId, uint8_t endpoint,
                                  int32_t ioStatus, USBD_STATUS usbdStatus, uint32_t information,
                                  bool applyFaults)
{
    urb->UrbHeader.Status = usbdStatus;
    Delivery d;
    d.completion = tCompletion{urb, context, ioStatus, information, endpoint};
    d.pipeId = pipeId;
    // Completions of a microframe being run are due at its end.
    d.due = inMicroframe ? now + 1 : now;
    queueDelivery(d, applyFaults);
}

void HostController::Impl::detach(Request* r)
{
    auto pit = pipes.find(r->pipeId);
    if (pit != pipes.end())
    {
        auto& q = pit->second->waiting;
        q.erase(std::remove(q.begin(), q.end(), r), q.end());
    }
}

// Completes a request that leaves the bus; destroys the Request.
void HostController::Impl::complete(Request* r, int32_t ioStatus, USBD_STATUS usbdStatus,
                                    uint32_t information, bool applyFaults)
{
    detach(r);
    URB* urb = r->urb;
    void* context = r->context;
    const uintptr_t pipeId = r->pipeId;
    const uint8_t ep = r->endpoint;
    requests.erase(urb);
    finish(urb, context, pipeId, ep, ioStatus, usbdStatus, information, applyFaults);
}

// Ends a request before the bus finished it (cancel, time-out, disconnect).
void HostController::Impl::abandon(Request* r, int32_t ioStatus, USBD_STATUS usbdStatus)
{
    uint32_t information = 0;
    if (r->urb->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER)
    {
        URB_ISOCH_TRANSFER& iso = r->urb->UrbIsochronousTransfer;
        USBD_ISO_PACKET_DESCRIPTOR* packets = iso.IsoPacket;
        uint32_t errors = 0;
        uint32_t received = 0;
        for (uint32_t i = 0; i < r->packets; ++i)
        {
            if (i >= r->nextPacket)
                packets[i].Status = USBD_STATUS_ISO_NOT_ACCESSED;
            if (USBD_ERROR(packets[i].Status))
                ++errors;
            else
                received += packets[i].Length;
        }
        iso.ErrorCount = errors;
        if (iso.TransferFlags & USBD_TRANSFER_DIRECTION_IN)
        {
            iso.TransferBufferLength = received;
            information = received;
        }
    }
    else
    {
        *transferFields(r->urb).transferBufferLength = 0;
    }
    complete(r, ioStatus, usbdStatus, information, false);
}

void HostController::Impl::abandonPipeRequests(Pipe& p, int32_t ioStatus, USBD_STATUS usbdStatus)
{
    while (!p.waiting.empty())
        abandon(p.waiting.front(), ioStatus, usbdStatus);
}

// Completions of the pipe held back for its next one are due now: there may be no next one.
void HostController::Impl::releaseHeldCompletions(uintptr_t pipeId)
{
    for (Delivery& d : deliveries)
    {
        if (d.pipeId == pipeId)
        {
            d.waitForNext = false;
            d.due = std::min(d.due, now);
        }
    }
}

bool HostController::Impl::anyDue() const
{
    return std::any_of(deliveries.begin(), deliveries.end(),
                       [&](const Delivery& d) { return !d.waitForNext && d.due <= now; });
}

std::vector<tCompletion> HostController::Impl::collectDue()
{
    std::vector<tCompletion> due;
    for (auto it = deliveries.begin(); it != deliveries.end();)
    {
        if (!it->waitForNext && it->due <= now)
        {
            due.push_back(it->completion);
            inFlight.erase(it->completion.urb);
            it = deliveries.erase(it);
        }
        else
        {
            ++it;
        }
    }
    return due;
}

// Hands due completions to the owner outside the state lock, one deliverer at a time; a
// completion routine that re-enters the controller leaves the delivery to the running loop.
void HostController::Impl::deliver()
{
    std::lock_guard delivery(deliveryLock);
    if (delivering)
        return;
    delivering = true;
    for (;;)
    {
        std::vector<tCompletion> due;
        CompletionCallback callback;
        {
            std::lock_guard guard(lock);
            due = collectDue();
            callback = onCompletion;
        }
        if (due.empty())
            break;
        for (const tCompletion& c : due)
        {
            if (callback)
                callback(c);
        }
    }
    delivering = false;
}

} // namespace QX::USB
