// The protocol device's object slots: creation, hardware, power and file objects.
#include "vemba/USBDevice.h"

#include "Diagnostics.h"
#include "vemba/FileContext.h"
#include "vemba/MessageIds.h"
#include "vemba/RequestContext.h"

#include <qorx4/ControlCodes.h>

#include <cstring>

namespace Vemba
{

// The child client is given a reference to this device before init runs; the MIDI port offset is
// stored as given.
USBDevice::USBDevice(UCHAR midiPortOffset)
    : m_audioMidiDeviceClient(*this), m_nMIDIPortOffset(midiPortOffset)
{
}

USBDevice::~USBDevice() = default;

NTSTATUS USBDevice::init(PWDFDEVICE_INIT deviceInit)
{
    // The base init creates m_hDevice, which the queue, the handle-list lock, the internal command
    // and the child client below all use, so it must come first.
    NTSTATUS status = USBAudioDevice::init(deviceInit);
    if (!NT_SUCCESS(status))
    {
        return status;
    }

    WDF_IO_QUEUE_CONFIG queueConfig;
    // Manual dispatch: a message request forwarded here is never handed to a handler, and it waits
    // until completePendingRequest, takeBackRequest or a purge takes it out.
    WDF_IO_QUEUE_CONFIG_INIT(&queueConfig, WdfIoQueueDispatchManual);
    status = WdfIoQueueCreate(m_hDevice, &queueConfig, WDF_NO_OBJECT_ATTRIBUTES, &m_hRequestsQueue);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Vemba::USBDevice::init: IoQueueCreate(RequestsQueue) failed with status "
                         "%X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        return status;
    }

    status = m_openHandles.init(m_hDevice);
    if (NT_SUCCESS(status))
    {
        // The internal command is set up only when the handle-list lock was created, and either
        // failure gets the same diagnostic.
        status = m_internalCommand.init(m_hDevice);
    }
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Vemba::USBDevice::init: WdfSpinLockCreate() failed with status %X "
                         "(%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        return status;
    }

    status = m_audioMidiDeviceClient.init(m_hDevice);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Vemba::USBDevice::init: AudioMidiDeviceClientImpl::init() failed with "
                         "status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
    }
    // A failure of the child client is both reported and returned.
    return status;
}

NTSTATUS USBDevice::prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated)
{
    NTSTATUS status = ::USBDevice::prepareHardware(resourcesRaw, resourcesTranslated);
    if (!NT_SUCCESS(status))
    {
        return status;
    }

    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS config;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&config);
    // A single interface is configured, then alternate setting 1 is chosen before any pipe is
    // looked up, because the pipes are searched on that setting.
    status = WdfUsbTargetDeviceSelectConfig(m_hUsbDevice, WDF_NO_OBJECT_ATTRIBUTES, &config);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Vemba::USBDevice::prepareHardware: UsbTargetDeviceSelectConfig() failed "
                         "with status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        return status;
    }
    m_hInterface = config.Types.SingleInterface.ConfiguredUsbInterface;

    status = selectAlternateSetting(m_hInterface, 1);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Vemba::USBDevice::prepareHardware: selectAlternateSetting() failed with "
                         "status %X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        return status;
    }

    m_hControlIn = findPipe(m_hInterface, 0x81, ePipeTypeBulk);
    if (m_hControlIn == nullptr)
    {
        reportDiagnostic("Vemba::USBDevice::prepareHardware: findPipe(0x81) failed!\n");
        // A missing bulk pipe fails the prepare with STATUS_INVALID_PARAMETER.
        return STATUS_INVALID_PARAMETER;
    }
    status = preparePipeAsContinuousReader(m_hControlIn);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic(
            "Vemba::USBDevice::prepareHardware: preparePipeAsContinuousReader(0x81) failed!\n");
        return status;
    }

    m_hControlOut = findPipe(m_hInterface, 0x01, ePipeTypeBulk);
    if (m_hControlOut == nullptr)
    {
        reportDiagnostic("Vemba::USBDevice::prepareHardware: findPipe(0x01) failed!\n");
        return STATUS_INVALID_PARAMETER;
    }

    // The isochronous pipes are looked up inline and handed to initUSBAudioStreaming, whose false
    // result becomes STATUS_DEVICE_CONFIGURATION_ERROR.
    if (!initUSBAudioStreaming(findPipe(m_hInterface, 0x82, ePipeTypeIsochronous),
                               findPipe(m_hInterface, 0x06, ePipeTypeIsochronous), nullptr))
    {
        reportDiagnostic("Vemba::USBDevice::prepareHardware: initUSBAudioStreaming() failed!\n");
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }

    // Connecting the child client comes last, and its status is the result of the whole prepare.
    return m_audioMidiDeviceClient.connectToAudioMIDIDevice(*this, getSerialNumber());
}

NTSTATUS USBDevice::releaseHardware(WDFCMRESLIST resourcesTranslated)
{
    // Streaming is released and the child disconnected first. forgetAll then empties the handle
    // list so a handle's later cleanup finds nothing listed, and the pipe handles are cleared
    // before the base class releases the hardware.
    releaseUSBAudioStreaming();
    m_audioMidiDeviceClient.disconnectFromAudioMIDIDevice();
    m_openHandles.forgetAll();
    m_hMessage12Pipe = nullptr;
    m_hMessage8Pipe = nullptr;
    m_hControlIn = nullptr;
    m_hControlOut = nullptr;
    m_hInterface = nullptr;
    return ::USBDevice::releaseHardware(resourcesTranslated);
}

NTSTATUS USBDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState)
{
    NTSTATUS status = USBAudioDevice::deviceD0Entry(previousState);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    USHORT deviceStatus = 0;
    getStatus(&deviceStatus);

    // The continuous reader on the control-in pipe is started before the features are read and the
    // firmware hook runs.
    status = startPipe(m_hControlIn);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Vemba::USBDevice::deviceD0Entry: startPipe(ControlIn) failed with status "
                         "%X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        return status;
    }
    status = readDeviceFeatures(m_deviceFeatures);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Vemba::USBDevice::deviceD0Entry: readDeviceFeatures() failed with status "
                         "%X (%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        return status;
    }
    status = uploadFirmware();
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("Vemba::USBDevice::deviceD0Entry: uploadFirmware() failed with status %X "
                         "(%s)!\n",
                         static_cast<unsigned>(status), statusName(status));
        return status;
    }
    // Set only after every step succeeded, so a failed entry leaves message requests and the audio
    // callback refused.
    m_bReady = 1;
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::deviceD0Exit(WDF_POWER_DEVICE_STATE targetState)
{
    // Cleared before the control-in pipe stops, so requests arriving meanwhile already see the
    // device as not ready.
    m_bReady = 0;
    stopPipe(m_hControlIn);
    return USBAudioDevice::deviceD0Exit(targetState);
}

void USBDevice::setupRequestAttributes(WDF_OBJECT_ATTRIBUTES& attributes)
{
    setRequestContextType(attributes);
}

void USBDevice::setupFileObjectAttributes(WDF_OBJECT_ATTRIBUTES& attributes)
{
    setFileContextType(attributes);
}

GUID USBDevice::getDeviceInterfaceGUID()
{
    GUID guid;
    static_assert(sizeof(guid) == sizeof(GUID_DEVINTERFACE_AUDIO_DRIVER));
    std::memcpy(&guid, &GUID_DEVINTERFACE_AUDIO_DRIVER, sizeof(guid));
    return guid;
}

void USBDevice::fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject)
{
    PUNICODE_STRING name = WdfFileObjectGetFileName(fileObject);
    // Only opens of the device itself are accepted; any name after the device path is refused.
    if (name != nullptr && name->Length != 0)
    {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    // m_bReady is passed by reference so add reads it under the list lock, not here.
    WdfRequestComplete(request, m_openHandles.add(fileObject, m_bReady));
}

void USBDevice::fileCleanup(WDFFILEOBJECT fileObject)
{
    // The child client registration of this file object goes first, then the handle and its queued
    // events leave the list.
    removeClient(fileObject);
    m_openHandles.remove(fileObject);
}

void USBDevice::fileClose(WDFFILEOBJECT fileObject)
{
    // The handle's context goes with the file object; nothing is left to do here.
    (void)getFileContext(fileObject);
}

NTSTATUS USBDevice::selfManagedIoSuspend()
{
    // Cleared first so no new message request is queued while the queue is purged.
    m_bReady = 0;
    // Waiting message requests complete as cancelled.
    WdfIoQueuePurgeSynchronously(m_hRequestsQueue);
    m_openHandles.deactivateAll();
    return USBAudioDevice::selfManagedIoSuspend();
}

NTSTATUS USBDevice::selfManagedIoRestart()
{
    // The reverse of suspend: handles accept reads again before the request queue restarts and the
    // base class resumes.
    m_openHandles.activateAll();
    WdfIoQueueStart(m_hRequestsQueue);
    return USBAudioDevice::selfManagedIoRestart();
}

bool USBDevice::processKSClient(AudioBuffer& inBuffer, AudioBuffer& outBuffer, ULONG rate,
                                ULONG frames)
{
    if (m_bReady == 0)
    {
        // While not ready the child client is not called, and true is returned with the buffers
        // left as they are.
        return true;
    }
    return m_audioMidiDeviceClient.processAudio(inBuffer, outBuffer, rate, frames);
}

void USBDevice::sendMIDIFromClient(ULONG port, const UCHAR* data, ULONG length)
{
    sendMIDIFromChild(port, data, length);
}

NTSTATUS USBDevice::activateKSClient(ULONG sampleRate)
{
    return registerKSClient(sampleRate);
}

} // namespace Vemba
