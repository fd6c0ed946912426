/*
 * Computes the latency figures reported in the stream information record from the sample rate and
 * the USB buffer length.
 */
#include "StreamTiming.h"

ULONG converterOffsetMicroseconds(ULONG sampleRate)
{
    switch (sampleRate)
    {
    case 44100:
    case 48000:
        return 867;
    case 88200:
    case 96000:
        return 717;
    case 192000:
        return 650;
    default:
        // Rates outside the table fall back to 125 microseconds.
        return 125;
    }
}

ULONG outputLatencyFrames(ULONG sampleRate, ULONG usbBufferMs)
{
    const ULONGLONG rate = sampleRate;
    // Worked at 48000 Hz with a 4 ms USB buffer: usbPath 288, outRing 96 and converter 41 (from
    // 867 microseconds), 425 frames in all.
    const ULONGLONG usbPath = (rate * (ULONGLONG{usbBufferMs} + 2) * 2 + 500) / 2000;
    const ULONGLONG outRing = (rate * OUT_RING_LEAD_MS + 500) / 1000;
    const ULONGLONG converter = (converterOffsetMicroseconds(sampleRate) * rate + 500) / 1000000;
    return static_cast<ULONG>(usbPath + outRing + converter);
}

tStreamInfo makeStreamInfo(ULONG sampleRate, const tBufferConfig& bufferConfig)
{
    tStreamInfo info{};
    info.sampleRate = sampleRate;
    info.frames = bufferConfig.frames;
    info.inputLatency = 0;
    info.outputLatency = outputLatencyFrames(sampleRate, bufferConfig.usbBufferMs);
    return info;
}
