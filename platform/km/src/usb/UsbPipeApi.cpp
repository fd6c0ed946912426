// The framework's USB interface and pipe calls.
#include "FxUsbDevice.h"
#include "FxUsbInterface.h"
#include "FxUsbPipe.h"

#include <km/fx/FxRequest.h>

using namespace km;
using namespace km::fx;

namespace
{

// Resolves an interface handle; callers below return zero, null or STATUS_INVALID_HANDLE when this
// gives null.
FxUsbInterface* interfaceOf(WDFUSBINTERFACE usbInterface, const char* routine)
{
    return resolve<FxUsbInterface>(usbInterface, routine);
}

// Resolves a pipe handle, with the same null handling by its callers.
FxUsbPipe* pipeOf(WDFUSBPIPE pipe, const char* routine)
{
    return resolve<FxUsbPipe>(pipe, routine);
}

// A synchronous bulk or interrupt transfer in the pipe's direction.
NTSTATUS transferSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                               PWDF_REQUEST_SEND_OPTIONS requestOptions,
                               PWDF_MEMORY_DESCRIPTOR memoryDescriptor, PULONG bytes, bool read,
                               const char* routine)
{
    // Zeroed before any check, so every early return reports zero bytes.
    if (bytes != nullptr)
    {
        *bytes = 0;
    }
    FxUsbPipe* target = pipeOf(pipe, routine);
    if (target == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    // A transfer must name a buffer, so a null descriptor fails here.
    if (memoryDescriptor == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    uint8_t* buffer = nullptr;
    size_t length = 0;
    WDFMEMORY memory = nullptr;
    size_t start = 0;
    NTSTATUS status = describedBuffer(memoryDescriptor, buffer, length, memory, start, routine);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // read chooses the direction given to formatBuffer. The buffer, its memory object and its
    // start all come from the descriptor.
    return target->sendSynchronously(
        request, requestOptions, 0,
        [&](FxRequest& r)
        { return target->formatBuffer(&r, buffer, length, memory, start, read, routine); },
        [&](const UsbRequestRecord& record)
        {
            // Read after completion, from the length field of the bulk record that formatBuffer
            // filled in.
            if (bytes != nullptr)
            {
                *bytes = record.ownUrb.UrbBulkOrInterruptTransfer.TransferBufferLength;
            }
        },
        routine);
}

} // namespace

// Zero for a bad handle, which is also a valid interface number.
UCHAR WdfUsbInterfaceGetInterfaceNumber(WDFUSBINTERFACE usbInterface)
{
    FxUsbInterface* object = interfaceOf(usbInterface, "WdfUsbInterfaceGetInterfaceNumber");
    return object == nullptr ? 0 : object->number();
}

UCHAR WdfUsbInterfaceGetNumSettings(WDFUSBINTERFACE usbInterface)
{
    FxUsbInterface* object = interfaceOf(usbInterface, "WdfUsbInterfaceGetNumSettings");
    return object == nullptr ? 0 : static_cast<UCHAR>(object->settingCount());
}

// Zero for a bad handle, the same as setting index 0.
UCHAR WdfUsbInterfaceGetConfiguredSettingIndex(WDFUSBINTERFACE usbInterface)
{
    FxUsbInterface* object = interfaceOf(usbInterface, "WdfUsbInterfaceGetConfiguredSettingIndex");
    return object == nullptr ? 0 : object->configuredSettingIndex();
}

// Checks run in this order: handle, the parameter record's size, its type, then the level.
NTSTATUS WdfUsbInterfaceSelectSetting(WDFUSBINTERFACE usbInterface,
                                      PWDF_OBJECT_ATTRIBUTES pipesAttributes,
                                      PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS params)
{
    constexpr const char* routine = "WdfUsbInterfaceSelectSetting";
    FxUsbInterface* object = interfaceOf(usbInterface, routine);
    if (object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    // A null record and a record of the wrong size give the same status.
    if (params == nullptr || params->Size != sizeof(*params))
    {
        return STATUS_INFO_LENGTH_MISMATCH;
    }
    // Only selection by setting index is handled; every other selection type is refused.
    if (params->Type != WdfUsbInterfaceSelectSettingTypeSetting)
    {
        return STATUS_NOT_SUPPORTED;
    }
    if (!detail::checkIrqlAtMost(PASSIVE_LEVEL, routine))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return object->selectSetting(params->Types.Interface.SettingIndex, pipesAttributes);
}

UCHAR WdfUsbInterfaceGetNumConfiguredPipes(WDFUSBINTERFACE usbInterface)
{
    FxUsbInterface* object = interfaceOf(usbInterface, "WdfUsbInterfaceGetNumConfiguredPipes");
    return object == nullptr ? 0 : static_cast<UCHAR>(object->pipeCount());
}

// pipeInfo is optional. When it is given, its size must match, and it is filled only when a pipe
// exists at pipeIndex.
WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE usbInterface, UCHAR pipeIndex,
                                            PWDF_USB_PIPE_INFORMATION pipeInfo)
{
    constexpr const char* routine = "WdfUsbInterfaceGetConfiguredPipe";
    FxUsbInterface* object = interfaceOf(usbInterface, routine);
    if (object == nullptr)
    {
        return nullptr;
    }
    if (pipeInfo != nullptr && pipeInfo->Size != sizeof(WDF_USB_PIPE_INFORMATION))
    {
        // A wrong size counts as a driver error, reported through violation, and no pipe is
        // returned.
        violation(std::string(routine) + " with a pipe information record of the wrong size");
        return nullptr;
    }
    FxUsbPipe* pipe = object->pipeAt(pipeIndex);
    if (pipe == nullptr)
    {
        return nullptr;
    }
    if (pipeInfo != nullptr)
    {
        *pipeInfo = pipe->information();
    }
    return static_cast<WDFUSBPIPE>(pipe->handle());
}

// The pipe object is itself its I/O target, so the same handle is returned under the I/O target
// type.
WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE pipe)
{
    FxUsbPipe* target = pipeOf(pipe, "WdfUsbTargetPipeGetIoTarget");
    return target == nullptr ? nullptr : static_cast<WDFIOTARGET>(target->handle());
}

VOID WdfUsbTargetPipeGetInformation(WDFUSBPIPE pipe, PWDF_USB_PIPE_INFORMATION pipeInformation)
{
    FxUsbPipe* target = pipeOf(pipe, "WdfUsbTargetPipeGetInformation");
    if (target != nullptr && pipeInformation != nullptr)
    {
        *pipeInformation = target->information();
    }
}

// A bad handle gives WdfUsbPipeTypeInvalid rather than a real pipe type.
WDF_USB_PIPE_TYPE WdfUsbTargetPipeGetType(WDFUSBPIPE pipe)
{
    FxUsbPipe* target = pipeOf(pipe, "WdfUsbTargetPipeGetType");
    return target == nullptr ? WdfUsbPipeTypeInvalid : target->information().PipeType;
}

// Both this call and the out-endpoint call give FALSE for a bad handle, so they are not exact
// opposites.
BOOLEAN WdfUsbTargetPipeIsInEndpoint(WDFUSBPIPE pipe)
{
    FxUsbPipe* target = pipeOf(pipe, "WdfUsbTargetPipeIsInEndpoint");
    return target != nullptr && target->isIn() ? TRUE : FALSE;
}

BOOLEAN WdfUsbTargetPipeIsOutEndpoint(WDFUSBPIPE pipe)
{
    FxUsbPipe* target = pipeOf(pipe, "WdfUsbTargetPipeIsOutEndpoint");
    return target != nullptr && !target->isIn() ? TRUE : FALSE;
}

// Null for a bad handle.
USBD_PIPE_HANDLE WdfUsbTargetPipeWdmGetPipeHandle(WDFUSBPIPE pipe)
{
    FxUsbPipe* target = pipeOf(pipe, "WdfUsbTargetPipeWdmGetPipeHandle");
    return target == nullptr ? nullptr : target->pipeHandle();
}

// Formats the request only, with false as the read flag, meaning a write. formatTransfer resolves
// the memory window itself.
NTSTATUS WdfUsbTargetPipeFormatRequestForWrite(WDFUSBPIPE pipe, WDFREQUEST request,
                                               WDFMEMORY writeMemory, PWDFMEMORY_OFFSET writeOffset)
{
    constexpr const char* routine = "WdfUsbTargetPipeFormatRequestForWrite";
    FxUsbPipe* target = pipeOf(pipe, routine);
    FxRequest* object = resolve<FxRequest>(request, routine);
    if (target == nullptr || object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    return target->formatTransfer(object, writeMemory, writeOffset, false, routine);
}

// The same as the write call, with true as the read flag.
NTSTATUS WdfUsbTargetPipeFormatRequestForRead(WDFUSBPIPE pipe, WDFREQUEST request,
                                              WDFMEMORY readMemory, PWDFMEMORY_OFFSET readOffset)
{
    constexpr const char* routine = "WdfUsbTargetPipeFormatRequestForRead";
    FxUsbPipe* target = pipeOf(pipe, routine);
    FxRequest* object = resolve<FxRequest>(request, routine);
    if (target == nullptr || object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    return target->formatTransfer(object, readMemory, readOffset, true, routine);
}

// Points the record at a URB that urbInMemory found inside the driver's memory and checked to fit
// there. The record is tagged as a pipe URB instead of a device URB.
NTSTATUS WdfUsbTargetPipeFormatRequestForUrb(WDFUSBPIPE pipe, WDFREQUEST request,
                                             WDFMEMORY urbMemory, PWDFMEMORY_OFFSET urbMemoryOffset)
{
    constexpr const char* routine = "WdfUsbTargetPipeFormatRequestForUrb";
    FxUsbPipe* target = pipeOf(pipe, routine);
    FxRequest* object = resolve<FxRequest>(request, routine);
    if (target == nullptr || object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    URB* urb = nullptr;
    size_t start = 0;
    NTSTATUS status = urbInMemory(urbMemory, urbMemoryOffset, urb, start, routine);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    return target->formatRequest(
        object, WdfUsbRequestTypePipeUrb, urbMemory, start,
        [&](UsbRequestRecord& record) { record.urb = urb; }, routine);
}

// Passes false as the read flag to the shared synchronous transfer.
NTSTATUS WdfUsbTargetPipeWriteSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                            PWDF_REQUEST_SEND_OPTIONS requestOptions,
                                            PWDF_MEMORY_DESCRIPTOR memoryDescriptor,
                                            PULONG bytesWritten)
{
    return transferSynchronously(pipe, request, requestOptions, memoryDescriptor, bytesWritten,
                                 false, "WdfUsbTargetPipeWriteSynchronously");
}

// Passes true as the read flag to the shared synchronous transfer.
NTSTATUS WdfUsbTargetPipeReadSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                           PWDF_REQUEST_SEND_OPTIONS requestOptions,
                                           PWDF_MEMORY_DESCRIPTOR memoryDescriptor,
                                           PULONG bytesRead)
{
    return transferSynchronously(pipe, request, requestOptions, memoryDescriptor, bytesRead, true,
                                 "WdfUsbTargetPipeReadSynchronously");
}

// request and requestOptions are not passed on; the pipe's reset decides its own status.
NTSTATUS WdfUsbTargetPipeResetSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                            PWDF_REQUEST_SEND_OPTIONS requestOptions)
{
    FxUsbPipe* target = pipeOf(pipe, "WdfUsbTargetPipeResetSynchronously");
    return target == nullptr ? STATUS_INVALID_HANDLE : target->reset();
}

// As with reset, request and requestOptions are not passed on to abort.
NTSTATUS WdfUsbTargetPipeAbortSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                            PWDF_REQUEST_SEND_OPTIONS requestOptions)
{
    FxUsbPipe* target = pipeOf(pipe, "WdfUsbTargetPipeAbortSynchronously");
    return target == nullptr ? STATUS_INVALID_HANDLE : target->abort();
}

// Checks the handle first, then the config pointer, and then hands the config to configureReader,
// which returns its status.
NTSTATUS WdfUsbTargetPipeConfigContinuousReader(WDFUSBPIPE pipe,
                                                PWDF_USB_CONTINUOUS_READER_CONFIG config)
{
    FxUsbPipe* target = pipeOf(pipe, "WdfUsbTargetPipeConfigContinuousReader");
    if (target == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    return config == nullptr ? STATUS_INVALID_PARAMETER : target->configureReader(*config);
}
