#include "StreamingTestDevice.h"

#include "Driver.h"
#include "PoolObject.h"

#include <qorx4/CommonServices.h>
#include <qorx4/ControlCodes.h>
#include <qorx4/USBAudioFormat.h>

#include <cstring>

namespace streaming
{

namespace
{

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

struct tRateCode
{
    ULONG rate;
    UCHAR code;
    ULONG allowance; // frames per packet
};
constexpr tRateCode RATE_CODES[] = {
    {44100, 0, 7}, {48000, 1, 7}, {88200, 4, 13}, {96000, 2, 14}, {192000, 3, 27}};

} // namespace

StreamingTestDevice* lastDevice()
{
    return g_lastDevice;
}

NTSTATUS StreamingDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    setCommonServices({allocateDriverPool, freeDriverPool, nullptr});
    auto* driver = new StreamingTestDriver();
    if (driver == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = driver->entry(driverObject, registryPath);
    if (!NT_SUCCESS(status))
    {
        delete driver;
    }
    return status;
}

StreamingTestDevice::StreamingTestDevice()
{
    setStreamFormat({44100, USBAudioFormat::FORMAT_VEMBA2, 0, 4});
}

GUID StreamingTestDevice::getDeviceInterfaceGUID()
{
    GUID guid;
    std::memcpy(&guid, &GUID_DEVINTERFACE_AUDIO_DRIVER, sizeof(guid));
    return guid;
}

void StreamingTestDevice::fileCleanup(WDFFILEOBJECT fileObject)
{
    removeClient(fileObject);
}

NTSTATUS StreamingTestDevice::prepareHardware(WDFCMRESLIST resourcesRaw,
                                              WDFCMRESLIST resourcesTranslated)
{
    NTSTATUS status = USBAudioDevice::prepareHardware(resourcesRaw, resourcesTranslated);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS config;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&config);
    status = WdfUsbTargetDeviceSelectConfig(m_hUsbDevice, WDF_NO_OBJECT_ATTRIBUTES, &config);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    m_hInterface = config.Types.SingleInterface.ConfiguredUsbInterface;
    status = selectAlternateSetting(m_hInterface, 1);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    m_hControlIn = findPipe(m_hInterface, 0x81, ePipeTypeBulk);
    m_hControlOut = findPipe(m_hInterface, 0x01, ePipeTypeBulk);
    if (m_hControlIn == nullptr || m_hControlOut == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (!initUSBAudioStreaming(findPipe(m_hInterface, 0x82, ePipeTypeIsochronous),
                               findPipe(m_hInterface, 0x06, ePipeTypeIsochronous), nullptr))
    {
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    return STATUS_SUCCESS;
}

NTSTATUS StreamingTestDevice::releaseHardware(WDFCMRESLIST resourcesTranslated)
{
    releaseUSBAudioStreaming();
    m_hControlIn = nullptr;
    m_hControlOut = nullptr;
    m_hInterface = nullptr;
    return USBAudioDevice::releaseHardware(resourcesTranslated);
}

NTSTATUS StreamingTestDevice::sendStreamingCommand(const UCHAR (&command)[6], UCHAR (&reply)[2])
{
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, -10000000);
    WDF_MEMORY_DESCRIPTOR out;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&out, const_cast<UCHAR*>(command), sizeof(command));
    ULONG written = 0;
    NTSTATUS status =
        WdfUsbTargetPipeWriteSynchronously(m_hControlOut, nullptr, &options, &out, &written);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // Replies other than the streaming command's are not this layer's business: skip them.
    UCHAR message[64];
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        WDF_MEMORY_DESCRIPTOR in;
        WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&in, message, sizeof(message));
        ULONG read = 0;
        status = WdfUsbTargetPipeReadSynchronously(m_hControlIn, nullptr, &options, &in, &read);
        if (!NT_SUCCESS(status))
        {
            return status;
        }
        if (read >= 2 && message[0] == command[0])
        {
            reply[0] = message[0];
            reply[1] = message[1];
            return STATUS_SUCCESS;
        }
    }
    return STATUS_IO_TIMEOUT;
}

NTSTATUS StreamingTestDevice::startAudioStreamingOnDevice(const tStreamFormat& format)
{
    const tRateCode* rate = nullptr;
    for (const tRateCode& entry : RATE_CODES)
    {
        if (entry.rate == format.sampleRate)
        {
            rate = &entry;
        }
    }
    if (rate == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    ULONG packetSize =
        USBAudioFormat::bytesPerSample(format.format) * format.outputs * rate->allowance;
    if (packetSize > 512)
    {
        packetSize = 512;
    }
    const UCHAR command[6] = {
        9, rate->code, 2, static_cast<UCHAR>(packetSize), static_cast<UCHAR>(packetSize >> 8), 1};
    UCHAR reply[2] = {};
    NTSTATUS status = sendStreamingCommand(command, reply);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    return reply[1] == 1 ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS StreamingTestDevice::stopAudioStreamingOnDevice()
{
    const UCHAR command[6] = {9, 255, 0, 0, 0, 1};
    UCHAR reply[2] = {};
    return sendStreamingCommand(command, reply);
}

bool StreamingTestDevice::processKSClient(AudioBuffer& inBuffer, AudioBuffer& outBuffer, ULONG rate,
                                          ULONG frames)
{
    if (ksAudio)
    {
        ksAudio(inBuffer, outBuffer, rate, frames);
    }
    return true;
}

} // namespace streaming
