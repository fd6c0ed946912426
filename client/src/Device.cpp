/*
 * Sends every control code through request(), which reaches the driver only while a device is
 * open. Readers accept only a reply of the size they expect. The update methods read a record and
 * then store it in a cache, and the setters store a cache only after the driver has accepted the
 * request. Both caches are copied in and out whole, each copy under m_cacheLock, so no thread sees
 * half a record.
 */
#include "AudioClient/Device.h"

#include <qorx4/BufferPresets.h>
#include <qorx4/ControlCodes.h>

#include "win/Errors.h"

#include <cstdint>

namespace AudioClient
{
namespace
{
constexpr u32 kSupportedRates[] = {44100, 48000, 88200, 96000};
} // namespace

bool isValidSampleRate(u32 rate)
{
    // A linear search of the four supported rates; 44101 or 0 answer false.
    for (u32 supported : kSupportedRates)
    {
        if (rate == supported)
            return true;
    }
    return false;
}

Device::Device()
{
    setDeviceFilter(QX::QHL2::USBDeviceFilter(
        QX::QHL2::eDeviceType_FX2, QX::QHL2::kAudioInterfaceGuidText, "",
        QX::QHL2::audioDeviceVendorId(), QX::QHL2::audioDeviceProductId()));
}

u32 Device::request(u32 code, void* in, u32 inSize, void* out, u32 outSize, u32* returned)
{
    QX::QHL2::USBDevice* device = getDevice();
    // Without an open device, every request fails with ERROR_INVALID_HANDLE. That code is nonzero,
    // so the bool methods answer false.
    if (!device)
        return ERROR_INVALID_HANDLE;
    return device->deviceIoControl(code, in, inSize, out, outSize, returned, 0, nullptr);
}

bool Device::getStreamInfo(tStreamInfo* out)
{
    u32 returned = 0;
    // A short reply counts as a failure even when the transport reports success.
    return request(IOCTL_AUDIO_GET_STREAM_INFO, nullptr, 0, out, sizeof *out, &returned) == 0 &&
           returned == sizeof *out;
}

bool Device::updateStreamInfo()
{
    tStreamInfo info{};
    // A failed read leaves the cache as it was.
    if (!getStreamInfo(&info))
        return false;
    cacheStreamInfo(info);
    return true;
}

bool Device::getBufferConfig(tBufferConfig* out)
{
    u32 returned = 0;
    return request(IOCTL_AUDIO_GET_BUFFER_CONFIG, nullptr, 0, out, sizeof *out, &returned) == 0 &&
           returned == sizeof *out;
}

bool Device::updateBufferConfig()
{
    tBufferConfig config{};
    if (!getBufferConfig(&config))
        return false;
    cacheBufferConfig(config);
    return true;
}

bool Device::setSampleRate(u32 rate)
{
    // The reply starts as a copy of the cached record, but it is stored only when the driver
    // returns a full record.
    tStreamInfo reply = getCachedStreamInfo();
    u32 returned = 0;
    if (request(IOCTL_AUDIO_SET_SAMPLE_RATE, &rate, sizeof rate, &reply, sizeof reply, &returned) !=
        0)
        return false;
    if (returned == sizeof reply)
    {
        cacheStreamInfo(reply);
        return true;
    }
    // The driver answered without the stream information: read it to learn what it took.
    return updateStreamInfo() && getCachedStreamInfo().sampleRate == rate;
}

bool Device::setBufferConfig(const tBufferConfig& config)
{
    // The cache holds the frame count the preset stands for at the cached rate, but only once
    // the driver has taken the record.
    tBufferConfig normalised = config;
    normalised.applyPreset(config.presetIndex, getCachedStreamInfo().sampleRate,
                           config.usbBufferMs);
    // The caller's record goes out unchanged; the copy exists because request takes a non-const
    // pointer.
    tBufferConfig sent = config;
    if (request(IOCTL_AUDIO_SET_BUFFER_CONFIG, &sent, sizeof sent, nullptr, 0, nullptr) != 0)
        return false;
    // Reached only after the driver has accepted the record, so a refused request leaves the old
    // cache in place.
    cacheBufferConfig(normalised);
    return true;
}

tStreamInfo Device::getCachedStreamInfo() const
{
    // The record is copied while the lock is held, so the caller can use it without the lock.
    std::lock_guard guard(m_cacheLock);
    return m_streamInfo;
}

tBufferConfig Device::getCachedBufferConfig() const
{
    std::lock_guard guard(m_cacheLock);
    return m_bufferConfig;
}

void Device::cacheStreamInfo(const tStreamInfo& info)
{
    std::lock_guard guard(m_cacheLock);
    m_streamInfo = info;
}

void Device::cacheBufferConfig(const tBufferConfig& config)
{
    std::lock_guard guard(m_cacheLock);
    m_bufferConfig = config;
}

bool Device::getStatus(tDriverStatus* out)
{
    u32 returned = 0;
    // Unlike the stream and buffer reads, any reply of at least the record's size passes.
    return request(IOCTL_AUDIO_GET_STATUS, nullptr, 0, out, sizeof *out, &returned) == 0 &&
           returned >= sizeof *out;
}

void Device::resetStatistics(u32 flags)
{
    // The transport's answer is dropped in both branches, so the caller never learns whether the
    // reset took effect.
    if (flags != 0)
        request(IOCTL_AUDIO_RESET_STATISTICS, &flags, sizeof flags, nullptr, 0, nullptr);
    else
        request(IOCTL_AUDIO_RESET_STATISTICS, nullptr, 0, nullptr, 0, nullptr);
}

bool Device::getResetReason(u32* out)
{
    u32 returned = 0;
    return request(IOCTL_AUDIO_GET_RESET_REASON, nullptr, 0, out, sizeof *out, &returned) == 0 &&
           returned == sizeof *out;
}

bool Device::registerClient(HANDLE notificationEvent, HANDLE periodEvent)
{
    // The two event handles travel as pointer-sized integers in the record.
    tClientEvents events{reinterpret_cast<std::uintptr_t>(notificationEvent),
                         reinterpret_cast<std::uintptr_t>(periodEvent)};
    return request(IOCTL_AUDIO_REGISTER_CLIENT, &events, sizeof events, nullptr, 0, nullptr) == 0;
}

bool Device::unregisterClient()
{
    return request(IOCTL_AUDIO_UNREGISTER_CLIENT, nullptr, 0, nullptr, 0, nullptr) == 0;
}

bool Device::mapSharedBuffer(tSharedBufferHeader* buffer)
{
    // The record carries the size from the buffer's header and the buffer's own address as an
    // integer; buffer must not be null, since its size field is read here.
    tBufferMapping mapping{buffer->size, reinterpret_cast<std::uintptr_t>(buffer)};
    return request(IOCTL_AUDIO_MAP_BUFFER, &mapping, sizeof mapping, nullptr, 0, nullptr) == 0;
}

bool Device::unmapSharedBuffer()
{
    return request(IOCTL_AUDIO_UNMAP_BUFFER, nullptr, 0, nullptr, 0, nullptr) == 0;
}

u32 Device::startLatencyCheck()
{
    // The latency calls return the transport's error code unchanged, where 0 means success.
    return request(IOCTL_DPC_LATENCY_START, nullptr, 0, nullptr, 0, nullptr);
}

u32 Device::stopLatencyCheck()
{
    return request(IOCTL_DPC_LATENCY_STOP, nullptr, 0, nullptr, 0, nullptr);
}

u32 Device::resetLatencyCheck()
{
    return request(IOCTL_DPC_LATENCY_RESET, nullptr, 0, nullptr, 0, nullptr);
}

bool Device::readLatencyReport(void* out, u32 size)
{
    u32 returned = 0;
    // The caller chooses how much room to give, but the reply must still reach
    // LATENCY_REPORT_MIN_SIZE bytes, whatever size is.
    return request(IOCTL_DPC_LATENCY_READ, nullptr, 0, out, size, &returned) == 0 &&
           returned >= LATENCY_REPORT_MIN_SIZE;
}

bool Device::getDriverVersion(QX::GP::String& text)
{
    QX::QHL2::USBDevice* device = getDevice();
    // Answers false when no device is open, without asking for the version.
    return device && device->getDriverVersionString(text);
}
} // namespace AudioClient
