// The protocol device: the most derived class of the device object, the one that knows the
// device's own message protocol. It binds the USB interface (alternate setting 1 and its four
// pipes), runs the messages over the two bulk pipes (commands and replies, unsolicited events,
// MIDI), lets one internal command at a time wait for its reply, delivers device events to the
// open handles and to the child driver, supplies the engine's device start and stop commands,
// reads the device features, offers a firmware-upload hook and answers the protocol device's
// control codes.
//
// Locks: the open-handle list lock is held while events are delivered to the handles; the
// child client's locks guard its callback object (lock 1 for the audio call, which runs inside
// the engine's client-list lock, lock 2 for MIDI input); the internal command slot has its own
// spin lock, and its commands are serialised at passive level.
#pragma once

#include "USBAudioDevice.h"
#include "vemba/AudioMidiDeviceClientImpl.h"
#include "vemba/DeviceFeatures.h"
#include "vemba/InternalCommand.h"
#include "vemba/OpenHandleList.h"
#include "vemba/USBEventData.h"

#include <km/wdf/Usb.h>

namespace Vemba
{

enum class eMessageClass;

// A firmware image for the device's RAM loader: the device it is for, its version, and the
// image bytes (records from offset 8 to 13 bytes before the end).
struct tFirmwareImage
{
    USHORT vendorId;
    USHORT productId;
    USHORT version; // compared with bcdDevice
    const UCHAR* data;
    ULONG length;
};

class USBDevice : public USBAudioDevice,
                  private ControlMessageSender,
                  private AudioMidiDeviceClientOwner
{
public:
    // Asynchronous MIDI writes under way from which on a write is made synchronously.
    static constexpr LONG MAX_PENDING_MIDI_WRITES = 50;
    static constexpr ULONG MAX_MIDI_CHUNK = 61;

    explicit USBDevice(UCHAR midiPortOffset = 0);
    ~USBDevice() override;

    NTSTATUS init(PWDFDEVICE_INIT deviceInit) override; // 1
    NTSTATUS prepareHardware(WDFCMRESLIST resourcesRaw,
                             WDFCMRESLIST resourcesTranslated) override;        // 2
    NTSTATUS releaseHardware(WDFCMRESLIST resourcesTranslated) override;        // 3
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;      // 4
    NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) override;         // 5
    void setupRequestAttributes(WDF_OBJECT_ATTRIBUTES& attributes) override;    // 6
    void setupFileObjectAttributes(WDF_OBJECT_ATTRIBUTES& attributes) override; // 7
    void ioDeviceControl(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength,
                         ULONG ioControlCode) override;                     // 8
    GUID getDeviceInterfaceGUID() override;                                 // 10
    void fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject) override; // 11
    void fileCleanup(WDFFILEOBJECT fileObject) override;                    // 12
    void fileClose(WDFFILEOBJECT fileObject) override;                      // 13
    NTSTATUS selfManagedIoSuspend() override;                               // 15
    NTSTATUS selfManagedIoRestart() override;                               // 16
    void onContinuousReaderData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t length,
                                ULONGLONG time) override;                       // 19
    NTSTATUS startAudioStreamingOnDevice(const tStreamFormat& format) override; // 20
    NTSTATUS stopAudioStreamingOnDevice() override;                             // 21
    bool processKSClient(AudioBuffer& inBuffer, AudioBuffer& outBuffer, ULONG rate,
                         ULONG frames) override; // 22
    // The image to load into the device's RAM at every D0 entry; this device has none.
    virtual const tFirmwareImage* getFirmwareImage();               // 23
    virtual NTSTATUS readDeviceFeatures(tDeviceFeatures& features); // 24

    // Protocol operations.
    NTSTATUS sendControlMessage(const UCHAR* message, ULONG length) override;
    NTSTATUS sendInternalCommand(const UCHAR* command, ULONG length, UCHAR* reply,
                                 ULONG replyLength);
    NTSTATUS sendMIDIMessage(const UCHAR* message, ULONG length);
    // Takes the first waiting message request for id (of fileObject when given) out of the
    // request queue; null when none waits.
    WDFREQUEST completePendingRequest(UCHAR id, WDFFILEOBJECT fileObject);
    void dispatchEvent(eMessageClass messageClass, const USBEventData& event);
    NTSTATUS uploadFirmware();
    NTSTATUS writeFirmwareRAM(USHORT address, const UCHAR* data, ULONG length);

    // The MIDI output of the child driver (its sendMIDI): cut into messages of at most 61
    // bytes, sent to the device and shown to the open handles as events 7.
    void sendMIDIFromChild(ULONG port, const UCHAR* data, ULONG length);

    void setAllowedCommandMask(ULONG mask) { m_nAllowedCommandMask = mask; }
    ULONG getAllowedCommandMask() const { return m_nAllowedCommandMask; }
    bool isReady() const { return m_bReady != 0; }
    const tDeviceFeatures& getDeviceFeatures() const { return m_deviceFeatures; }
    AudioMidiDeviceClientImpl& getAudioMidiDeviceClient() { return m_audioMidiDeviceClient; }
    LONG pendingMIDIWrites() const { return m_nPendingMIDIWrites; }

protected:
    void ioctlUSBMessage(WDFREQUEST request, size_t inputBufferLength);
    void ioctlMIDIOut(WDFREQUEST request, size_t inputBufferLength);
    void ioctlMIDIToClient(WDFREQUEST request, size_t inputBufferLength);
    void ioctlGetDeviceInfo(WDFREQUEST request);

private:
    // AudioMidiDeviceClientOwner.
    void sendMIDIFromClient(ULONG port, const UCHAR* data, ULONG length) override;
    NTSTATUS activateKSClient(ULONG sampleRate) override;

    // A message request whose send failed: exactly that request, if it still waits, leaves
    // the request queue; false when something else has already taken it. The caller holds a
    // reference on the request, so its handle cannot name another request meanwhile.
    bool takeBackRequest(WDFREQUEST request, WDFFILEOBJECT fileObject);
    NTSTATUS writeSynchronously(WDFUSBPIPE pipe, const UCHAR* data, ULONG length);
    static VOID onMIDIWriteCompleted(WDFREQUEST request, WDFIOTARGET target,
                                     PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context);

    AudioMidiDeviceClientImpl m_audioMidiDeviceClient;
    volatile UCHAR m_bReady = 0;
    WDFUSBINTERFACE m_hInterface = nullptr;
    WDFUSBPIPE m_hControlIn = nullptr;
    WDFUSBPIPE m_hControlOut = nullptr;
    // Pipes for message ids 12 and 8 on devices that have them; this one has none.
    WDFUSBPIPE m_hMessage12Pipe = nullptr;
    WDFUSBPIPE m_hMessage8Pipe = nullptr;
    WDFQUEUE m_hRequestsQueue = nullptr;
    OpenHandleList m_openHandles;
    UCHAR m_bFirmwareUploaded = 0;
    tDeviceFeatures m_deviceFeatures{};
    UCHAR m_nMIDIPortOffset;
    ULONG m_nAllowedCommandMask = 0;
    InternalCommand m_internalCommand;
    volatile LONG m_nPendingMIDIWrites = 0;
};

} // namespace Vemba
