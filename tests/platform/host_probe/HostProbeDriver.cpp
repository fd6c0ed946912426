// The host probe driver (HostProbeCodes.h): one device interface, a parallel queue for its codes,
// a manual queue for waiting requests, and per handle an event reference and a locked range that
// its cleanup gives back.
#include "HostProbeCodes.h"

#include <km/Nt.h>
#include <km/PoolAudit.h>
#include <km/Wdf.h>

#include <atomic>
#include <cstring>

namespace
{
// Each handle's record is allocated and freed under this tag, so pool still held under it points
// to records that were never given back.
constexpr ULONG kHandleTag = km::makePoolTag("QXHP");
// LEAK allocates under a tag of its own, so its blocks can be told apart from handle records.
constexpr ULONG kLeakTag = km::makePoolTag("QXLK");

// Holds the manual queue of parked requests and a running count of the parked requests RELEASE has
// completed. That count serves as each request's order number.
struct ProbeDevice
{
    WDFQUEUE waiting;
    ULONG released;
};

// What a handle holds, in pool of its own so that the pool shows what is not given back.
struct HandleRecord
{
    // Set by TAKE_EVENT, replaced by a later TAKE_EVENT, signalled by SIGNAL and dropped at
    // cleanup.
    PKEVENT event;
    // Filled from index 0 by HOLD_EVENT. heldCount counts the entries in use and never exceeds
    // kHeldEvents.
    PKEVENT held[hostprobe::kHeldEvents];
    ULONG heldCount;
    // A non-null mdl means a range is locked. mapped and size describe that range and are reset
    // together with it.
    PMDL mdl;
    PUCHAR mapped;
    ULONG size;
};

struct ProbeFile
{
    HandleRecord* record;
};
} // namespace

// These macros generate the probeDevice and probeFile accessors, which return the typed context of
// a device or file object.
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(ProbeDevice, probeDevice)
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(ProbeFile, probeFile)

namespace
{
// These counters are shared by every handle and reported by STATS. They are atomic because the
// default queue dispatches in parallel, so several requests can update them at once.
std::atomic<std::uint32_t> g_opened{0};
std::atomic<std::uint32_t> g_cleanedUp{0};
std::atomic<std::uint32_t> g_closed{0};
std::atomic<std::uint32_t> g_parked{0};
std::atomic<std::uint32_t> g_cancelled{0};
std::atomic<std::uint32_t> g_events{0};
std::atomic<std::uint32_t> g_locks{0};

// Copies the bytes as they lie in memory, so the table must already be in the GUID's in-memory
// byte order.
GUID interfaceClass()
{
    GUID guid;
    static_assert(sizeof guid == hostprobe::kInterfaceClassBytes.size());
    std::memcpy(&guid, hostprobe::kInterfaceClassBytes.data(), sizeof guid);
    return guid;
}

// The null check makes a repeat call harmless. Each real release takes one off g_events.
void releaseEvent(HandleRecord& record)
{
    if (record.event != nullptr)
    {
        ObfDereferenceObject(record.event);
        record.event = nullptr;
        --g_events;
    }
}

// Drops every held reference and resets the count, so the array can be filled again from index 0.
void releaseHeldEvents(HandleRecord& record)
{
    for (ULONG i = 0; i < record.heldCount; ++i)
    {
        ObfDereferenceObject(record.held[i]);
        --g_events;
    }
    record.heldCount = 0;
}

// The pages are unlocked before the MDL that describes them is freed. Clearing mdl makes a second
// call do nothing and tells SUM and FILL that no range is held.
void unlockRange(HandleRecord& record)
{
    if (record.mdl != nullptr)
    {
        MmUnlockPages(record.mdl);
        IoFreeMdl(record.mdl);
        record.mdl = nullptr;
        record.mapped = nullptr;
        record.size = 0;
        --g_locks;
    }
}

// A non-empty file name means the open named a path below the device. Only opens of the device
// itself get a record.
VOID fileCreate(WDFDEVICE, WDFREQUEST request, WDFFILEOBJECT fileObject)
{
    PUNICODE_STRING name = WdfFileObjectGetFileName(fileObject);
    if (name != nullptr && name->Length != 0)
    {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    auto* record = static_cast<HandleRecord*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(HandleRecord), kHandleTag));
    if (record == nullptr)
    {
        WdfRequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
        return;
    }
    // Zeroing gives a null event, a held count of zero and a null mdl, which the release helpers
    // and SIGNAL, SUM and FILL test for.
    std::memset(record, 0, sizeof *record);
    probeFile(fileObject)->record = record;
    ++g_opened;
    WdfRequestComplete(request, STATUS_SUCCESS);
}

// References and the lock are given back here, at cleanup. The record itself survives until
// fileClose frees it.
VOID fileCleanup(WDFFILEOBJECT fileObject)
{
    if (HandleRecord* record = probeFile(fileObject)->record)
    {
        releaseEvent(*record);
        releaseHeldEvents(*record);
        unlockRange(*record);
    }
    ++g_cleanedUp;
}

// Frees the record and clears the pointer, so a repeat call finds nothing to free.
VOID fileClose(WDFFILEOBJECT fileObject)
{
    if (HandleRecord* record = probeFile(fileObject)->record)
    {
        ExFreePoolWithTag(record, kHandleTag);
        probeFile(fileObject)->record = nullptr;
    }
    ++g_closed;
}

// Runs for a parked request cancelled while it waits in the manual queue. It moves the request
// from the parked count to the cancelled count before completing it.
VOID waitingCancelled(WDFQUEUE, WDFREQUEST request)
{
    --g_parked;
    ++g_cancelled;
    WdfRequestComplete(request, STATUS_CANCELLED);
}

// References the event whose handle is the request's u64 input.
NTSTATUS referenceEvent(WDFREQUEST request, size_t inputLength, PKEVENT& event)
{
    // Only an input of exactly eight bytes is accepted; any other length is refused before the
    // buffer is read.
    if (inputLength != sizeof(std::uint64_t))
        return STATUS_INVALID_PARAMETER;
    PVOID input = nullptr;
    NTSTATUS status =
        WdfRequestRetrieveInputBuffer(request, sizeof(std::uint64_t), &input, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    std::uint64_t value;
    std::memcpy(&value, input, sizeof value);
    PVOID object = nullptr;
    // Looks the handle up in the caller's table with user-mode access checks, and it must name an
    // event. Any lookup failure is reported as STATUS_INVALID_HANDLE, not as the lookup's own
    // status.
    status =
        ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)),
                                  EVENT_ALL_ACCESS, *ExEventObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status))
        return STATUS_INVALID_HANDLE;
    event = static_cast<PKEVENT>(object);
    // Each successful reference adds one to g_events; releaseEvent and releaseHeldEvents take one
    // off for each dereference.
    ++g_events;
    return STATUS_SUCCESS;
}

// The new event is referenced before the old one is dropped, so a failed TAKE_EVENT keeps the
// previous event.
NTSTATUS takeEvent(WDFREQUEST request, HandleRecord& record, size_t inputLength)
{
    PKEVENT event = nullptr;
    const NTSTATUS status = referenceEvent(request, inputLength, event);
    if (!NT_SUCCESS(status))
        return status;
    releaseEvent(record);
    record.event = event;
    return STATUS_SUCCESS;
}

NTSTATUS holdEvent(WDFREQUEST request, HandleRecord& record, size_t inputLength)
{
    // A full array is refused before any reference is taken. With 128 held, the 129th HOLD_EVENT
    // fails with STATUS_INSUFFICIENT_RESOURCES.
    if (record.heldCount == hostprobe::kHeldEvents)
        return STATUS_INSUFFICIENT_RESOURCES;
    PKEVENT event = nullptr;
    const NTSTATUS status = referenceEvent(request, inputLength, event);
    if (NT_SUCCESS(status))
        record.held[record.heldCount++] = event;
    return status;
}

NTSTATUS lockRange(WDFREQUEST request, HandleRecord& record, size_t inputLength)
{
    if (inputLength != sizeof(hostprobe::tLockRequest))
        return STATUS_INVALID_PARAMETER;
    PVOID input = nullptr;
    NTSTATUS status =
        WdfRequestRetrieveInputBuffer(request, sizeof(hostprobe::tLockRequest), &input, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    hostprobe::tLockRequest lock;
    std::memcpy(&lock, input, sizeof lock);
    // A zero address or zero size is refused before anything already locked is released.
    if (lock.address == 0 || lock.size == 0)
        return STATUS_INVALID_PARAMETER;
    // The previous lock goes before the new one is tried. A LOCK that fails after this point
    // leaves the handle with no range.
    unlockRange(record);
    // The MDL describes the caller's user-mode range. writable later picks modify or read access
    // for the probe.
    PMDL mdl = IoAllocateMdl(reinterpret_cast<PVOID>(static_cast<uintptr_t>(lock.address)),
                             lock.size, FALSE, FALSE, nullptr);
    if (mdl == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Probing a bad or inaccessible range surfaces here as NtStatusException. The MDL is then
    // freed and the caller gets STATUS_INVALID_USER_BUFFER.
    try
    {
        MmProbeAndLockPages(mdl, UserMode, lock.writable != 0 ? IoModifyAccess : IoReadAccess);
    }
    catch (const NtStatusException&)
    {
        IoFreeMdl(mdl);
        return STATUS_INVALID_USER_BUFFER;
    }
    // Maps the locked pages into system space so that SUM and FILL can reach them. On failure the
    // pages are unlocked first and the MDL freed after.
    PVOID mapped = MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority);
    if (mapped == nullptr)
    {
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    record.mdl = mdl;
    record.mapped = static_cast<PUCHAR>(mapped);
    record.size = lock.size;
    ++g_locks;
    return STATUS_SUCCESS;
}

VOID ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                     ULONG ioControlCode)
{
    WDFDEVICE device = WdfIoQueueGetDevice(queue);
    // Only the record-using codes dereference this pointer: TAKE_EVENT, HOLD_EVENT, SIGNAL, LOCK,
    // SUM, FILL and UNLOCK.
    HandleRecord* record = probeFile(WdfRequestGetFileObject(request))->record;
    PVOID buffer = nullptr;
    switch (ioControlCode)
    {
    case hostprobe::ECHO:
        // Buffered: the input is in the system buffer already.
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS,
                                          inputLength < outputLength ? inputLength : outputLength);
        return;
    case hostprobe::FAIL:
        // The whole output buffer is filled with the marker byte. Information is 4 whatever the
        // output length.
        if (outputLength > 0 &&
            NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, 1, &buffer, nullptr)))
            std::memset(buffer, 0xEE, outputLength);
        WdfRequestCompleteWithInformation(request, STATUS_UNSUCCESSFUL, 4);
        return;
    case hostprobe::PARK:
    {
        // The count goes up before forwarding. A queued request can be cancelled at once, and
        // waitingCancelled then takes one off.
        ++g_parked;
        const NTSTATUS status = WdfRequestForwardToIoQueue(request, probeDevice(device)->waiting);
        if (!NT_SUCCESS(status))
        {
            --g_parked;
            WdfRequestComplete(request, status);
        }
        return;
    }
    case hostprobe::RELEASE:
    {
        std::uint32_t count = 0;
        WDFREQUEST parked = nullptr;
        // Drains the manual queue in arrival order until it is empty.
        while (NT_SUCCESS(WdfIoQueueRetrieveNextRequest(probeDevice(device)->waiting, &parked)))
        {
            --g_parked;
            // released only ever grows after deviceAdd. Two PARKs then a RELEASE get orders 0 and
            // 1; a later PARK released afterwards gets 2.
            const std::uint32_t order = probeDevice(device)->released++;
            std::size_t length = 0;
            PVOID out = nullptr;
            // A parked request with less than four bytes of output still completes with success
            // but carries no order.
            if (NT_SUCCESS(WdfRequestRetrieveOutputBuffer(parked, 4, &out, &length)))
            {
                std::memcpy(out, &order, 4);
                WdfRequestCompleteWithInformation(parked, STATUS_SUCCESS, 4);
            }
            else
                WdfRequestComplete(parked, STATUS_SUCCESS);
            ++count;
        }
        // Replies with the number completed by this RELEASE. A caller without a four-byte buffer
        // still gets success but no data.
        if (NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, 4, &buffer, nullptr)))
        {
            std::memcpy(buffer, &count, 4);
            WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 4);
        }
        else
            WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    }
    case hostprobe::STATS:
    {
        const NTSTATUS status = WdfRequestRetrieveOutputBuffer(
            request, sizeof(hostprobe::tProbeStats), &buffer, nullptr);
        if (!NT_SUCCESS(status))
        {
            WdfRequestComplete(request, status);
            return;
        }
        // Each counter is read on its own, so the snapshot is not taken atomically as a whole.
        const hostprobe::tProbeStats stats{g_opened,    g_cleanedUp, g_closed, g_parked,
                                           g_cancelled, g_events,    g_locks};
        std::memcpy(buffer, &stats, sizeof stats);
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof stats);
        return;
    }
    case hostprobe::TAKE_EVENT:
        WdfRequestComplete(request, takeEvent(request, *record, inputLength));
        return;
    case hostprobe::HOLD_EVENT:
        WdfRequestComplete(request, holdEvent(request, *record, inputLength));
        return;
    case hostprobe::SIGNAL:
        // SIGNAL needs an earlier TAKE_EVENT on the same handle; held events are never signalled.
        if (record->event == nullptr)
        {
            WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
            return;
        }
        KeSetEvent(record->event, 0, FALSE);
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    case hostprobe::LOCK:
        WdfRequestComplete(request, lockRange(request, *record, inputLength));
        return;
    case hostprobe::SUM:
    {
        if (record->mdl == nullptr)
        {
            WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
            return;
        }
        const NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 8, &buffer, nullptr);
        if (!NT_SUCCESS(status))
        {
            WdfRequestComplete(request, status);
            return;
        }
        std::uint64_t sum = 0;
        // Adds the range byte by byte; the hold client's 8192 bytes of 1 give 8192.
        for (ULONG i = 0; i < record->size; ++i)
            sum += record->mapped[i];
        std::memcpy(buffer, &sum, 8);
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 8);
        return;
    }
    case hostprobe::FILL:
    {
        if (record->mdl == nullptr)
        {
            WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
            return;
        }
        const NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 1, &buffer, nullptr);
        if (!NT_SUCCESS(status))
        {
            WdfRequestComplete(request, status);
            return;
        }
        // The first input byte is written over the whole locked range.
        std::memset(record->mapped, *static_cast<PUCHAR>(buffer), record->size);
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    }
    case hostprobe::UNLOCK:
        unlockRange(*record);
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    case hostprobe::LEAK:
        // The pointer is dropped, so the block stays allocated under kLeakTag and the driver never
        // frees it.
        ExAllocatePoolWithTag(NonPagedPool, 64, kLeakTag);
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    default:
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS deviceAdd(WDFDRIVER, PWDFDEVICE_INIT init)
{
    WDF_FILEOBJECT_CONFIG fileConfig;
    // The handlers go in create, close, cleanup order. WDF calls cleanup when the last handle goes
    // and close afterwards.
    WDF_FILEOBJECT_CONFIG_INIT(&fileConfig, fileCreate, fileClose, fileCleanup);
    WDF_OBJECT_ATTRIBUTES fileAttributes;
    // Gives each file object a ProbeFile context.
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&fileAttributes, ProbeFile);
    WdfDeviceInitSetFileObjectConfig(init, &fileConfig, &fileAttributes);

    WDF_OBJECT_ATTRIBUTES deviceAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&deviceAttributes, ProbeDevice);
    WDFDEVICE device = nullptr;
    NTSTATUS status = WdfDeviceCreate(&init, &deviceAttributes, &device);
    if (!NT_SUCCESS(status))
        return status;

    WDF_IO_QUEUE_CONFIG queueConfig;
    // The default queue receives every device-control request. Handlers may run concurrently,
    // which is why the counters are atomic.
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queueConfig, WdfIoQueueDispatchParallel);
    queueConfig.EvtIoDeviceControl = ioDeviceControl;
    WDFQUEUE queue = nullptr;
    status = WdfIoQueueCreate(device, &queueConfig, WDF_NO_OBJECT_ATTRIBUTES, &queue);
    if (!NT_SUCCESS(status))
        return status;

    WDF_IO_QUEUE_CONFIG waitingConfig;
    // The manual queue only holds forwarded PARK requests until RELEASE retrieves them; requests
    // cancelled while queued go to waitingCancelled.
    WDF_IO_QUEUE_CONFIG_INIT(&waitingConfig, WdfIoQueueDispatchManual);
    waitingConfig.EvtIoCanceledOnQueue = waitingCancelled;
    status = WdfIoQueueCreate(device, &waitingConfig, WDF_NO_OBJECT_ATTRIBUTES,
                              &probeDevice(device)->waiting);
    if (!NT_SUCCESS(status))
        return status;
    // Order numbers for released requests start at 0 for each device.
    probeDevice(device)->released = 0;

    const GUID guid = interfaceClass();
    // Registers the interface so that user mode can find the device by the class GUID.
    return WdfDeviceCreateDeviceInterface(device, &guid, nullptr);
}
} // namespace

// Exported under its plain C name; it registers deviceAdd, which builds each device.
extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject,
                                                                       PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, deviceAdd);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, nullptr);
}
