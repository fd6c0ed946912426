// Frame counts the streaming engine derives from its sample rate and buffer configuration.
#pragma once

#include <km/Nt.h>

#include <qorx4/ControlRecords.h>

// Frames of the given milliseconds at a rate, rounded to the nearest frame.
constexpr ULONG framesOfMilliseconds(ULONG sampleRate, ULONG milliseconds)
{
    return static_cast<ULONG>((ULONGLONG{sampleRate} * milliseconds + 500) / 1000);
}

// Time from the start of the period a sample is written in to its arrival at the device's
// converters, in microseconds beyond the USB path, by rate.
ULONG converterOffsetMicroseconds(ULONG sampleRate);

// The output latency the engine reports, in frames: an out request starts the USB buffer length
// plus two USB frames after the in request that paces it, so a sample waits that many
// milliseconds (rounded to the nearest frame) plus the converter offset.
ULONG outputLatencyFrames(ULONG sampleRate, ULONG usbBufferMs);

// The stream information record for a rate and configuration (input latency is always 0).
tStreamInfo makeStreamInfo(ULONG sampleRate, const tBufferConfig& bufferConfig);
