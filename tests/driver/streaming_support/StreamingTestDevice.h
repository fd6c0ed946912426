// The driver's device object (the protocol device over the streaming engine) on the simulated
// bus, with a look at the engine's insides and a hook that plays the kernel-streaming client's
// audio. It exposes the control interface, so a test reaches it through the port as a user
// process would.
#pragma once

#include "vemba/USBDevice.h"

#include <km/wdf/Usb.h>

#include <functional>

namespace streaming
{

class StreamingTestDevice : public Vemba::USBDevice
{
public:
    StreamingTestDevice();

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
};

// The device object the last add created.
StreamingTestDevice* lastDevice();

NTSTATUS StreamingDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

} // namespace streaming
