/*
 * Shared base of the USB device and pipe targets. Each USB request carries a UsbRequestRecord
 * context holding its URB and completion parameters: formatRequest fills the record and the
 * request's format, submit hands the URB to the controller with the request as context, and the
 * controller's completion comes back through completeUrb to finishUrb, which fills the parameters
 * and completes the request. submit and cancel share the record's submitted and cancelRequested
 * flags under m_submitLock, so a cancel that arrives while the URB is being submitted is applied
 * once submission succeeds. sendSynchronously wraps formatting and sending for the synchronous
 * calls; the free functions turn memory handles, offsets and descriptors into buffers.
 */
#include "FxUsbTarget.h"

#include <km/fx/FxMemory.h>
#include <km/fx/FxRequest.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace km::fx
{

namespace
{

// Declared first so its definition can point at itself; the record context is found by this
// object's address.
extern const WDF_OBJECT_CONTEXT_TYPE_INFO USB_REQUEST_RECORD_TYPE;
const WDF_OBJECT_CONTEXT_TYPE_INFO USB_REQUEST_RECORD_TYPE = {
    sizeof(WDF_OBJECT_CONTEXT_TYPE_INFO), "UsbRequestRecord", sizeof(UsbRequestRecord),
    &USB_REQUEST_RECORD_TYPE, nullptr};

// Control transfers the framework sends for itself give up after this long.
constexpr LONGLONG FRAMEWORK_CONTROL_TIMEOUT = 5 * SECOND_TIME;

} // namespace

// Returns the request's record, creating it on first use: a fresh context is constructed in place,
// an existing one is reused, and any other status gives null.
UsbRequestRecord* usbRecordOf(FxRequest* request)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ContextTypeInfo = &USB_REQUEST_RECORD_TYPE;
    PVOID context = nullptr;
    NTSTATUS status = request->allocateContext(&attributes, &context);
    if (status == STATUS_SUCCESS)
    {
        return new (context) UsbRequestRecord{};
    }
    return status == STATUS_OBJECT_NAME_EXISTS ? static_cast<UsbRequestRecord*>(context) : nullptr;
}

void completeUrb(const QX::USB::tCompletion& completion)
{
    // The context is the request that submit passed to submitUrb, and its record names the target
    // that formatted it.
    auto* request = static_cast<FxRequest*>(completion.context);
    auto* record = static_cast<UsbRequestRecord*>(request->context(&USB_REQUEST_RECORD_TYPE));
    record->target->finishUrb(*request, *record, completion);
}

FxUsbTarget::FxUsbTarget(ObjectKind kind, std::shared_ptr<UsbBus> bus)
    : FxIoTarget(kind), m_bus(std::move(bus))
{
}

FxUsbTarget::~FxUsbTarget() = default;

NTSTATUS FxUsbTarget::formatRequest(FxRequest* request, WDF_USB_REQUEST_TYPE type, WDFMEMORY memory,
                                    size_t offset,
                                    const std::function<void(UsbRequestRecord&)>& fill,
                                    const char* routine)
{
    // A null record means no context could be allocated, reported as a resource shortage.
    UsbRequestRecord* record = usbRecordOf(request);
    if (record == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::lock_guard lock(frameworkMutex());
    // A request under way is not reformatted, as that would overwrite the URB the controller is
    // using.
    if (request->place == FxRequest::Place::Sent)
    {
        violation(std::string(routine) + " of a request that is sent");
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Every format starts from a zeroed record, so flags, lengths and URB fields from an earlier
    // use do not carry over.
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    record->target = this;
    record->type = type;
    record->memory = memory;
    record->offset = offset;
    // submit and finishUrb reach the URB through this pointer.
    record->urb = &record->ownUrb;
    fill(*record);
    RequestFormat& format = request->format;
    format = RequestFormat{};
    format.type = WdfRequestTypeUsb;
    format.target = this;
    format.targetData = record;
    // Writes record their memory as the request's input; reads and every other type record it as
    // output.
    if (type == WdfUsbRequestTypePipeWrite)
    {
        format.inputMemory = memory;
        format.inputOffset = offset;
    }
    else
    {
        format.outputMemory = memory;
        format.outputOffset = offset;
    }
    return STATUS_SUCCESS;
}

NTSTATUS FxUsbTarget::sendSynchronously(WDFREQUEST driverRequest,
                                        const WDF_REQUEST_SEND_OPTIONS* options, ULONG extraFlags,
                                        const std::function<NTSTATUS(FxRequest&)>& format,
                                        const std::function<void(const UsbRequestRecord&)>& collect,
                                        const char* routine)
{
    // The wait for completion needs PASSIVE_LEVEL.
    if (!detail::checkIrqlAtMost(PASSIVE_LEVEL, routine))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (options != nullptr && options->Size != sizeof(WDF_REQUEST_SEND_OPTIONS))
    {
        return STATUS_INFO_LENGTH_MISMATCH;
    }
    FxRequest* request = nullptr;
    // With no driver request the target makes its own, attached to itself, and deletes it before
    // returning whatever the outcome.
    const bool own = driverRequest == nullptr;
    if (own)
    {
        request = new FxRequest(FxRequest::Origin::Driver);
        NTSTATUS status = request->attach(this, nullptr);
        if (!NT_SUCCESS(status))
        {
            delete request;
            return status;
        }
    }
    else
    {
        request = resolve<FxRequest>(driverRequest, routine);
        if (request == nullptr)
        {
            return STATUS_INVALID_HANDLE;
        }
    }

    NTSTATUS status = format(*request);
    if (NT_SUCCESS(status))
    {
        WDF_REQUEST_SEND_OPTIONS sendOptions;
        // The send is always synchronous; of the driver's flags only the timeout and
        // ignore-target-state are kept, the timeout value only with its flag.
        WDF_REQUEST_SEND_OPTIONS_INIT(&sendOptions,
                                      WDF_REQUEST_SEND_OPTION_SYNCHRONOUS | extraFlags);
        if (options != nullptr)
        {
            sendOptions.Flags |= options->Flags & (WDF_REQUEST_SEND_OPTION_TIMEOUT |
                                                   WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE);
            if ((options->Flags & WDF_REQUEST_SEND_OPTION_TIMEOUT) != 0)
            {
                sendOptions.Timeout = options->Timeout;
            }
        }
        send(request, &sendOptions);
        {
            std::lock_guard lock(frameworkMutex());
            // send returns after the request completes, and its final status is read under the
            // framework mutex.
            status = request->status;
        }
        // collect reads results such as the transferred length from the record after completion; a
        // request whose format left no record skips it.
        if (collect)
        {
            auto* record = static_cast<UsbRequestRecord*>(request->format.targetData);
            if (record != nullptr)
            {
                collect(*record);
            }
        }
    }
    if (own)
    {
        request->deleteObject();
    }
    return status;
}

void fillControlTransfer(URB& urb, const uint8_t setup[8], void* data, uint32_t length)
{
    URB_CONTROL_TRANSFER& t = urb.UrbControlTransfer;
    // The transfer is zeroed first, so fields other than those set here are zero.
    std::memset(&t, 0, sizeof(t));
    t.Hdr.Length = sizeof(URB_CONTROL_TRANSFER);
    t.Hdr.Function = URB_FUNCTION_CONTROL_TRANSFER;
    t.TransferFlags = USBD_DEFAULT_PIPE_TRANSFER;
    // Bit 7 of bmRequestType gives the direction; device-to-host transfers may return fewer bytes
    // than asked.
    if ((setup[0] & 0x80) != 0)
    {
        t.TransferFlags |= USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    }
    t.TransferBuffer = data;
    t.TransferBufferLength = length;
    std::memcpy(t.SetupPacket, setup, 8);
}

NTSTATUS FxUsbTarget::sendFrameworkControl(uint8_t requestType, uint8_t request, uint16_t value,
                                           uint16_t index, void* data, uint16_t length,
                                           ULONG* transferred)
{
    // Each 16-bit field goes low byte first; a configuration descriptor request with value 0x0200
    // gives the bytes 0x00, 0x02.
    const uint8_t setup[8] = {requestType,
                              request,
                              static_cast<uint8_t>(value),
                              static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(index),
                              static_cast<uint8_t>(index >> 8),
                              static_cast<uint8_t>(length),
                              static_cast<uint8_t>(length >> 8)};
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    // A negative timeout is relative, so each framework transfer waits at most five seconds.
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, -FRAMEWORK_CONTROL_TIMEOUT);
    // Zeroed first, so a failed transfer reports nothing transferred.
    if (transferred != nullptr)
    {
        *transferred = 0;
    }
    // Framework transfers go out whatever the target's state, as they are needed while it is
    // stopped too.
    return sendSynchronously(
        nullptr, &options, WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE,
        [&](FxRequest& r)
        {
            return formatRequest(
                &r, WdfUsbRequestTypeDeviceControlTransfer, nullptr, 0,
                [&](UsbRequestRecord& record)
                { fillControlTransfer(record.ownUrb, setup, data, length); },
                "a framework control transfer");
        },
        [&](const UsbRequestRecord& record)
        {
            if (transferred != nullptr)
            {
                *transferred = record.ownUrb.UrbControlTransfer.TransferBufferLength;
            }
        },
        "a framework control transfer");
}

NTSTATUS FxUsbTarget::submit(FxRequest& request)
{
    UsbRequestRecord* record;
    {
        std::lock_guard lock(frameworkMutex());
        record = static_cast<UsbRequestRecord*>(request.format.targetData);
    }
    // Only a request this target formatted is taken.
    if (record == nullptr || record->target != this)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    URB* urb = record->urb;
    // A transfer described by an MDL must fit in it; the controller sees only the pointer.
    URB_BULK_OR_INTERRUPT_TRANSFER& transfer = urb->UrbBulkOrInterruptTransfer;
    // When only an MDL describes the buffer, the transfer's length must fit within it.
    if (transfer.TransferBuffer == nullptr && transfer.TransferBufferMDL != nullptr &&
        transfer.TransferBufferLength > static_cast<PMDL>(transfer.TransferBufferMDL)->ByteCount)
    {
        return STATUS_INVALID_PARAMETER;
    }
    {
        // Cleared before submitting, so a cancel during submitUrb only records its request instead
        // of cancelling a URB the controller does not hold yet.
        std::lock_guard lock(m_submitLock);
        record->submitted = false;
    }
    const int32_t status = controller().submitUrb(urb, &request);
    if (status != QX::USB::kIoPending)
    {
        // Only a pending submission counts as accepted: a failure code is passed through, and a
        // success that is not pending becomes STATUS_UNSUCCESSFUL.
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    }
    bus().requestSubmitted();
    bool cancelNow;
    {
        std::lock_guard lock(m_submitLock);
        record->submitted = true;
        // A cancel recorded while the URB was being submitted is picked up here.
        cancelNow = record->cancelRequested;
    }
    if (cancelNow)
    {
        // Cancelling outside the lock, after submitted is set, means each cancel reaches the
        // controller only for a URB it holds.
        controller().cancelUrb(urb);
    }
    return STATUS_PENDING;
}

void FxUsbTarget::cancel(FxRequest& request)
{
    UsbRequestRecord* record;
    {
        std::lock_guard lock(frameworkMutex());
        record = static_cast<UsbRequestRecord*>(request.format.targetData);
    }
    if (record == nullptr)
    {
        return;
    }
    bool submitted;
    {
        std::lock_guard lock(m_submitLock);
        // The request is recorded even before submission, so submit applies it once the URB is
        // accepted.
        record->cancelRequested = true;
        submitted = record->submitted;
    }
    if (submitted)
    {
        controller().cancelUrb(record->urb);
    }
}

void FxUsbTarget::finishUrb(FxRequest& request, UsbRequestRecord& record,
                            const QX::USB::tCompletion& completion)
{
    {
        std::lock_guard lock(m_submitLock);
        // Both flags are cleared at completion, so a later cancel does not reach a URB that has
        // finished and a reuse starts clean.
        record.submitted = false;
        record.cancelRequested = false;
    }
    WDF_USB_REQUEST_COMPLETION_PARAMS& params = record.params;
    // The USBD status comes from the URB header, which the controller sets.
    params.UsbdStatus = record.urb->UrbHeader.Status;
    params.Type = record.type;
    // Transfers report their length; a URB keeps its own lengths, the I/O status has none.
    ULONG_PTR information = 0;
    // Pipe reads, writes and control transfers report the completion's length in the parameters
    // and in the I/O status; URB requests report no length.
    switch (record.type)
    {
    case WdfUsbRequestTypePipeRead:
        params.Parameters.PipeRead.Buffer = record.memory;
        params.Parameters.PipeRead.Length = completion.information;
        params.Parameters.PipeRead.Offset = record.offset;
        information = completion.information;
        break;
    case WdfUsbRequestTypePipeWrite:
        params.Parameters.PipeWrite.Buffer = record.memory;
        params.Parameters.PipeWrite.Length = completion.information;
        params.Parameters.PipeWrite.Offset = record.offset;
        information = completion.information;
        break;
    case WdfUsbRequestTypeDeviceControlTransfer:
        params.Parameters.DeviceControlTransfer.Buffer = record.memory;
        params.Parameters.DeviceControlTransfer.Length = completion.information;
        information = completion.information;
        break;
    case WdfUsbRequestTypeDeviceUrb:
        params.Parameters.DeviceUrb.Buffer = record.memory;
        break;
    case WdfUsbRequestTypePipeUrb:
        params.Parameters.PipeUrb.Buffer = record.memory;
        break;
    default:
        break;
    }
    {
        std::lock_guard lock(frameworkMutex());
        // The parameters live in the record, the request's context, so the pointer stays valid for
        // as long as the request does.
        request.completionParams.Parameters.Usb.Completion = &params;
    }
    completeSent(&request, completion.ioStatus, information);
}

NTSTATUS memoryWindow(WDFMEMORY memory, const WDFMEMORY_OFFSET* offset, uint8_t*& buffer,
                      size_t& length, size_t& start, const char* routine)
{
    FxMemory* object = resolve<FxMemory>(memory, routine);
    if (object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    // Without an offset the window starts at 0; a start equal to the size gives an empty window.
    start = offset != nullptr ? offset->BufferOffset : 0;
    if (start > object->size())
    {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    length = object->size() - start;
    // BufferLength 0 means the rest of the memory: with size 100 and offset 20, length 0 gives 80,
    // while 90 is refused.
    if (offset != nullptr && offset->BufferLength != 0)
    {
        if (offset->BufferLength > length)
        {
            return STATUS_INVALID_BUFFER_SIZE;
        }
        length = offset->BufferLength;
    }
    buffer = static_cast<uint8_t*>(object->buffer()) + start;
    return STATUS_SUCCESS;
}

NTSTATUS urbInMemory(WDFMEMORY urbMemory, const WDFMEMORY_OFFSET* offset, URB*& urb, size_t& start,
                     const char* routine)
{
    uint8_t* buffer = nullptr;
    size_t length = 0;
    NTSTATUS status = memoryWindow(urbMemory, offset, buffer, length, start, routine);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    urb = reinterpret_cast<URB*>(buffer);
    // The window must hold at least the header and the length the header claims.
    if (length < sizeof(URB_HEADER) || urb->UrbHeader.Length > length)
    {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    return STATUS_SUCCESS;
}

NTSTATUS describedBuffer(const WDF_MEMORY_DESCRIPTOR* descriptor, uint8_t*& buffer, size_t& length,
                         WDFMEMORY& memory, size_t& start, const char* routine)
{
    buffer = nullptr;
    length = 0;
    memory = nullptr;
    start = 0;
    // No descriptor means no buffer, which is not an error.
    if (descriptor == nullptr)
    {
        return STATUS_SUCCESS;
    }
    switch (descriptor->Type)
    {
    case WdfMemoryDescriptorTypeBuffer:
        buffer = static_cast<uint8_t*>(descriptor->u.BufferType.Buffer);
        length = descriptor->u.BufferType.Length;
        // A null buffer is allowed only with length 0.
        return buffer == nullptr && length != 0 ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
    case WdfMemoryDescriptorTypeMdl:
    {
        PMDL mdl = descriptor->u.MdlType.Mdl;
        // The length must fit within the MDL, which is then mapped into system space.
        if (mdl == nullptr || descriptor->u.MdlType.BufferLength > mdl->ByteCount)
        {
            return STATUS_INVALID_PARAMETER;
        }
        buffer = static_cast<uint8_t*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
        length = descriptor->u.MdlType.BufferLength;
        return buffer == nullptr ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
    }
    case WdfMemoryDescriptorTypeHandle:
        memory = descriptor->u.HandleType.Memory;
        // A handle goes through memoryWindow, and the memory and start are returned with the
        // buffer.
        return memoryWindow(memory, descriptor->u.HandleType.Offsets, buffer, length, start,
                            routine);
    default:
        // Any other descriptor type is refused.
        return STATUS_INVALID_PARAMETER;
    }
}

} // namespace km::fx
