/*
 * Keeps a fixed set of read requests posted on a USB pipe, each with its own buffer, hands every
 * successful read to the driver's callback and posts it again. A lock guards the running and
 * failing flags, the pending mark of each slot and a busy count of reads and recoveries under way,
 * which stop() can wait to reach zero. The first failure cancels the other reads; when the last
 * one leaves, a recovery runs as a work item a microframe later, asks the driver whether to
 * restart, resets the pipe and posts again. A generation number, raised by every start and stop,
 * turns a recovery from an earlier run into a no-op.
 */
#include "ContinuousReader.h"

#include "FxUsbPipe.h"

#include <km/fx/FxRequest.h>

namespace km::fx
{

ContinuousReader::ContinuousReader(FxUsbPipe& pipe, const WDF_USB_CONTINUOUS_READER_CONFIG& config)
    : m_pipe(pipe), m_config(config)
{
    // Zero pending reads means the framework's default count.
    if (m_config.NumPendingReads == 0)
    {
        m_config.NumPendingReads = WDF_USB_CONTINUOUS_READER_DEFAULT_PENDING_READS;
    }
}

ContinuousReader::~ContinuousReader() = default;

NTSTATUS ContinuousReader::create()
{
    // On a failure part way, the slots created so far stay; release() deletes them, as it skips
    // null handles.
    m_slots.resize(m_config.NumPendingReads);
    // The read lands in the transfer window only: a header of 4 and a transfer of 64 give a
    // 68-byte buffer with data from offset 4.
    const size_t bufferSize =
        m_config.HeaderLength + m_config.TransferLength + m_config.TrailerLength;
    for (Slot& slot : m_slots)
    {
        // readCompleted gets only the slot as its context and finds the reader through this.
        slot.reader = this;
        // Parented to the driver, not the pipe: a pipe's children go before the pipe stops,
        // and these must outlive the reads under way.
        NTSTATUS status = WdfRequestCreate(
            WDF_NO_OBJECT_ATTRIBUTES, static_cast<WDFIOTARGET>(m_pipe.handle()), &slot.request);
        if (!NT_SUCCESS(status))
        {
            return status;
        }
        status = WdfMemoryCreate(WDF_NO_OBJECT_ATTRIBUTES, NonPagedPoolNx, 0, bufferSize,
                                 &slot.memory, nullptr);
        if (!NT_SUCCESS(status))
        {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

void ContinuousReader::release()
{
    for (Slot& slot : m_slots)
    {
        if (slot.request != nullptr)
        {
            WdfObjectDelete(slot.request);
            slot.request = nullptr;
        }
        if (slot.memory != nullptr)
        {
            WdfObjectDelete(slot.memory);
            slot.memory = nullptr;
        }
    }
}

NTSTATUS ContinuousReader::post(Slot& slot)
{
    WDF_REQUEST_REUSE_PARAMS reuse;
    WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    // Reuse lets the same request object be sent again on every repost.
    NTSTATUS status = WdfRequestReuse(slot.request, &reuse);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    WDFMEMORY_OFFSET window{m_config.HeaderLength, m_config.TransferLength};
    status = m_pipe.formatTransfer(resolve<FxRequest>(slot.request, "a continuous reader"),
                                   slot.memory, &window, true, "a continuous reader");
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // The slot's address is the context, so m_slots must not be resized while reads are posted.
    WdfRequestSetCompletionRoutine(slot.request, readCompleted, &slot);
    // The reader runs from inside WdfIoTargetStart, before the target counts as started.
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE);
    if (!WdfRequestSend(slot.request, static_cast<WDFIOTARGET>(m_pipe.handle()), &options))
    {
        status = WdfRequestGetStatus(slot.request);
        // A failed send that still reports success becomes STATUS_UNSUCCESSFUL, so the caller
        // always sees a failure.
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    }
    // A stop or failure may have cancelled this slot's request between its reuse and the send;
    // cancelling again after the send ensures the new read ends too.
    bool overtaken;
    {
        std::lock_guard lock(m_lock);
        overtaken = !m_running || m_failing;
    }
    if (overtaken)
    {
        WdfRequestCancelSentRequest(slot.request);
    }
    return STATUS_SUCCESS;
}

NTSTATUS ContinuousReader::postAll()
{
    for (Slot& slot : m_slots)
    {
        {
            std::lock_guard lock(m_lock);
            // Only idle slots are posted; each is marked pending and counted busy under the lock
            // before the send, so its completion can never drop the count below zero.
            if (!m_running || m_failing || slot.pending)
            {
                continue;
            }
            slot.pending = true;
            ++m_busy;
        }
        NTSTATUS status = post(slot);
        if (!NT_SUCCESS(status))
        {
            // The remaining slots stay unposted and the error goes back to the caller.
            leave(&slot);
            return status;
        }
    }
    return STATUS_SUCCESS;
}

void ContinuousReader::cancelPending()
{
    // Handles are gathered under the lock and cancelled outside it, so a completion that takes
    // m_lock can run meanwhile.
    std::vector<WDFREQUEST> pending;
    {
        std::lock_guard lock(m_lock);
        for (Slot& slot : m_slots)
        {
            if (slot.pending)
            {
                pending.push_back(slot.request);
            }
        }
    }
    for (WDFREQUEST request : pending)
    {
        WdfRequestCancelSentRequest(request);
    }
}

NTSTATUS ContinuousReader::start()
{
    {
        std::lock_guard lock(m_lock);
        if (m_running)
        {
            return STATUS_SUCCESS;
        }
        m_running = true;
        // A new run clears any failure, and the new generation makes recoveries of the earlier run
        // stale.
        m_failing = false;
        ++m_generation;
    }
    NTSTATUS status = postAll();
    if (!NT_SUCCESS(status))
    {
        // The posted reads are waited for only at PASSIVE_LEVEL, where blocking is allowed.
        stop(true, detail::currentIrql() == PASSIVE_LEVEL);
    }
    return status;
}

void ContinuousReader::stop(bool cancel, bool wait)
{
    {
        std::lock_guard lock(m_lock);
        // The new generation makes any scheduled recovery stale.
        m_running = false;
        ++m_generation;
    }
    if (cancel)
    {
        cancelPending();
    }
    if (wait)
    {
        // leave() wakes the scheduler every time a read or recovery ends, and the count is read
        // under m_lock.
        detail::currentScheduler().block(
            [this]
            {
                std::lock_guard lock(m_lock);
                return m_busy == 0;
            },
            std::nullopt);
    }
}

VOID ContinuousReader::readCompleted(WDFREQUEST request, WDFIOTARGET target,
                                     PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context)
{
    auto& slot = *static_cast<Slot*>(context);
    const WDF_USB_REQUEST_COMPLETION_PARAMS* usb = params->Parameters.Usb.Completion;
    slot.reader->onCompleted(slot, params->IoStatus.Status, usb->UsbdStatus,
                             usb->Parameters.PipeRead.Length);
}

void ContinuousReader::onCompleted(Slot& slot, NTSTATUS status, USBD_STATUS usbdStatus,
                                   size_t length)
{
    // The callback gets the whole buffer, header first, with the transferred length.
    if (NT_SUCCESS(status))
    {
        m_config.EvtUsbTargetPipeReadComplete(static_cast<WDFUSBPIPE>(m_pipe.handle()), slot.memory,
                                              length, m_config.EvtUsbTargetPipeReadCompleteContext);
    }
    bool repost;
    {
        std::lock_guard lock(m_lock);
        // Decided after the callback, so a callback that stops the reader also stops the
        // reposting.
        repost = NT_SUCCESS(status) && m_running && !m_failing;
    }
    if (!NT_SUCCESS(status))
    {
        fail(status, usbdStatus);
    }
    else if (repost)
    {
        NTSTATUS posted = post(slot);
        if (!NT_SUCCESS(posted))
        {
            repost = false;
            fail(posted, USBD_STATUS_SUCCESS);
        }
    }
    // A slot that is not reposted gives up its pending mark and its share of the busy count.
    if (!repost)
    {
        leave(&slot);
    }
}

void ContinuousReader::fail(NTSTATUS status, USBD_STATUS usbdStatus)
{
    // A stopping target cancels its reads before the reader hears of the stop.
    if (status == STATUS_CANCELLED && m_pipe.targetState() != WdfIoTargetStarted)
    {
        return;
    }
    {
        std::lock_guard lock(m_lock);
        // Reads that end because the reader stops are no failure; only the first one counts.
        if (!m_running || m_failing)
        {
            return;
        }
        // Only the first failure is kept; later ones are ignored until a recovery clears
        // m_failing.
        m_failing = true;
        m_failureStatus = status;
        m_failureUsbdStatus = usbdStatus;
    }
    // The remaining reads are cancelled so the busy count reaches zero and the recovery can be
    // scheduled.
    cancelPending();
}

void ContinuousReader::leave(Slot* slot)
{
    bool schedule;
    uint64_t generation;
    {
        std::lock_guard lock(m_lock);
        // A recovery passes null, as it holds no slot.
        if (slot != nullptr)
        {
            slot->pending = false;
        }
        --m_busy;
        // A failed reader with nothing left under way recovers a microframe later; the
        // recovery counts as work under way.
        schedule = m_running && m_failing && m_busy == 0 && m_recoveryGeneration != m_generation;
        generation = m_generation;
        if (schedule)
        {
            // One recovery per generation: unless a resumed recovery resets the mark, a further
            // failure in the same run schedules none.
            m_recoveryGeneration = generation;
            // The recovery counts as busy, so a stop that waits also waits for it.
            ++m_busy;
        }
    }
    if (!schedule)
    {
        // The reader may be gone once a stop that waited for it sees it idle.
        detail::currentScheduler().wake();
        return;
    }
    // No reference on the pipe: the reader outlives the recovery, as a stop waits for it, and a
    // reference dropped after that would reach a pipe (and driver) already deleted.
    m_pipe.bus().runAtNextMicroframe(
        [this, generation]
        { detail::currentScheduler().queueWork([this, generation] { recover(generation); }); });
}

// Runs as a work item, so at PASSIVE_LEVEL under either scheduler.
void ContinuousReader::recover(uint64_t generation)
{
    NTSTATUS status;
    USBD_STATUS usbdStatus;
    bool stale;
    {
        std::lock_guard lock(m_lock);
        // Stale once a stop or a new start came after scheduling; then only the busy count is
        // given back.
        stale = generation != m_generation || !m_running;
        status = m_failureStatus;
        usbdStatus = m_failureUsbdStatus;
    }
    if (!stale)
    {
        // Without a driver callback the reader always restarts.
        BOOLEAN restart = TRUE;
        if (m_config.EvtUsbTargetPipeReadersFailed != nullptr)
        {
            restart = m_config.EvtUsbTargetPipeReadersFailed(
                static_cast<WDFUSBPIPE>(m_pipe.handle()), status, usbdStatus);
        }
        // A declined restart counts as a failed reset, so the reader does not resume.
        NTSTATUS reset = restart ? m_pipe.reset() : STATUS_UNSUCCESSFUL;
        bool resume;
        {
            std::lock_guard lock(m_lock);
            // Otherwise the reader stays idle until the target is stopped and started again.
            resume = restart && NT_SUCCESS(reset) && generation == m_generation && m_running;
            if (resume)
            {
                m_failing = false;
                // Clearing the mark lets a later failure in this generation schedule another
                // recovery.
                m_recoveryGeneration = ~0ull;
            }
        }
        if (resume)
        {
            NTSTATUS posted = postAll();
            if (!NT_SUCCESS(posted))
            {
                // A failed repost records a new failure; the last read to leave then schedules the
                // next recovery.
                fail(posted, USBD_STATUS_SUCCESS);
            }
        }
    }
    // Gives back the busy count the recovery held, which may schedule another recovery or end a
    // waiting stop.
    leave(nullptr);
}

} // namespace km::fx
