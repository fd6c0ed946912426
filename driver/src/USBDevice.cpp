/*
 * Wraps the framework's USB target device for a Device. prepareHardware creates the target and
 * caches the device descriptor, the serial number string and the configuration descriptor;
 * releaseHardware stops the target's I/O, deconfigures the device and drops those handles. Between
 * the two calls, the pipe helpers and the synchronous control helpers work on that target, and the
 * control helpers return STATUS_INVALID_DEVICE_STATE while it is null. Continuous-reader
 * completions reach the derived class through onContinuousReaderData, stamped with the performance
 * counter. ioDeviceControl answers four control codes from the cache, the control helpers and
 * fixed values, and passes every other code to Device.
 */
#include "USBDevice.h"

#include "Diagnostics.h"
#include "PoolObject.h"

#include <km/usb/UsbdLib.h>

#include <qorx4/ControlCodes.h>

#include <algorithm>
#include <cstring>

namespace
{

// Synchronous USB transfers give up after one second (relative, in 100 ns units).
constexpr LONGLONG SYNCHRONOUS_TIMEOUT = WDF_REL_TIMEOUT_IN_SEC(1);

// Shared by the three synchronous control helpers, so none of them can wait on the device for
// longer than SYNCHRONOUS_TIMEOUT.
void initSynchronousOptions(WDF_REQUEST_SEND_OPTIONS& options)
{
    // The INIT macro zeroes the structure and sets the flags, so the timeout must be set after it,
    // not before.
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_TIMEOUT);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, SYNCHRONOUS_TIMEOUT);
}

// URB functions of the class and vendor requests by recipient (device, interface, endpoint,
// other); 0 for a type or recipient that has none.
USHORT classOrVendorFunction(ULONG requestType, ULONG recipient)
{
    static constexpr USHORT CLASS_FUNCTIONS[] = {
        URB_FUNCTION_CLASS_DEVICE, URB_FUNCTION_CLASS_INTERFACE, URB_FUNCTION_CLASS_ENDPOINT,
        URB_FUNCTION_CLASS_OTHER};
    static constexpr USHORT VENDOR_FUNCTIONS[] = {
        URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE, URB_FUNCTION_VENDOR_ENDPOINT,
        URB_FUNCTION_VENDOR_OTHER};
    // Checked before indexing: both tables hold four entries, so a recipient of 4 or more would
    // read past their ends.
    if (recipient > 3)
    {
        return 0;
    }
    // requestType 1 picks the class table and 2 the vendor table; any other value yields 0, which
    // sendClassOrVendorRequest turns into STATUS_INVALID_PARAMETER. For example, type 2 with
    // recipient 1 gives URB_FUNCTION_VENDOR_INTERFACE.
    switch (requestType)
    {
    case 1:
        return CLASS_FUNCTIONS[recipient];
    case 2:
        return VENDOR_FUNCTIONS[recipient];
    default:
        return 0;
    }
}

// The framework's pipe type of a findPipe type; invalid beyond the four known ones.
WDF_USB_PIPE_TYPE frameworkPipeType(ULONG pipeType)
{
    switch (pipeType)
    {
    case USBDevice::ePipeTypeBulk:
        return WdfUsbPipeTypeBulk;
    case USBDevice::ePipeTypeIsochronous:
        return WdfUsbPipeTypeIsochronous;
    case USBDevice::ePipeTypeControl:
        return WdfUsbPipeTypeControl;
    case USBDevice::ePipeTypeInterrupt:
        return WdfUsbPipeTypeInterrupt;
    default:
        return WdfUsbPipeTypeInvalid;
    }
}

// A synchronous URB can end with its I/O status success and its own status failed: the transfer
// did not do what was asked, and its caller must not report it done.
NTSTATUS urbTransferStatus(NTSTATUS status, const URB& urb)
{
    // Three cases: an I/O success whose URB status is a USBD error becomes STATUS_UNSUCCESSFUL; a
    // failed I/O status passes through unchanged; a success with a good URB status stays a
    // success.
    return NT_SUCCESS(status) && USBD_ERROR(urb.UrbHeader.Status) ? STATUS_UNSUCCESSFUL : status;
}

} // namespace

USBDevice::USBDevice() = default;

USBDevice::~USBDevice() = default;

NTSTATUS USBDevice::prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated)
{
    // On failure the handle is reset, so releaseHardware skips stopping and deconfiguring, and the
    // control helpers report STATUS_INVALID_DEVICE_STATE.
    NTSTATUS status = WdfUsbTargetDeviceCreate(m_hDevice, WDF_NO_OBJECT_ATTRIBUTES, &m_hUsbDevice);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic(
            "USBDevice::prepareHardware: WdfUsbTargetDeviceCreate() failed with status %X (%s)!\n",
            static_cast<unsigned>(status), statusName(status));
        m_hUsbDevice = nullptr;
        return status;
    }
    // Must follow target creation, since both descriptor reads use m_hUsbDevice.
    status = readDeviceDescriptor();
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic(
            "USBDevice::prepareHardware: readDeviceDescriptor() failed with status %X (%s)!\n",
            static_cast<unsigned>(status), statusName(status));
        return status;
    }
    // The configuration copy is parented to the target created above, so it lives exactly as long
    // as that target.
    status = getConfigurationDescriptor();
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("USBDevice::prepareHardware: getConfigurationDescriptor() failed with "
                         "status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::readDeviceDescriptor()
{
    // Both are zeroed first, so a device without a serial number string, or with one too long to
    // keep, leaves an empty string for getSerialNumber.
    std::memset(&m_deviceDescriptor, 0, sizeof(m_deviceDescriptor));
    std::memset(m_szSerialNumber, 0, sizeof(m_szSerialNumber));
    // Copies the descriptor the framework already holds for the target; no transfer is sent here.
    WdfUsbTargetDeviceGetDeviceDescriptor(m_hUsbDevice, &m_deviceDescriptor);
    // An index of 0 means the device offers no serial number string, so no query is made.
    if (m_deviceDescriptor.iSerialNumber != 0)
    {
        USHORT characters = 0;
        // With a null buffer, the first query only reports the string's length in characters.
        NTSTATUS status =
            WdfUsbTargetDeviceQueryString(m_hUsbDevice, nullptr, nullptr, nullptr, &characters,
                                          m_deviceDescriptor.iSerialNumber, 0);
        // Only a string that leaves room for a terminator is read: with SERIAL_NUMBER_CHARS at 32,
        // up to 31 characters are kept, and a 32-character string leaves the serial number empty.
        if (NT_SUCCESS(status) && characters < SERIAL_NUMBER_CHARS)
        {
            // The count is passed in and out, so the second query is limited to exactly the length
            // the first one reported.
            USHORT room = characters;
            status = WdfUsbTargetDeviceQueryString(m_hUsbDevice, nullptr, nullptr,
                                                   reinterpret_cast<PUSHORT>(m_szSerialNumber),
                                                   &room, m_deviceDescriptor.iSerialNumber, 0);
            // A string that could not be read is no serial number.
            if (!NT_SUCCESS(status))
            {
                std::memset(m_szSerialNumber, 0, sizeof(m_szSerialNumber));
            }
            // Terminates at the last slot whatever the query wrote; a shorter string is already
            // terminated by the zeroing above.
            m_szSerialNumber[SERIAL_NUMBER_CHARS - 1] = 0;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::getConfigurationDescriptor()
{
    USHORT size = 0;
    // A size query with a null buffer is expected to fail with STATUS_BUFFER_TOO_SMALL and set
    // size to the descriptor's total length.
    NTSTATUS status = WdfUsbTargetDeviceRetrieveConfigDescriptor(m_hUsbDevice, nullptr, &size);
    if (status != STATUS_BUFFER_TOO_SMALL)
    {
        reportDiagnostic("USBDevice::getConfigurationDescriptor: "
                         "UsbTargetDeviceRetrieveConfigDescriptor() failed with status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        // Any other outcome, a success included, leaves no usable size, so a failure status is
        // always returned here.
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    }
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    // Parenting the memory to the target frees it along with the target, which is why
    // releaseHardware only clears the handle.
    attributes.ParentObject = m_hUsbDevice;
    WDFMEMORY memory = nullptr;
    PVOID buffer = nullptr;
    status = WdfMemoryCreate(&attributes, NonPagedPoolNx, DRIVER_POOL_TAG, size, &memory, &buffer);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic(
            "USBDevice::getConfigurationDescriptor: MemoryCreate() failed with status %X (%s)!\n",
            static_cast<unsigned>(status), statusName(status));
        return status;
    }
    // The second call fills the buffer of the size found above.
    status = WdfUsbTargetDeviceRetrieveConfigDescriptor(m_hUsbDevice, buffer, &size);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("USBDevice::getConfigurationDescriptor: "
                         "UsbTargetDeviceRetrieveConfigDescriptor() failed with status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        // Deleted at once, so a failed read does not hold memory until the target is deleted.
        WdfObjectDelete(memory);
        return status;
    }
    // Stored only after both calls succeed, so the handle is either null or holds a complete
    // descriptor of m_nConfigurationLength bytes.
    m_hConfigurationDescriptor = memory;
    m_nConfigurationLength = size;
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::releaseHardware(WDFCMRESLIST resourcesTranslated)
{
    if (m_hUsbDevice != nullptr)
    {
        // Cancels and waits for I/O already sent to the device before it is deconfigured.
        WdfIoTargetStop(WdfUsbTargetDeviceGetIoTarget(m_hUsbDevice), WdfIoTargetCancelSentIo);
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
        // The deconfigure parameters select no configuration, which returns the device to its
        // unconfigured state.
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG(&params);
        WdfUsbTargetDeviceSelectConfig(m_hUsbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params);
        // The target goes with the framework device; its configuration copy with it.
        m_hUsbDevice = nullptr;
        m_hConfigurationDescriptor = nullptr;
        m_nConfigurationLength = 0;
    }
    return STATUS_SUCCESS;
}

WDFUSBPIPE USBDevice::findPipe(WDFUSBINTERFACE usbInterface, UCHAR endpointAddress, ULONG pipeType)
{
    // An unknown type is rejected before any pipe is examined.
    const WDF_USB_PIPE_TYPE wanted = frameworkPipeType(pipeType);
    if (wanted == WdfUsbPipeTypeInvalid)
    {
        return nullptr;
    }
    // Only the pipes configured for the interface's current setting are searched.
    const UCHAR count = WdfUsbInterfaceGetNumConfiguredPipes(usbInterface);
    for (UCHAR i = 0; i < count; ++i)
    {
        WDF_USB_PIPE_INFORMATION information;
        // Initialised anew for each pipe, so the Size field is set for each query.
        WDF_USB_PIPE_INFORMATION_INIT(&information);
        WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(usbInterface, i, &information);
        // The first match in index order wins; both the address and the type must match.
        if (pipe != nullptr && information.EndpointAddress == endpointAddress &&
            information.PipeType == wanted)
        {
            return pipe;
        }
    }
    return nullptr;
}

NTSTATUS USBDevice::selectAlternateSetting(WDFUSBINTERFACE usbInterface, UCHAR setting)
{
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS params;
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&params, setting);
    NTSTATUS status = WdfUsbInterfaceSelectSetting(usbInterface, WDF_NO_OBJECT_ATTRIBUTES, &params);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("USBDevice::selectAlternateSetting: UsbInterfaceSelectSetting() failed "
                         "with status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
    }
    return status;
}

NTSTATUS USBDevice::preparePipeAsContinuousReader(WDFUSBPIPE pipe)
{
    WDF_USB_PIPE_INFORMATION information;
    WDF_USB_PIPE_INFORMATION_INIT(&information);
    WdfUsbTargetPipeGetInformation(pipe, &information);
    WDF_USB_CONTINUOUS_READER_CONFIG config;
    // Each read buffer holds one maximum-size packet, and this is handed back as the context so
    // the static callback can reach the object.
    WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&config, onContinuousReaderCompleted, this,
                                          information.MaximumPacketSize);
    // With only one read pending, completions arrive one at a time, in order.
    config.NumPendingReads = 1;
    NTSTATUS status = WdfUsbTargetPipeConfigContinuousReader(pipe, &config);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("USBDevice::preparePipeAsContinuousReader: "
                         "UsbTargetPipeConfigContinuousReader() failed with status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
    }
    return status;
}

VOID USBDevice::onContinuousReaderCompleted(WDFUSBPIPE pipe, WDFMEMORY buffer,
                                            size_t numBytesTransferred, WDFCONTEXT context)
{
    // The counter is read first, so the time stamp marks the completion rather than the derived
    // class's handling of it.
    const LARGE_INTEGER now = KeQueryPerformanceCounter(nullptr);
    // The context is the this pointer given when the reader was configured.
    static_cast<USBDevice*>(context)->onContinuousReaderData(pipe, buffer, numBytesTransferred,
                                                             static_cast<ULONGLONG>(now.QuadPart));
}

NTSTATUS USBDevice::startPipe(WDFUSBPIPE pipe)
{
    // Starting the pipe's target also starts a continuous reader configured on it.
    NTSTATUS status = WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(pipe));
    // Any success code, informational ones included, is reported as STATUS_SUCCESS.
    return NT_SUCCESS(status) ? STATUS_SUCCESS : status;
}

void USBDevice::stopPipe(WDFUSBPIPE pipe)
{
    // A continuous reader's pending read is among the cancelled I/O.
    WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(pipe), WdfIoTargetCancelSentIo);
}

VOID USBDevice::onWriteCompleted(WDFREQUEST request, WDFIOTARGET target,
                                 PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context)
{
    // The default completion ignores the write's status; deleting the request also frees the data
    // copy parented to it.
    WdfObjectDelete(request);
}

NTSTATUS USBDevice::writePipeAsync(WDFUSBPIPE pipe, const void* data, ULONG length,
                                   PFN_WDF_REQUEST_COMPLETION_ROUTINE completion,
                                   WDFCONTEXT context)
{
    // A null or empty buffer is rejected before any object is created, so nothing needs cleaning
    // up.
    if (data == nullptr || length == 0)
    {
        return STATUS_INVALID_PARAMETER;
    }
    WDFIOTARGET target = WdfUsbTargetPipeGetIoTarget(pipe);
    WDFREQUEST request = nullptr;
    NTSTATUS status = WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, target, &request);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic(
            "USBDevice::writePipeAsync: ::WdfRequestCreate() failed with status %X (%s)!\n",
            static_cast<unsigned>(status), statusName(status));
        return status;
    }
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    // The data copy is parented to the request, so each request deletion below frees it, and the
    // caller's buffer can be reused as soon as this returns.
    attributes.ParentObject = request;
    WDFMEMORY memory = nullptr;
    PVOID buffer = nullptr;
    status =
        WdfMemoryCreate(&attributes, NonPagedPoolNx, DRIVER_POOL_TAG, length, &memory, &buffer);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic(
            "USBDevice::writePipeAsync: ::WdfMemoryCreate() failed with status %X (%s)!\n",
            static_cast<unsigned>(status), statusName(status));
        WdfObjectDelete(request);
        return status;
    }
    std::memcpy(buffer, data, length);
    // A null offset writes the whole memory object, that is all length bytes.
    status = WdfUsbTargetPipeFormatRequestForWrite(pipe, request, memory, nullptr);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("USBDevice::writePipeAsync: ::WdfUsbTargetPipeFormatRequestForWrite() "
                         "failed with status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        WdfObjectDelete(request);
        return status;
    }
    // Without a caller's routine, onWriteCompleted deletes the request; a caller's routine gets
    // the context and must delete it.
    WdfRequestSetCompletionRoutine(request, completion != nullptr ? completion : onWriteCompleted,
                                   context);
    // When the send fails, no completion routine will run, so the status is read from the request
    // and the request is deleted here.
    if (!WdfRequestSend(request, target, WDF_NO_SEND_OPTIONS))
    {
        status = WdfRequestGetStatus(request);
        WdfObjectDelete(request);
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::sendClassOrVendorRequest(const tControlTransferHeader& header, void* data,
                                             ULONG* bytesOut)
{
    // The function is resolved first, so a bad header is rejected even while the device is not
    // prepared.
    const USHORT function = classOrVendorFunction(header.requestType, header.recipient);
    if (function == 0)
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (m_hUsbDevice == nullptr)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Short transfers are accepted in both directions; only the IN direction adds the direction
    // flag.
    const ULONG flags = header.directionIn != 0
                            ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK
                            : USBD_SHORT_TRANSFER_OK;
    URB urb;
    // Class requests use the same URB layout as vendor requests, so one builder serves both; data
    // is passed as a plain buffer pointer with no MDL.
    UsbBuildVendorRequest(&urb, function, sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST), flags, 0,
                          header.request, header.value, header.index, data, nullptr, header.length,
                          nullptr);
    WDF_REQUEST_SEND_OPTIONS options;
    initSynchronousOptions(options);
    // A null request lets the framework create one for this synchronous send.
    NTSTATUS status = WdfUsbTargetDeviceSendUrbSynchronously(m_hUsbDevice, nullptr, &options, &urb);
    // The count is written even on failure, taken from whatever the URB holds after the send.
    if (bytesOut != nullptr)
    {
        *bytesOut = urb.UrbControlVendorClassRequest.TransferBufferLength;
    }
    return urbTransferStatus(status, urb);
}

NTSTATUS USBDevice::getDescriptor(const tDescriptorRequest& request, void* buffer, ULONG length,
                                  ULONG* bytesOut)
{
    // Recipient 0, 1 or 2 selects device, interface or endpoint; any other value is rejected
    // before the device check.
    USHORT function;
    switch (request.recipient)
    {
    case 0:
        function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
        break;
    case 1:
        function = URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE;
        break;
    case 2:
        function = URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT;
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    if (m_hUsbDevice == nullptr)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    URB urb;
    // The builder fills in the device function, which is why the function is overwritten on the
    // next line.
    UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST),
                                 request.descriptorType, request.index, request.languageId, buffer,
                                 nullptr, length, nullptr);
    // This must come after the builder, or the interface and endpoint choices would be lost.
    urb.UrbHeader.Function = function;
    WDF_REQUEST_SEND_OPTIONS options;
    initSynchronousOptions(options);
    NTSTATUS status = WdfUsbTargetDeviceSendUrbSynchronously(m_hUsbDevice, nullptr, &options, &urb);
    if (bytesOut != nullptr)
    {
        *bytesOut = urb.UrbControlDescriptorRequest.TransferBufferLength;
    }
    return urbTransferStatus(status, urb);
}

NTSTATUS USBDevice::getStatus(USHORT* word)
{
    if (m_hUsbDevice == nullptr)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    WDF_USB_CONTROL_SETUP_PACKET setup;
    // A standard GET_STATUS to the device with index 0, which returns the two-byte status word.
    WDF_USB_CONTROL_SETUP_PACKET_INIT_GET_STATUS(&setup, BmRequestToDevice, 0);
    WDF_MEMORY_DESCRIPTOR memory;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, word, sizeof(*word));
    WDF_REQUEST_SEND_OPTIONS options;
    initSynchronousOptions(options);
    // The framework status is returned as is, without the URB status check the other control
    // helpers apply.
    return WdfUsbTargetDeviceSendControlTransferSynchronously(m_hUsbDevice, nullptr, &options,
                                                              &setup, &memory, nullptr);
}

void USBDevice::ioDeviceControl(WDFREQUEST request, size_t outputBufferLength,
                                size_t inputBufferLength, ULONG ioControlCode)
{
    // Any code not handled here goes to Device, which completes it.
    switch (ioControlCode)
    {
    case IOCTL_USB_GET_DESCRIPTOR:
        ioctlGetDescriptor(request, outputBufferLength);
        break;
    case IOCTL_USB_CONTROL_TRANSFER:
        ioctlControlTransfer(request, outputBufferLength, inputBufferLength);
        break;
    case IOCTL_USB_GET_DRIVER_VERSION:
        ioctlGetDriverVersion(request);
        break;
    case IOCTL_USB_GET_DEVICE_VALUE:
        ioctlGetDeviceValue(request);
        break;
    default:
        Device::ioDeviceControl(request, outputBufferLength, inputBufferLength, ioControlCode);
        break;
    }
}

void USBDevice::ioctlGetDescriptor(WDFREQUEST request, size_t outputBufferLength)
{
    PVOID output = nullptr;
    size_t outputLength = 0;
    NTSTATUS status = STATUS_SUCCESS;
    // The output buffer is optional: a zero length skips retrieval, leaving output null and
    // outputLength 0.
    if (outputBufferLength != 0)
    {
        status = WdfRequestRetrieveOutputBuffer(request, 0, &output, &outputLength);
    }
    PVOID input = nullptr;
    if (NT_SUCCESS(status))
    {
        // The input must hold at least one tDescriptorRequest, or the request fails with the
        // framework's status.
        status =
            WdfRequestRetrieveInputBuffer(request, sizeof(tDescriptorRequest), &input, nullptr);
    }
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, status);
        return;
    }
    // Input and output share the system buffer: the request is read before anything is written.
    tDescriptorRequest descriptorRequest;
    std::memcpy(&descriptorRequest, input, sizeof(descriptorRequest));

    // The device descriptor is served from the cache without a transfer; for example, an 8-byte
    // output receives the first 8 of its 18 bytes, and 8 is returned as the information.
    if (descriptorRequest.recipient == 0 &&
        descriptorRequest.descriptorType == USB_DEVICE_DESCRIPTOR_TYPE)
    {
        const size_t count = std::min(outputLength, sizeof(m_deviceDescriptor));
        if (count != 0)
        {
            std::memcpy(output, &m_deviceDescriptor, count);
        }
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, count);
        return;
    }
    ULONG transferred = 0;
    // The output length is cast to ULONG to match the URB's buffer length.
    status =
        getDescriptor(descriptorRequest, output, static_cast<ULONG>(outputLength), &transferred);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, status);
        return;
    }
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, transferred);
}

void USBDevice::ioctlControlTransfer(WDFREQUEST request, size_t outputBufferLength,
                                     size_t inputBufferLength)
{
    PVOID input = nullptr;
    size_t inputLength = 0;
    // The header must be present; for OUT transfers the payload follows it in the same input
    // buffer.
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(tControlTransferHeader), &input,
                                                    &inputLength);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, status);
        return;
    }
    tControlTransferHeader header;
    std::memcpy(&header, input, sizeof(header));

    void* data = nullptr;
    // For IN transfers, the output buffer must hold at least header.length bytes.
    if (header.directionIn != 0)
    {
        status = WdfRequestRetrieveOutputBuffer(request, header.length, &data, nullptr);
        if (!NT_SUCCESS(status))
        {
            WdfRequestComplete(request, status);
            return;
        }
    }
    else
    {
        // For OUT transfers the payload must be complete: with a header.length of 16, the input
        // must be at least sizeof(header) + 16 bytes.
        if (inputLength < sizeof(header) + header.length)
        {
            WdfRequestComplete(request, STATUS_INVALID_BUFFER_SIZE);
            return;
        }
        // The payload starts right after the header in the input buffer.
        data = static_cast<uint8_t*>(input) + sizeof(header);
    }
    ULONG transferred = 0;
    status = sendClassOrVendorRequest(header, data, &transferred);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, status);
        return;
    }
    // What comes back is at most the output buffer: after a host-to-device transfer the count
    // can exceed it, and the I/O manager copies that many bytes back to the caller.
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS,
                                      std::min<size_t>(transferred, outputBufferLength));
}

void USBDevice::ioctlGetDriverVersion(WDFREQUEST request)
{
    PVOID output = nullptr;
    // An output buffer smaller than a tDriverVersion fails the request with the framework's
    // status.
    NTSTATUS status =
        WdfRequestRetrieveOutputBuffer(request, sizeof(tDriverVersion), &output, nullptr);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, status);
        return;
    }
    std::memcpy(output, &DRIVER_VERSION, sizeof(tDriverVersion));
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof(tDriverVersion));
}

void USBDevice::ioctlGetDeviceValue(WDFREQUEST request)
{
    PVOID output = nullptr;
    // The output must hold at least one ULONG; only that many bytes are written and reported.
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof(ULONG), &output, nullptr);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, status);
        return;
    }
    std::memcpy(output, &m_nDeviceValue, sizeof(ULONG));
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof(ULONG));
}

void USBDevice::fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject)
{
    // Only opens of the device itself, with no name after the device path, succeed; any named open
    // is refused.
    PUNICODE_STRING name = WdfFileObjectGetFileName(fileObject);
    const bool unnamed = name == nullptr || name->Length == 0;
    WdfRequestComplete(request, unnamed ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_REQUEST);
}
