// What the driver offers the separate kernel-streaming audio driver that binds to its child
// device, and what that driver offers back. The other driver obtains the interface record by a
// query for GUID_AUDIO_MIDI_DEVICE_CLIENT_INTERFACE on the child, registers its callback object
// through the record's client, and from then on receives the device's MIDI input and, once per
// output step while it is the engine's kernel-streaming client, its audio rings.
//
// Both objects are called through their virtual tables, so the order of their operations is
// part of the contract.
#pragma once

#include <km/Nt.h>
#include <km/nt/PnpInterface.h>

#include <qorx4/AudioBuffer.h>

#include <cstddef>

namespace Vemba
{

// {9EE9FBA3-BBF4-4E45-89D6-8B6905FED259}
inline constexpr GUID GUID_AUDIO_MIDI_DEVICE_CLIENT_INTERFACE = {
    0x9EE9FBA3, 0xBBF4, 0x4E45, {0x89, 0xD6, 0x8B, 0x69, 0x05, 0xFE, 0xD2, 0x59}};
inline constexpr USHORT AUDIO_MIDI_DEVICE_CLIENT_INTERFACE_VERSION = 0x0202;

// The other driver's callback object.
class AudioMidiDevice
{
public:
    // A MIDI message from the device: at DISPATCH_LEVEL, under the client's second lock.
    virtual void midiInput(UCHAR port, const UCHAR* data, ULONG length) = 0; // 0
    // One output step: inBuffer holds the device's decoded input for the client, outBuffer must
    // receive at least frames frames of its output before the call returns. At DISPATCH_LEVEL,
    // under the client's first lock and the engine's client-list lock: must not block.
    virtual bool processAudio(AudioBuffer& inBuffer, AudioBuffer& outBuffer, ULONG sampleRate,
                              ULONG frames) = 0; // 1

protected:
    ~AudioMidiDevice() = default;
};

// The driver's side, reached through the interface record.
class AudioMidiDeviceClient
{
public:
    // callback becomes the registered callback object, replacing any earlier one.
    virtual NTSTATUS registerAudioMidiDevice(AudioMidiDevice* callback) = 0; // 0
    virtual NTSTATUS unregisterAudioMidiDevice() = 0;                        // 1
    // Sends length bytes to the device's MIDI output port; written := length.
    virtual NTSTATUS sendMIDI(ULONG port, const UCHAR* data, ULONG length, ULONG reserved,
                              ULONG* written) = 0; // 2
    // A rate registers (or reactivates) the kernel-streaming client at that rate; 0 removes it.
    virtual NTSTATUS setKSClientActive(ULONG sampleRate) = 0; // 3
    // Answers 0xFFFFFFFF.
    virtual ULONG unsupportedQuery() = 0; // 4

protected:
    ~AudioMidiDeviceClient() = default;
};

inline constexpr ULONG UNSUPPORTED_QUERY_ANSWER = 0xFFFFFFFF;

// The query interface record: the standard head, then the client (null after disconnection).
struct tAudioMidiDeviceClientInterface
{
    INTERFACE header;
    AudioMidiDeviceClient* client;
};
static_assert(sizeof(tAudioMidiDeviceClientInterface) == 40);
static_assert(offsetof(tAudioMidiDeviceClientInterface, header) == 0);
static_assert(offsetof(INTERFACE, Size) == 0);
static_assert(offsetof(INTERFACE, Version) == 2);
static_assert(offsetof(INTERFACE, Context) == 8);
static_assert(offsetof(INTERFACE, InterfaceReference) == 16);
static_assert(offsetof(INTERFACE, InterfaceDereference) == 24);
static_assert(offsetof(tAudioMidiDeviceClientInterface, client) == 32);

// The child device's identifiers and text.
inline constexpr const WCHAR* CHILD_ENUMERATOR = u"QXUSB_ENUM";
inline constexpr const WCHAR* CHILD_HARDWARE_ID = u"QORX4_AUDIO";
inline constexpr const WCHAR* CHILD_DESCRIPTION = u"Kelvane Audio 2 WDM Audio";
inline constexpr const WCHAR* CHILD_LOCATION = u"Kelvane Audio 2";

} // namespace Vemba
