// The client of the kernel driver's control interface: an audio device set up to find the
// driver's interface, with one operation per control code. It keeps the last stream information
// and buffer configuration it read or set. Requests may come from several threads at once (the
// ASIO driver's streaming thread re-reads the caches while the host's thread reads them), so the
// caches are read and written as whole records under a lock of their own.
#pragma once

#include "qx/gp/String.h"
#include "qx/qhl2/AudioDevice.h"

#include <qorx4/ControlRecords.h>
#include <qorx4/SharedBuffer.h>

#include "win/Types.h"

#include <mutex>

namespace AudioClient
{
using QX::GP::u32;

// 44100, 48000, 88200 and 96000 Hz only.
bool isValidSampleRate(u32 rate);

class Device : public QX::QHL2::AudioDevice
{
public:
    // Sets the filter of this product's driver interface; the owner connects.
    Device();

    // Each request returns false (or the transport's error code) when the transport reports an
    // error; "exactly" and "at least" are about the bytes the request returns.
    bool getStreamInfo(tStreamInfo* out);     // exactly 16
    bool updateStreamInfo();                  // exactly 16, then cached
    bool getBufferConfig(tBufferConfig* out); // exactly 12
    bool updateBufferConfig();                // exactly 12, then cached
    bool setSampleRate(u32 rate);
    bool setBufferConfig(const tBufferConfig& config);
    bool getStatus(tDriverStatus* out); // at least 28
    // flags 0 clears every counter (the request then has no input).
    void resetStatistics(u32 flags);
    bool getResetReason(u32* out); // exactly 4
    bool registerClient(HANDLE notificationEvent, HANDLE periodEvent);
    bool unregisterClient();
    bool mapSharedBuffer(tSharedBufferHeader* buffer);
    bool unmapSharedBuffer();
    u32 startLatencyCheck();
    u32 stopLatencyCheck();
    u32 resetLatencyCheck();
    bool readLatencyReport(void* out, u32 size); // at least 40

    // Only while the device is open.
    bool getDriverVersion(QX::GP::String& text);
    bool isSampleRateSupported(u32 rate) const { return isValidSampleRate(rate); }

    // Copies, taken under the cache lock.
    tStreamInfo getCachedStreamInfo() const;
    tBufferConfig getCachedBufferConfig() const;

private:
    // One request with the default time-out and no abort event: the transport's error code.
    u32 request(u32 code, void* in, u32 inSize, void* out, u32 outSize, u32* returned);

    void cacheStreamInfo(const tStreamInfo& info);
    void cacheBufferConfig(const tBufferConfig& config);

    mutable std::mutex m_cacheLock; // guards the two caches
    tStreamInfo m_streamInfo{48000, 192, 0, 0};
    tBufferConfig m_bufferConfig{5, 192, 1};
};
} // namespace AudioClient
