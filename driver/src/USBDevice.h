// The USB device layer between the framework device and the streaming engine: it owns the
// framework's USB target device, keeps copies of the device descriptor, the serial number and
// the configuration descriptor, offers the USB operations of the layers above (pipes, alternate
// settings, continuous readers, asynchronous bulk writes, synchronous control transfers with a
// one-second time-out) and answers four control codes of the device family.
#pragma once

#include "Device.h"

#include <km/usb/UsbDescriptors.h>
#include <km/wdf/Usb.h>

#include <qorx4/ControlRecords.h>

class USBDevice : public Device
{
public:
    // Pipe types of findPipe.
    enum ePipeType : ULONG
    {
        ePipeTypeBulk = 0,
        ePipeTypeIsochronous = 1,
        ePipeTypeControl = 2,
        ePipeTypeInterrupt = 3,
    };

    // Characters of the serial number, its terminating NUL included.
    static constexpr ULONG SERIAL_NUMBER_CHARS = 32;

    USBDevice();
    ~USBDevice() override;

    NTSTATUS prepareHardware(WDFCMRESLIST resourcesRaw,
                             WDFCMRESLIST resourcesTranslated) override; // 2
    NTSTATUS releaseHardware(WDFCMRESLIST resourcesTranslated) override; // 3
    void ioDeviceControl(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength,
                         ULONG ioControlCode) override;                     // 8
    void fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject) override; // 11
    // Every completed read of a continuous reader: the pipe, the buffer's memory object, the
    // bytes read and the performance counter when the read came in (DISPATCH_LEVEL).
    virtual void onContinuousReaderData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t length,
                                        ULONGLONG time) = 0; // 19

    // The first configured pipe of the interface with that endpoint address and type; null
    // when there is none or the type is unknown.
    WDFUSBPIPE findPipe(WDFUSBINTERFACE usbInterface, UCHAR endpointAddress, ULONG pipeType);
    NTSTATUS selectAlternateSetting(WDFUSBINTERFACE usbInterface, UCHAR setting);
    // One read of the pipe's maximum packet size kept posted while the pipe runs; completed
    // reads reach slot 19.
    NTSTATUS preparePipeAsContinuousReader(WDFUSBPIPE pipe);
    NTSTATUS startPipe(WDFUSBPIPE pipe);
    // Cancels what was sent to the pipe and waits for it (PASSIVE_LEVEL).
    void stopPipe(WDFUSBPIPE pipe);
    // Sends a copy of the data to the pipe. On STATUS_SUCCESS the completion routine (the
    // caller's, which must delete the request, or one that only deletes it) runs once the
    // write is done; on failure nothing was sent and no routine runs.
    NTSTATUS writePipeAsync(WDFUSBPIPE pipe, const void* data, ULONG length,
                            PFN_WDF_REQUEST_COMPLETION_ROUTINE completion, WDFCONTEXT context);
    // A class or vendor control transfer of the header's length to or from data (PASSIVE_LEVEL).
    NTSTATUS sendClassOrVendorRequest(const tControlTransferHeader& header, void* data,
                                      ULONG* bytesOut);
    // A descriptor of the device, an interface or an endpoint (PASSIVE_LEVEL).
    NTSTATUS getDescriptor(const tDescriptorRequest& request, void* buffer, ULONG length,
                           ULONG* bytesOut);
    // The device's status word (PASSIVE_LEVEL).
    NTSTATUS getStatus(USHORT* word);

    WDFUSBDEVICE getUSBTargetDevice() const { return m_hUsbDevice; }
    const USB_DEVICE_DESCRIPTOR& getDeviceDescriptor() const { return m_deviceDescriptor; }
    // The serial number, NUL-terminated; empty when the device has none usable.
    const WCHAR* getSerialNumber() const { return m_szSerialNumber; }
    WDFMEMORY getConfigurationDescriptorMemory() const { return m_hConfigurationDescriptor; }
    USHORT getConfigurationLength() const { return m_nConfigurationLength; }

protected:
    NTSTATUS readDeviceDescriptor();
    NTSTATUS getConfigurationDescriptor();

    void ioctlGetDescriptor(WDFREQUEST request, size_t outputBufferLength);
    void ioctlControlTransfer(WDFREQUEST request, size_t outputBufferLength,
                              size_t inputBufferLength);
    void ioctlGetDriverVersion(WDFREQUEST request);
    void ioctlGetDeviceValue(WDFREQUEST request);

    static VOID onContinuousReaderCompleted(WDFUSBPIPE pipe, WDFMEMORY buffer,
                                            size_t numBytesTransferred, WDFCONTEXT context);
    static VOID onWriteCompleted(WDFREQUEST request, WDFIOTARGET target,
                                 PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context);

    WDFUSBDEVICE m_hUsbDevice = nullptr;
    USB_DEVICE_DESCRIPTOR m_deviceDescriptor{};
    WDFMEMORY m_hConfigurationDescriptor = nullptr; // parented to the USB target device
    USHORT m_nConfigurationLength = 0;
    WCHAR m_szSerialNumber[SERIAL_NUMBER_CHARS]{};
    ULONG m_nDeviceValue = 0;
};
