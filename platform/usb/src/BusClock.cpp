// The controller's clock: running microframes, telling when the next one with work comes, and the
// frame number.
#include "ControllerState.h"

#include <algorithm>

namespace QX::USB
{

using namespace detail;

void HostController::runMicroframe()
{
    bool due;
    {
        std::lock_guard guard(m_pImpl->lock);
        Impl& s = *m_pImpl;
        const uint64_t microframe = s.now;
        s.inMicroframe = true;
        if (s.model)
        {
            s.model->startMicroframe(microframe);
            if (Impl::Pipe* p = s.pipe(reinterpret_cast<USBD_PIPE_HANDLE>(s.defaultPipeId)))
                s.runControl(*p);
            // The pipes may change while transfers run (a control transfer cannot, it ran above):
            // the microframe runs those there were when it began.
            std::vector<Impl::Pipe*>& pipes = s.microframePipes;
            if (s.pipesChanged)
            {
                pipes.clear();
                for (auto& [id, p] : s.pipes)
                {
                    if (id != s.defaultPipeId)
                        pipes.push_back(p.get());
                }
                s.pipesChanged = false;
            }
            for (Impl::Pipe* p : pipes)
            {
                if (p->endpoint.type == eTransferType::eIsochronous)
                    s.runIso(*p, microframe);
                else
                    s.runBulk(*p);
            }
        }
        s.inMicroframe = false;
        ++s.now;
        if (s.now >= s.earliestDeadline)
            s.expireRequests();
        due = s.anyDue();
    }
    // Most microframes complete nothing: they leave the delivery alone.
    if (due)
        m_pImpl->deliver();
}

void HostController::Impl::expireRequests()
{
    std::vector<Request*> expired;
    earliestDeadline = UINT64_MAX;
    for (auto& [urb, r] : requests)
    {
        if (r->deadline == 0)
            continue;
        if (r->deadline <= now)
            expired.push_back(r.get());
        else
            earliestDeadline = std::min(earliestDeadline, r->deadline);
    }
    // Time out in deadline order, then in submission order, so completions come stably.
    std::sort(expired.begin(), expired.end(),
              [](const Request* a, const Request* b) {
                  return a->deadline != b->deadline ? a->deadline < b->deadline
                                                    : a->sequence < b->sequence;
              });
    for (Request* r : expired)
        abandon(r, kIoTimeout, USBD_STATUS_CANCELED);
}

uint64_t HostController::Impl::isoCompletionMicroframe(const Pipe& p, const Request& r) const
{
    const uint64_t last = r.firstMicroframe + r.packets - 1;
    // What came in is the owner's to take at once; that an out request went out only gives its
    // buffer back. While later requests keep the pipe streaming, that can wait for whatever
    // wakes the owner next, up to kOutCompletionSlack microframes, and always with a frame of
    // the pipe's schedule still ahead, so that a request the owner sends in answer follows on
    // without a gap.
    if (p.endpoint.isIn() || p.waiting.size() < 2)
        return last;
    const Request* lastScheduled = p.waiting.back();
    const uint64_t scheduleEnd = lastScheduled->firstMicroframe + lastScheduled->packets;
    // A later request has at least one frame of packets after this one's last.
    return std::max(last,
                    std::min(last + kOutCompletionSlack, scheduleEnd - 1 - kMicroframesPerFrame));
}

std::optional<uint64_t> HostController::microframesUntilWork() const
{
    std::lock_guard guard(m_pImpl->lock);
    const Impl& s = *m_pImpl;
    std::optional<uint64_t> first; // the microframe that must run
    auto consider = [&](uint64_t microframe)
    {
        microframe = std::max(microframe, s.now);
        if (!first || microframe < *first)
            first = microframe;
    };
    // A completion or time-out due at d is delivered at the end of microframe d - 1.
    for (const Impl::Delivery& d : s.deliveries)
    {
        if (!d.waitForNext)
            consider(d.due == 0 ? 0 : d.due - 1);
    }
    for (const auto& [urb, r] : s.requests)
    {
        if (r->deadline != 0)
            consider(r->deadline - 1);
    }
    if (s.model)
    {
        for (const auto& [id, p] : s.pipes)
        {
            if (p->waiting.empty())
                continue;
            const Impl::Request* r = p->waiting.front();
            if (p->endpoint.type == eTransferType::eIsochronous)
                consider(s.isoCompletionMicroframe(*p, *r));
            else if (id == s.defaultPipeId || (!p->halted && !p->endpoint.isIn()))
                consider(s.now);
            else if (!p->halted)
            {
                if (const std::optional<uint64_t> message =
                        s.model->nextBulkInMicroframe(p->endpoint.address))
                    consider(*message);
            }
        }
    }
    if (!first)
        return std::nullopt;
    return *first - s.now;
}

void HostController::runMicroframes(uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        runMicroframe();
}

uint64_t HostController::currentMicroframe() const
{
    std::lock_guard guard(m_pImpl->lock);
    return m_pImpl->now;
}

uint32_t HostController::currentFrameNumber() const
{
    std::lock_guard guard(m_pImpl->lock);
    return m_pImpl->frameNumber();
}

int32_t HostController::getCurrentFrameNumber(uint32_t* frameNumber)
{
    std::lock_guard guard(m_pImpl->lock);
    Impl& s = *m_pImpl;
    if (!frameNumber)
        return kIoInvalidParameter;
    if (!s.model)
        return kIoDeviceNotConnected;
    if (const tFault* f = s.takeFault(eFault::eFrameNumberFailure, kAnyEndpoint))
        return f->ioStatus;
    *frameNumber = s.frameNumber();
    return kIoSuccess;
}

} // namespace QX::USB
