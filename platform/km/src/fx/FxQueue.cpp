/*
 * Models a framework I/O queue. Requests arrive in a waiting deque, and dispatch moves them to the
 * owned list and presents each to the driver callback picked by its type. They leave the owned
 * list through completion, forwarding to another queue, requeue or cancellation. All lists and
 * flags are guarded by the framework mutex, which is always released before a driver callback
 * runs. Start, stop, purge, drain and power transitions flip the accepting, dispatching and
 * power-held flags, and register one-shot idle or empty callbacks that checkIdleCallbacks fires
 * once the lists empty.
 */
#include "../Internal.h"
#include "../nt/Process.h"

#include <km/fx/FxDevice.h>
#include <km/fx/FxFileObject.h>
#include <km/fx/FxQueue.h>
#include <km/fx/FxRequest.h>

#include <algorithm>

namespace km::fx
{

namespace
{
// Asks the scheduler to wake blocked threads so the predicates in awaitPresentation, waitIdle and
// stopOwned get another look after a list changed; without a scheduler there is nobody to wake.
void wakeWaiters()
{
    if (detail::hasScheduler())
    {
        detail::currentScheduler().wake();
    }
}

// Keeps a queue alive while it completes requests: the last request of a handle may close
// the handle, and with it a queue parented to the handle's file object.
class QueueReference
{
public:
    // The reference is taken at construction and dropped at scope end, so the queue survives a
    // method body even if a completion inside it releases what was otherwise the last reference.
    explicit QueueReference(FxQueue* queue) : m_queue(queue) { m_queue->reference(); }
    ~QueueReference() { m_queue->release(); }
    QueueReference(const QueueReference&) = delete;
    QueueReference& operator=(const QueueReference&) = delete;

private:
    FxQueue* m_queue;
};
} // namespace

// A power-managed queue created while the device is not in its working state starts held, so it
// dispatches nothing until powerUp clears m_powerHeld.
FxQueue::FxQueue(FxDevice* device, const WDF_IO_QUEUE_CONFIG& config)
    : FxObject(ObjectKind::Queue), m_device(device), m_config(config),
      m_powerManaged(config.PowerManaged != WdfFalse)
{
    m_powerHeld = m_powerManaged && !device->inWorkingState();
}

FxQueue::~FxQueue() = default;

// Needs both a started queue and, for a power-managed queue only, no power hold; a queue that is
// not power-managed ignores m_powerHeld.
bool FxQueue::mayDispatch() const
{
    return m_dispatching && !(m_powerManaged && m_powerHeld);
}

size_t FxQueue::countOwned() const
{
    return m_owned.size();
}

// An accepted request takes a queue reference and goes to the back of the waiting deque. A refused
// one (queue not accepting, or being deleted) is completed with STATUS_INVALID_DEVICE_STATE after
// the lock is left. Then the caller's thread dispatches and waits until its own request is no
// longer being presented elsewhere.
void FxQueue::arrive(FxRequest* request)
{
    bool accepted;
    {
        std::lock_guard lock(frameworkMutex());
        accepted = m_accepting && !isDeleting();
        if (accepted)
        {
            request->place = FxRequest::Place::Queued;
            request->queue = this;
            reference(); // a queue outlives the requests it holds
            m_waiting.push_back(request);
        }
    }
    if (!accepted)
    {
        request->completeByFramework(STATUS_INVALID_DEVICE_STATE);
        return;
    }
    dispatch();
    awaitPresentation(request);
}

void FxQueue::awaitPresentation(const FxRequest* request)
{
    // A caller's request is presented before its DeviceIoControl returns, as in the kernel,
    // where the caller's own thread presents it. Another caller's thread dispatching the queue
    // may have taken it and not yet presented it: without this wait the caller's next request,
    // say an abort of pending reads, could reach the driver ahead of the read it should abort.
    // The request is only compared, never touched: it may be completed and gone meanwhile.
    if (!detail::hasScheduler() || detail::currentIrql() != PASSIVE_LEVEL)
    {
        return;
    }
    {
        std::lock_guard lock(frameworkMutex());
        if (std::find(m_presenting.begin(), m_presenting.end(), request) == m_presenting.end())
        {
            return;
        }
        // The counter tells dispatch that someone blocks on m_presenting, so it wakes waiters
        // after erasing a request; with the counter at zero dispatch skips the wake.
        ++m_arrivalsWaiting;
    }
    detail::currentScheduler().block(
        [&]
        {
            std::lock_guard lock(frameworkMutex());
            return std::find(m_presenting.begin(), m_presenting.end(), request) ==
                   m_presenting.end();
        },
        std::nullopt);
    std::lock_guard lock(frameworkMutex());
    --m_arrivalsWaiting;
}

// Moves a driver-owned request from its source queue to this queue's waiting deque and swaps the
// queue reference: one taken here under the lock, the source's dropped afterwards. A queue that is
// not accepting or is being deleted refuses with STATUS_INVALID_DEVICE_STATE and leaves the
// request untouched in its source.
NTSTATUS FxQueue::acceptForwarded(FxRequest* request)
{
    FxQueue* source;
    bool cancelled;
    {
        std::lock_guard lock(frameworkMutex());
        if (!m_accepting || isDeleting())
        {
            return STATUS_INVALID_DEVICE_STATE;
        }
        source = request->queue;
        if (source != nullptr)
        {
            std::erase(source->m_owned, request);
        }
        request->place = FxRequest::Place::Queued;
        request->queue = this;
        reference();
        // Stop flags start fresh in the new queue; a stale acknowledgement would let this queue's
        // stopOwned pass without ever notifying the driver.
        request->stopNotified = false;
        request->stopAcknowledged = false;
        m_waiting.push_back(request);
        cancelled = request->cancelled;
    }
    if (source != nullptr)
    {
        // The source lost an owned request, so its blocked waiters, idle callbacks and held-back
        // waiting requests get their chance, just as after a completion.
        wakeWaiters();
        source->checkIdleCallbacks();
        source->dispatchLater();
        source->release();
    }
    if (cancelled)
    {
        // Cancelled while the driver held it: the cancellation takes effect in its new queue.
        cancelWaiting(request);
    }
    dispatch();
    return STATUS_SUCCESS;
}

// Each pass takes one request under the lock and presents it outside the lock, since the callback
// may complete, forward or requeue it. The loop ends on a manual queue, a paused or held queue, an
// empty deque, a sequential queue already owning one request, or a parallel queue at its limit. A
// limit of 0 or ULONG -1 means no limit: with limit 2 and two owned requests the loop stops, with
// limit 0 it goes on.
void FxQueue::dispatch()
{
    for (;;)
    {
        FxRequest* request;
        {
            std::lock_guard lock(frameworkMutex());
            if (m_config.DispatchType == WdfIoQueueDispatchManual || !mayDispatch() ||
                m_waiting.empty())
            {
                return;
            }
            if (m_config.DispatchType == WdfIoQueueDispatchSequential && !m_owned.empty())
            {
                return;
            }
            ULONG limit = m_config.Settings.Parallel.NumberOfPresentedRequests;
            if (m_config.DispatchType == WdfIoQueueDispatchParallel && limit != 0 &&
                limit != static_cast<ULONG>(-1) && m_owned.size() >= limit)
            {
                return;
            }
            request = m_waiting.front();
            m_waiting.pop_front();
            request->place = FxRequest::Place::Owned;
            m_owned.push_back(request);
            m_presenting.push_back(request);
            // The extra reference keeps the object alive through present even if the driver
            // completes it inside the callback, because finish deletes the object; the erase below
            // only compares the pointer.
            request->reference(); // kept while it is presented
        }
        present(request);
        bool callerWaits;
        {
            std::lock_guard lock(frameworkMutex());
            std::erase(m_presenting, request);
            callerWaits = m_arrivalsWaiting != 0;
        }
        if (callerWaits)
        {
            wakeWaiters();
        }
        request->release();
    }
}

// The callback is picked by type; EvtIoDefault takes any type whose own callback is null, and any
// other type. For example, a write on a queue with only EvtIoRead and EvtIoDefault goes to
// EvtIoDefault. With no fitting callback the framework completes the request with
// STATUS_INVALID_DEVICE_REQUEST. The ProcessScope lasts for the callback, in the request's
// process.
void FxQueue::present(FxRequest* request)
{
    detail::ProcessScope scope(request->process());
    WDFQUEUE queue = static_cast<WDFQUEUE>(handle());
    WDFREQUEST handle = static_cast<WDFREQUEST>(request->handle());
    switch (request->type())
    {
    case WdfRequestTypeDeviceControl:
        if (m_config.EvtIoDeviceControl != nullptr)
        {
            m_config.EvtIoDeviceControl(queue, handle, request->outputLength(),
                                        request->inputLength(), request->ioControlCode());
            return;
        }
        break;
    case WdfRequestTypeDeviceControlInternal:
        if (m_config.EvtIoInternalDeviceControl != nullptr)
        {
            m_config.EvtIoInternalDeviceControl(queue, handle, request->outputLength(),
                                                request->inputLength(), request->ioControlCode());
            return;
        }
        break;
    case WdfRequestTypeRead:
        if (m_config.EvtIoRead != nullptr)
        {
            m_config.EvtIoRead(queue, handle, request->outputLength());
            return;
        }
        break;
    case WdfRequestTypeWrite:
        if (m_config.EvtIoWrite != nullptr)
        {
            m_config.EvtIoWrite(queue, handle, request->inputLength());
            return;
        }
        break;
    default:
        break;
    }
    if (m_config.EvtIoDefault != nullptr)
    {
        m_config.EvtIoDefault(queue, handle);
        return;
    }
    request->completeByFramework(STATUS_INVALID_DEVICE_REQUEST);
}

// Called from FxRequest::finish as a request completes: the owned count drops, so blocked stop or
// idle waits, idle callbacks and held-back requests are all re-checked.
void FxQueue::ownedRequestLeft(FxRequest* request)
{
    {
        std::lock_guard lock(frameworkMutex());
        std::erase(m_owned, request);
    }
    wakeWaiters();
    checkIdleCallbacks();
    dispatchLater();
}

void FxQueue::dispatchLater()
{
    // A request leaves the driver on the driver's own thread, which may hold the driver's
    // locks: the next request is presented on a system worker thread, never inside the
    // completion or the forwarding. Only a queue that holds requests back for the ones the
    // driver owns (sequential, or with a limit) has any to present now; every other request
    // is presented by the thread that brought it.
    {
        std::lock_guard lock(frameworkMutex());
        // Same limit test as dispatch: sequential, or parallel with a limit other than 0 and ULONG
        // -1.
        const ULONG limit = m_config.Settings.Parallel.NumberOfPresentedRequests;
        const bool holdsBack = m_config.DispatchType == WdfIoQueueDispatchSequential ||
                               (m_config.DispatchType == WdfIoQueueDispatchParallel && limit != 0 &&
                                limit != static_cast<ULONG>(-1));
        if (!holdsBack || !mayDispatch() || m_waiting.empty() || isDeleting())
        {
            return;
        }
        // Taken under the lock so the queue outlives the wait for the worker; the worker drops it
        // after dispatching.
        reference();
    }
    detail::currentScheduler().queueWork(
        [this]
        {
            dispatch();
            release();
        });
}

// The request returns to the front of the waiting deque, so it is the next one dispatched; it
// keeps its queue pointer and the reference it already holds on this queue. Nothing is dispatched
// here.
void FxQueue::requeue(FxRequest* request)
{
    {
        std::lock_guard lock(frameworkMutex());
        std::erase(m_owned, request);
        request->place = FxRequest::Place::Queued;
        request->stopNotified = false;
        request->stopAcknowledged = false;
        m_waiting.push_front(request);
    }
    wakeWaiters();
    checkIdleCallbacks();
}

// Does nothing if the request has already left the waiting deque. With EvtIoCanceledOnQueue the
// request becomes owned and the driver must complete it; otherwise the framework completes it with
// STATUS_CANCELLED. keepAlive matters because that completion releases the queue reference the
// request held, which may be the last.
void FxQueue::cancelWaiting(FxRequest* request)
{
    QueueReference keepAlive(this);
    bool toDriver = false;
    {
        std::lock_guard lock(frameworkMutex());
        auto it = std::find(m_waiting.begin(), m_waiting.end(), request);
        if (it == m_waiting.end())
        {
            return;
        }
        m_waiting.erase(it);
        if (m_config.EvtIoCanceledOnQueue != nullptr)
        {
            toDriver = true;
            request->place = FxRequest::Place::Owned;
            m_owned.push_back(request);
        }
    }
    if (toDriver)
    {
        detail::ProcessScope scope(request->process());
        m_config.EvtIoCanceledOnQueue(static_cast<WDFQUEUE>(handle()),
                                      static_cast<WDFREQUEST>(request->handle()));
    }
    else
    {
        request->completeByFramework(STATUS_CANCELLED);
    }
    checkIdleCallbacks();
}

// Matching requests are gathered under the lock with a reference each, then marked cancelled and
// cancelled one at a time outside the lock. A request that has left the deque in the meantime is
// skipped by cancelWaiting.
void FxQueue::cancelWaitingOf(FxFileObject* file)
{
    QueueReference keepAlive(this);
    std::vector<FxRequest*> ofFile;
    {
        std::lock_guard lock(frameworkMutex());
        for (FxRequest* request : m_waiting)
        {
            if (request->file() == file)
            {
                request->reference();
                ofFile.push_back(request);
            }
        }
    }
    for (FxRequest* request : ofFile)
    {
        {
            std::lock_guard lock(frameworkMutex());
            request->cancelled = true;
        }
        cancelWaiting(request);
        request->release();
    }
}

// Each callback is moved out under the lock and run after it, so it fires at most once and may
// call back into the queue. Idle needs no owned requests; empty also needs an empty waiting deque.
void FxQueue::checkIdleCallbacks()
{
    std::function<void()> idle;
    std::function<void()> empty;
    {
        std::lock_guard lock(frameworkMutex());
        if (m_owned.empty() && m_whenIdle)
        {
            idle = std::move(m_whenIdle);
            // A moved-from std::function has an unspecified state, so it is cleared explicitly to
            // keep the callback from firing twice.
            m_whenIdle = nullptr;
        }
        if (m_owned.empty() && m_waiting.empty() && m_whenEmpty)
        {
            empty = std::move(m_whenEmpty);
            m_whenEmpty = nullptr;
        }
    }
    if (idle)
    {
        idle();
    }
    if (empty)
    {
        empty();
    }
}

void FxQueue::start()
{
    {
        std::lock_guard lock(frameworkMutex());
        m_accepting = true;
        m_dispatching = true;
    }
    dispatch();
}

// Accepting goes on and waiting requests stay queued; done fires once the driver owns nothing, and
// at once if it owns nothing now.
void FxQueue::stop(std::function<void()> done)
{
    {
        std::lock_guard lock(frameworkMutex());
        m_dispatching = false;
        m_whenIdle = std::move(done);
    }
    checkIdleCallbacks();
}

// Stops accepting and dispatching and cancels every waiting request, through the driver's
// EvtIoCanceledOnQueue or with STATUS_CANCELLED. The deque is copied because cancelWaiting erases
// from it. done fires once the driver owns nothing.
void FxQueue::purge(std::function<void()> done)
{
    QueueReference keepAlive(this);
    std::deque<FxRequest*> waiting;
    {
        std::lock_guard lock(frameworkMutex());
        m_accepting = false;
        m_dispatching = false;
        m_whenIdle = std::move(done);
        waiting = m_waiting;
        for (FxRequest* request : waiting)
        {
            request->reference();
            request->cancelled = true;
        }
    }
    for (FxRequest* request : waiting)
    {
        cancelWaiting(request);
        request->release();
    }
    checkIdleCallbacks();
}

// Only accepting stops: waiting requests are still dispatched to the driver, and done fires when
// both the deque and the owned list are empty.
void FxQueue::drain(std::function<void()> done)
{
    {
        std::lock_guard lock(frameworkMutex());
        m_accepting = false;
        m_whenEmpty = std::move(done);
    }
    checkIdleCallbacks();
}

// Returns without waiting when the IRQL check fails; otherwise blocks until the driver owns
// nothing, and also until nothing waits when includeWaiting is set.
void FxQueue::waitIdle(bool includeWaiting)
{
    if (!detail::checkIrqlAtMost(PASSIVE_LEVEL, "a synchronous queue stop, purge or drain"))
    {
        return;
    }
    detail::currentScheduler().block(
        [&]
        {
            std::lock_guard lock(frameworkMutex());
            return m_owned.empty() && (!includeWaiting || m_waiting.empty());
        },
        std::nullopt);
}

// The dispatch bit uses the same test as mayDispatch. For example, a started, power-managed queue
// that is held with 3 waiting and none owned reports accept, PnP-held and driver-no-requests, with
// *waiting set to 3.
ULONG FxQueue::state(ULONG* waiting, ULONG* owned)
{
    std::lock_guard lock(frameworkMutex());
    ULONG result = 0;
    if (m_accepting)
    {
        result |= WdfIoQueueAcceptRequests;
    }
    if (m_dispatching && !(m_powerManaged && m_powerHeld))
    {
        result |= WdfIoQueueDispatchRequests;
    }
    if (m_waiting.empty())
    {
        result |= WdfIoQueueNoRequests;
    }
    if (m_owned.empty())
    {
        result |= WdfIoQueueDriverNoRequests;
    }
    if (m_powerManaged && m_powerHeld)
    {
        result |= WdfIoQueuePnpHeld;
    }
    if (waiting != nullptr)
    {
        *waiting = static_cast<ULONG>(m_waiting.size());
    }
    if (owned != nullptr)
    {
        *owned = static_cast<ULONG>(m_owned.size());
    }
    return result;
}

// Manual retrieval: the first waiting request of the file, or of any file when file is null,
// becomes owned. A paused or held queue reports STATUS_WDF_PAUSED even when the deque is empty.
NTSTATUS FxQueue::retrieveNext(FxFileObject* file, FxRequest** request)
{
    *request = nullptr;
    std::lock_guard lock(frameworkMutex());
    if (!mayDispatch())
    {
        return STATUS_WDF_PAUSED;
    }
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
    {
        if (file == nullptr || (*it)->file() == file)
        {
            FxRequest* found = *it;
            m_waiting.erase(it);
            found->place = FxRequest::Place::Owned;
            m_owned.push_back(found);
            *request = found;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_NO_MORE_ENTRIES;
}

// Searches without removing: it starts after `after` and returns the next match with an added
// reference that the caller must release. STATUS_NOT_FOUND means `after` itself no longer waits
// here.
NTSTATUS FxQueue::find(FxRequest* after, FxFileObject* file, WDF_REQUEST_PARAMETERS* parameters,
                       FxRequest** request)
{
    *request = nullptr;
    std::lock_guard lock(frameworkMutex());
    auto it = m_waiting.begin();
    if (after != nullptr)
    {
        it = std::find(m_waiting.begin(), m_waiting.end(), after);
        if (it == m_waiting.end())
        {
            return STATUS_NOT_FOUND;
        }
        ++it;
    }
    for (; it != m_waiting.end(); ++it)
    {
        if (file == nullptr || (*it)->file() == file)
        {
            (*it)->reference();
            if (parameters != nullptr)
            {
                (*it)->fillParameters(*parameters);
            }
            *request = *it;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_NO_MORE_ENTRIES;
}

// Presence is checked before pause, so a request that has already left reports STATUS_NOT_FOUND
// even on a paused queue.
NTSTATUS FxQueue::retrieveFound(FxRequest* found, FxRequest** request)
{
    *request = nullptr;
    std::lock_guard lock(frameworkMutex());
    auto it = std::find(m_waiting.begin(), m_waiting.end(), found);
    if (it == m_waiting.end())
    {
        return STATUS_NOT_FOUND;
    }
    if (!mayDispatch())
    {
        return STATUS_WDF_PAUSED;
    }
    m_waiting.erase(it);
    found->place = FxRequest::Place::Owned;
    m_owned.push_back(found);
    *request = found;
    return STATUS_SUCCESS;
}

// Each owned request not yet notified gets EvtIoStop once, with the cancelable flag added while a
// cancel routine is set; references keep the requests alive outside the lock. The call then blocks
// until the condition below holds.
void FxQueue::stopOwned(ULONG stopAction)
{
    std::vector<FxRequest*> toStop;
    {
        std::lock_guard lock(frameworkMutex());
        for (FxRequest* request : m_owned)
        {
            if (!request->stopNotified)
            {
                request->stopNotified = true;
                request->reference();
                toStop.push_back(request);
            }
        }
    }
    for (FxRequest* request : toStop)
    {
        if (m_config.EvtIoStop != nullptr)
        {
            ULONG flags = stopAction;
            {
                std::lock_guard lock(frameworkMutex());
                if (request->cancelRoutine != nullptr)
                {
                    flags |= WdfRequestStopRequestCancelable;
                }
            }
            detail::ProcessScope scope(request->process());
            m_config.EvtIoStop(static_cast<WDFQUEUE>(handle()),
                               static_cast<WDFREQUEST>(request->handle()), flags);
        }
        request->release();
    }
    // The transition goes on once every request the driver holds is completed or
    // acknowledged; without EvtIoStop only completion counts.
    bool acknowledgementCounts = m_config.EvtIoStop != nullptr;
    detail::currentScheduler().block(
        [&]
        {
            std::lock_guard lock(frameworkMutex());
            // all_of over an empty list is true. Without EvtIoStop the lambda is false for every
            // request, so the wait ends only when the owned list is empty. With two owned
            // requests, one acknowledged and the other completed, the wait ends.
            return std::all_of(m_owned.begin(), m_owned.end(),
                               [&](const FxRequest* request)
                               { return acknowledgementCounts && request->stopAcknowledged; });
        },
        std::nullopt);
}

// Queues that are not power-managed keep running through power changes; for the others, setting
// the hold first stops new presentations before the owned requests are stopped.
void FxQueue::powerDown(ULONG stopAction)
{
    if (!m_powerManaged)
    {
        return;
    }
    {
        std::lock_guard lock(frameworkMutex());
        m_powerHeld = true;
    }
    stopOwned(stopAction);
}

// Only requests whose stop the driver acknowledged get EvtIoResume; every owned request has its
// stop flags cleared, and waiting requests are dispatched afterwards.
void FxQueue::powerUp()
{
    std::vector<FxRequest*> resumed;
    {
        std::lock_guard lock(frameworkMutex());
        m_powerHeld = false;
        for (FxRequest* request : m_owned)
        {
            if (request->stopAcknowledged)
            {
                request->reference();
                resumed.push_back(request);
            }
            request->stopNotified = false;
            request->stopAcknowledged = false;
        }
    }
    for (FxRequest* request : resumed)
    {
        if (m_config.EvtIoResume != nullptr)
        {
            detail::ProcessScope scope(request->process());
            m_config.EvtIoResume(static_cast<WDFQUEUE>(handle()),
                                 static_cast<WDFREQUEST>(request->handle()));
        }
        request->release();
    }
    dispatch();
}

// After waiting requests are cancelled, the driver is asked to stop its owned ones with the purge
// action, and the call blocks until they are completed or acknowledged.
void FxQueue::purgeForRemoval()
{
    purge(nullptr);
    stopOwned(WdfRequestStopActionPurge);
}

void FxQueue::dispose()
{
    purge(nullptr);
    // Requests the driver still holds keep their queue pointer until they complete; the
    // queue object outlives them through their references.
    m_device->unregisterQueue(this);
}

} // namespace km::fx
