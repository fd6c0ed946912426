// What the controller's files share about URB records.
#include "UrbFields.h"

#include "usb/IoStatus.h"

namespace QX::USB::detail
{

// Only these USBD statuses map to specific I/O codes; every other status, pending included,
// becomes kIoUnsuccessful.
int32_t ioStatusFor(USBD_STATUS status)
{
    switch (status)
    {
    case USBD_STATUS_SUCCESS:
        return kIoSuccess;
    case USBD_STATUS_INVALID_PARAMETER:
    case USBD_STATUS_INVALID_URB_FUNCTION:
    case USBD_STATUS_INVALID_PIPE_HANDLE:
        return kIoInvalidParameter;
    case USBD_STATUS_CANCELED:
        return kIoCancelled;
    case USBD_STATUS_DEVICE_GONE:
        return kIoDeviceNotConnected;
    default:
        return kIoUnsuccessful;
    }
}

// accept sends every function listed here to the default pipe whatever handle it carries; any
// other function needs a pipe handle of its own.
bool isControlFunction(uint16_t function)
{
    switch (function)
    {
    case URB_FUNCTION_CONTROL_TRANSFER:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
    case URB_FUNCTION_GET_STATUS_FROM_DEVICE:
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT:
    case URB_FUNCTION_VENDOR_OTHER:
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_CLASS_ENDPOINT:
    case URB_FUNCTION_CLASS_OTHER:
        return true;
    default:
        return false;
    }
}

// The length comes back as a pointer into the URB, so writing through it changes the record
// itself. The fields are read through the bulk layout for bulk, isochronous and control records
// alike.
TransferFields transferFields(URB* urb)
{
    // Every transfer record shares the bulk record's layout up to the controller area.
    URB_BULK_OR_INTERRUPT_TRANSFER& t = urb->UrbBulkOrInterruptTransfer;
    return {&t.TransferBufferLength, t.TransferBuffer, t.TransferBufferMDL};
}

} // namespace QX::USB::detail
