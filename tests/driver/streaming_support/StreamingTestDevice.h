// The streaming engine on the simulated bus, with the small part of the device's protocol layer
// it needs: binding the interface (alternate setting 1 and its pipes) and the streaming start
// and stop commands. It exposes the control interface, so a test reaches it through the port as
// a user process would.
#pragma once

#include "USBAudioDevice.h"

#include <km/wdf/Usb.h>

#include <functional>

namespace streaming
{

class StreamingTestDevice : public USBAudioDevice
{
public:
    StreamingTestDevice();

    NTSTATUS prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS releaseHardware(WDFCMRESLIST resourcesTranslated) override;
    GUID getDeviceInterfaceGUID() override;
    void fileCleanup(WDFFILEOBJECT fileObject) override;
    NTSTATUS startAudioStreamingOnDevice(const tStreamFormat& format) override;
    NTSTATUS stopAudioStreamingOnDevice() override;
    void onContinuousReaderData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t length,
                                ULONGLONG time) override
    {
    }
    bool processKSClient(AudioBuffer& inBuffer, AudioBuffer& outBuffer, ULONG rate,
                         ULONG frames) override;

    // The engine's insides a test may look at.
    ULONG inCompletions() const { return m_nInCompletions; }
    ULONG activeClients() const { return m_clients.activeCount(); }
    const IsocUSBRequestQueue& inQueue() const { return audioIn.m_queue; }
    const IsocUSBRequestQueue& outQueue() const { return audioOut.m_queue; }

    // The kernel-streaming client's audio, when a test plays that client: called with the
    // client-list lock held.
    std::function<void(AudioBuffer& in, AudioBuffer& out, ULONG rate, ULONG frames)> ksAudio;

private:
    // Sends a streaming command and waits for its two-byte reply.
    NTSTATUS sendStreamingCommand(const UCHAR (&command)[6], UCHAR (&reply)[2]);

    WDFUSBINTERFACE m_hInterface = nullptr;
    WDFUSBPIPE m_hControlIn = nullptr;
    WDFUSBPIPE m_hControlOut = nullptr;
};

// The device object the last add created.
StreamingTestDevice* lastDevice();

NTSTATUS StreamingDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

} // namespace streaming
