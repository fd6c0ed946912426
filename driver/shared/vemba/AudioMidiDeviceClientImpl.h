// The driver's AudioMidiDeviceClient, embedded in the protocol device: the child device, the
// interface record handed to the other driver, the callback object that driver registered,
// and the two locks that guard that object. Lock 1 guards it against the audio call, lock 2
// against MIDI input; registration and unregistration take both, lock 1 first.
//
// Once disconnected (hardware released), the client is cut off for good from the driver
// that held it: the record's client is cleared, the child is reported removed (whether or not
// a callback object was registered) and every later call through the client is ignored, until
// the next connection.
#pragma once

#include "vemba/AudioMidiDeviceClient.h"

#include <km/Wdf.h>

class Device;

namespace Vemba
{

// What the protocol device does for the client.
class AudioMidiDeviceClientOwner
{
public:
    // MIDI from the other driver, to the device's MIDI output.
    virtual void sendMIDIFromClient(ULONG port, const UCHAR* data, ULONG length) = 0;
    // Registers (rate non-zero) or removes (0) the engine's kernel-streaming client.
    virtual NTSTATUS activateKSClient(ULONG sampleRate) = 0;

protected:
    ~AudioMidiDeviceClientOwner() = default;
};

class AudioMidiDeviceClientImpl final : public AudioMidiDeviceClient
{
public:
    explicit AudioMidiDeviceClientImpl(AudioMidiDeviceClientOwner& owner) : m_owner(owner) {}

    // Creates lock 1 and lock 2, parented to the device.
    NTSTATUS init(WDFDEVICE device);
    // Creates the child device (instance id: the device's serial number) and offers the
    // interface record on it (PASSIVE_LEVEL).
    NTSTATUS connectToAudioMIDIDevice(Device& device, PCWSTR serialNumber);
    // Forgets the callback object, clears the record's client and reports the child removed.
    void disconnectFromAudioMIDIDevice();

    // The registered callback object's audio call under lock 1; true when none is registered.
    bool processAudio(AudioBuffer& inBuffer, AudioBuffer& outBuffer, ULONG sampleRate,
                      ULONG frames);
    // The registered callback object's MIDI input under lock 2; false when none is registered.
    bool deliverMIDIInput(UCHAR port, const UCHAR* data, ULONG length);
    bool hasAudioMidiDevice();

    WDFDEVICE childDevice() const { return m_hChildDevice; }
    const tAudioMidiDeviceClientInterface& interfaceRecord() const { return m_interface; }

    NTSTATUS registerAudioMidiDevice(AudioMidiDevice* callback) override;
    NTSTATUS unregisterAudioMidiDevice() override;
    NTSTATUS sendMIDI(ULONG port, const UCHAR* data, ULONG length, ULONG reserved,
                      ULONG* written) override;
    NTSTATUS setKSClientActive(ULONG sampleRate) override;
    ULONG unsupportedQuery() override;

private:
    // Whether calls through the client are taken now (read under either lock).
    bool connected();

    AudioMidiDeviceClientOwner& m_owner;
    WDFDEVICE m_hChildDevice = nullptr;
    tAudioMidiDeviceClientInterface m_interface{};
    AudioMidiDevice* m_pAudioMidiDevice = nullptr;
    WDFSPINLOCK m_hLock1 = nullptr;
    WDFSPINLOCK m_hLock2 = nullptr;
    bool m_bConnected = false;
};

} // namespace Vemba
