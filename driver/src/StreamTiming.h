// Frame counts the streaming engine derives from its sample rate and buffer configuration.
#pragma once

#include <km/Nt.h>

#include <qorx4/ControlRecords.h>

// Frames of the given milliseconds at a rate, rounded to the nearest frame.
constexpr ULONG framesOfMilliseconds(ULONG sampleRate, ULONG milliseconds)
{
    return static_cast<ULONG>((ULONGLONG{sampleRate} * milliseconds + 500) / 1000);
}

// Silence a client's out ring starts with, so that the first out request after a period hand-off
// never finds the ring short.
constexpr ULONG OUT_RING_LEAD_MS = 2;

// Time a sample takes from its arrival at the device to its converters, by rate.
ULONG converterOffsetMicroseconds(ULONG sampleRate);

// The output latency the engine reports, in frames beyond the period itself: the longest a sample
// takes from the hand-over of its period to the device's converters. An out request starts the
// USB buffer length plus two USB frames after the start of the in request whose completion hands
// the period over; the period's first sample waits behind the out ring's initial silence; then
// the converter offset. Each part is rounded to the nearest frame.
ULONG outputLatencyFrames(ULONG sampleRate, ULONG usbBufferMs);

// The stream information record for a rate and configuration (input latency is always 0).
tStreamInfo makeStreamInfo(ULONG sampleRate, const tBufferConfig& bufferConfig);
