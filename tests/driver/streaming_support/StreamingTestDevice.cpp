/*
 * Builds the test driver whose device-add creates a StreamingTestDevice and remembers it for
 * lastDevice. The device starts with the default allowed-command mask and a fixed stream format.
 * Its kernel-streaming client hook replaces the base class's client processing whenever a test
 * sets ksAudio. StreamingDriverEntry installs the pool allocation services before handing the
 * driver object to the common test driver entry.
 */
#include "StreamingTestDevice.h"

#include "TestDriverEntry.h"

#include "Driver.h"
#include "PoolObject.h"
#include "vemba/MessageIds.h"

#include <qorx4/CommonServices.h>
#include <qorx4/ControlCodes.h>
#include <qorx4/USBAudioFormat.h>

#include <cstring>

namespace streaming
{

namespace
{

// Overwritten by every createDevice, so it holds only the most recent device; nothing in this file
// clears it.
StreamingTestDevice* g_lastDevice = nullptr;

class StreamingTestDriver : public Driver
{
public:
    Device* createDevice() override
    {
        auto* device = new StreamingTestDevice();
        g_lastDevice = device;
        return device;
    }
};

} // namespace

StreamingTestDevice* lastDevice()
{
    return g_lastDevice;
}

NTSTATUS StreamingDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    // Installed before the driver is entered, so the allocation and free routines are in place for
    // everything the entry then does.
    setCommonServices({allocateDriverPool, freeDriverPool, nullptr});
    return qxtest::enterTestDriver<StreamingTestDriver>(driverObject, registryPath);
}

StreamingTestDevice::StreamingTestDevice()
{
    setAllowedCommandMask(Vemba::DEFAULT_ALLOWED_COMMAND_MASK);
    setStreamFormat({44100, USBAudioFormat::FORMAT_VEMBA2, 0, 4});
}

bool StreamingTestDevice::processKSClient(AudioBuffer& inBuffer, AudioBuffer& outBuffer, ULONG rate,
                                          ULONG frames)
{
    // With no hook set, the base class processes the client and its result is returned. With a
    // hook, the hook fills the buffers and the call reports true.
    if (!ksAudio)
    {
        return Vemba::USBDevice::processKSClient(inBuffer, outBuffer, rate, frames);
    }
    ksAudio(inBuffer, outBuffer, rate, frames);
    return true;
}

} // namespace streaming
