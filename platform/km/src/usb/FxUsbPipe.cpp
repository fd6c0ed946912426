/*
 * Describes one endpoint of the selected setting and formats bulk and interrupt transfers on it
 * into the URB of the request's USB record. A pipe may own one continuous reader: it is created by
 * configureReader, started and stopped with the target through onStart and onStop, and stopped and
 * released at dispose. reset and abort go to the controller synchronously at PASSIVE_LEVEL.
 */
#include "FxUsbPipe.h"

#include "ContinuousReader.h"
#include "FxUsbDevice.h"

namespace km::fx
{

namespace
{
// The largest transfer the bus takes on one pipe in one request.
constexpr ULONG MAXIMUM_TRANSFER_SIZE = 4 * 1024 * 1024;

// The controller's status values are used as NTSTATUS codes unchanged.
NTSTATUS ioStatus(int32_t status)
{
    return static_cast<NTSTATUS>(status);
}
} // namespace

// Maps the endpoint's transfer type to the framework's pipe type; a value outside the four cases
// gives WdfUsbPipeTypeInvalid.
WDF_USB_PIPE_TYPE pipeTypeOf(QX::USB::eTransferType type)
{
    switch (type)
    {
    case QX::USB::eTransferType::eControl:
        return WdfUsbPipeTypeControl;
    case QX::USB::eTransferType::eIsochronous:
        return WdfUsbPipeTypeIsochronous;
    case QX::USB::eTransferType::eBulk:
        return WdfUsbPipeTypeBulk;
    case QX::USB::eTransferType::eInterrupt:
        return WdfUsbPipeTypeInterrupt;
    }
    return WdfUsbPipeTypeInvalid;
}

FxUsbPipe::FxUsbPipe(FxUsbDevice& device, const QX::USB::tPipeInfo& pipe, UCHAR settingIndex)
    : FxUsbTarget(ObjectKind::UsbPipe, device.sharedBus()), m_pipeHandle(pipe.handle)
{
    WDF_USB_PIPE_INFORMATION_INIT(&m_information);
    // High-bandwidth endpoints move several packets per microframe, so the size is multiplied;
    // 1024 bytes with 3 transactions gives 3072.
    m_information.MaximumPacketSize =
        static_cast<ULONG>(pipe.endpoint.maxPacketSize) * pipe.endpoint.transactionsPerMicroframe;
    m_information.EndpointAddress = pipe.endpoint.address;
    m_information.Interval = pipe.endpoint.interval;
    m_information.SettingIndex = settingIndex;
    m_information.PipeType = pipeTypeOf(pipe.endpoint.type);
    // The same 4 MiB limit is enforced by formatBuffer on each transfer.
    m_information.MaximumTransferSize = MAXIMUM_TRANSFER_SIZE;
}

FxUsbPipe::~FxUsbPipe() = default;

NTSTATUS FxUsbPipe::formatTransfer(FxRequest* request, WDFMEMORY memory,
                                   const WDFMEMORY_OFFSET* offset, bool read, const char* routine)
{
    if (memory == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    uint8_t* buffer = nullptr;
    size_t length = 0;
    size_t start = 0;
    // The window's start is kept so the completion can report the offset the driver gave.
    NTSTATUS status = memoryWindow(memory, offset, buffer, length, start, routine);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    return formatBuffer(request, buffer, length, memory, start, read, routine);
}

NTSTATUS FxUsbPipe::formatBuffer(FxRequest* request, uint8_t* buffer, size_t length,
                                 WDFMEMORY memory, size_t start, bool read, const char* routine)
{
    // Control and isochronous pipes are refused; only bulk and interrupt URBs are built here.
    if (m_information.PipeType != WdfUsbPipeTypeBulk &&
        m_information.PipeType != WdfUsbPipeTypeInterrupt)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // The transfer must go in the endpoint's direction: a read needs an IN endpoint, a write an
    // OUT one.
    if (read != isIn())
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // Lengths above 4194304 bytes are refused, which also keeps the cast to 32 bits below exact.
    if (length > MAXIMUM_TRANSFER_SIZE)
    {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    return formatRequest(
        request, read ? WdfUsbRequestTypePipeRead : WdfUsbRequestTypePipeWrite, memory, start,
        [&](UsbRequestRecord& record)
        {
            URB_BULK_OR_INTERRUPT_TRANSFER& t = record.ownUrb.UrbBulkOrInterruptTransfer;
            t.Hdr.Length = sizeof(URB_BULK_OR_INTERRUPT_TRANSFER);
            t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
            t.PipeHandle = m_pipeHandle;
            // Short transfers are allowed on reads, so a device returning fewer bytes than asked
            // does not fail the read.
            t.TransferFlags = read ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK
                                   : USBD_TRANSFER_DIRECTION_OUT;
            t.TransferBuffer = buffer;
            t.TransferBufferLength = static_cast<uint32_t>(length);
        },
        routine);
}

NTSTATUS FxUsbPipe::configureReader(const WDF_USB_CONTINUOUS_READER_CONFIG& config)
{
    // The config must have its own size, a read-complete routine and a nonzero transfer length.
    if (config.Size != sizeof(config) || config.EvtUsbTargetPipeReadComplete == nullptr ||
        config.TransferLength == 0)
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (!isIn() || (m_information.PipeType != WdfUsbPipeTypeBulk &&
                    m_information.PipeType != WdfUsbPipeTypeInterrupt))
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    {
        std::lock_guard lock(frameworkMutex());
        // A pipe has at most one reader; a second configuration is refused.
        if (m_reader)
        {
            return STATUS_INVALID_DEVICE_STATE;
        }
    }
    auto reader = std::make_unique<ContinuousReader>(*this, config);
    NTSTATUS status = reader->create();
    if (!NT_SUCCESS(status))
    {
        // On a failed create, release deletes the requests and buffers already made; the reader
        // itself goes with the unique_ptr.
        reader->release();
        return status;
    }
    std::lock_guard lock(frameworkMutex());
    m_reader = std::move(reader);
    return STATUS_SUCCESS;
}

NTSTATUS FxUsbPipe::reset()
{
    // The reset is synchronous and must run at PASSIVE_LEVEL, like abort below.
    if (!detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfUsbTargetPipeResetSynchronously"))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return ioStatus(controller().resetPipe(m_pipeHandle));
}

NTSTATUS FxUsbPipe::abort()
{
    if (!detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfUsbTargetPipeAbortSynchronously"))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return ioStatus(controller().abortPipe(m_pipeHandle));
}

NTSTATUS FxUsbPipe::onStart()
{
    ContinuousReader* reader;
    {
        std::lock_guard lock(frameworkMutex());
        reader = m_reader.get();
    }
    // The reader is read under the lock but started outside it; a pipe without a reader starts
    // with success.
    return reader != nullptr ? reader->start() : STATUS_SUCCESS;
}

void FxUsbPipe::onStop(WDF_IO_TARGET_SENT_IO_ACTION action)
{
    ContinuousReader* reader;
    {
        std::lock_guard lock(frameworkMutex());
        reader = m_reader.get();
    }
    if (reader != nullptr)
    {
        // Reads are cancelled only for WdfIoTargetCancelSentIo; the stop waits for them unless
        // they are to be left pending or the caller is above PASSIVE_LEVEL, where waiting is not
        // allowed.
        reader->stop(action == WdfIoTargetCancelSentIo, action != WdfIoTargetLeaveSentIoPending &&
                                                            detail::currentIrql() == PASSIVE_LEVEL);
    }
}

void FxUsbPipe::dispose()
{
    // The reader is taken out under the lock, so onStart and onStop find none from then on; it is
    // stopped with cancellation, waiting only at PASSIVE_LEVEL, released, and destroyed at the end
    // of the scope.
    FxUsbTarget::dispose();
    std::unique_ptr<ContinuousReader> reader;
    {
        std::lock_guard lock(frameworkMutex());
        reader = std::move(m_reader);
    }
    if (reader)
    {
        reader->stop(true, detail::currentIrql() == PASSIVE_LEVEL);
        reader->release();
    }
}

} // namespace km::fx
