// The continuous reader of an in pipe: a fixed set of reads kept posted while the pipe's I/O
// target runs. Each completed read goes to the driver's routine and is posted again; when reads
// fail (other than by the target stopping), the driver's readers-failed routine decides, at
// PASSIVE_LEVEL and a microframe later, whether the pipe is reset and the reader restarted (the
// default without one).
#pragma once

#include "FxUsbTarget.h"

#include <mutex>
#include <vector>

namespace km::fx
{

class FxUsbPipe;

class ContinuousReader
{
public:
    ContinuousReader(FxUsbPipe& pipe, const WDF_USB_CONTINUOUS_READER_CONFIG& config);
    ~ContinuousReader();

    // Creates the reads' requests and buffers (parented to the driver, released by release()).
    NTSTATUS create();
    // Posts every read; on a refusal nothing stays posted and the refusal is returned.
    NTSTATUS start();
    // Stops reposting; cancels the reads under way when asked; with wait, returns once no read
    // is under way or in its routine.
    void stop(bool cancel, bool wait);
    // Deletes the requests and buffers (after stop).
    void release();

private:
    struct Slot
    {
        ContinuousReader* reader = nullptr;
        WDFREQUEST request = nullptr;
        WDFMEMORY memory = nullptr;
        bool pending = false;
    };

    static VOID readCompleted(WDFREQUEST request, WDFIOTARGET target,
                              PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context);
    void onCompleted(Slot& slot, NTSTATUS status, USBD_STATUS usbdStatus, size_t length);
    // Sends the slot's read; one that a stop or failure overtook while it was being sent is
    // cancelled, as their cancellation may have missed it.
    NTSTATUS post(Slot& slot);
    // Posts every idle read while the reader runs and has not failed; the first refusal.
    NTSTATUS postAll();
    void cancelPending();
    // A read failed or could not be posted: no more reposting, the other reads are cancelled.
    void fail(NTSTATUS status, USBD_STATUS usbdStatus);
    // Ends a read (or a recovery, without a slot); the last one of a failed reader schedules
    // its recovery. The reader must not be touched after it (a waiting stop may free it). A
    // read ends inside its completion routine: a stop of the target waits for that to return.
    void leave(Slot* slot);
    void recover(uint64_t generation);

    FxUsbPipe& m_pipe;
    WDF_USB_CONTINUOUS_READER_CONFIG m_config;
    std::vector<Slot> m_slots;

    std::mutex m_lock;
    bool m_running = false;                // between start and stop
    bool m_failing = false;                // a read failed: no reposting until recovered
    uint64_t m_generation = 0;             // counts starts and stops, so late recoveries see them
    uint64_t m_recoveryGeneration = ~0ull; // the generation a recovery was scheduled for
    size_t m_busy = 0; // reads under way or in their completion, and a scheduled recovery
    NTSTATUS m_failureStatus = STATUS_SUCCESS;
    USBD_STATUS m_failureUsbdStatus = USBD_STATUS_SUCCESS;
};

} // namespace km::fx
