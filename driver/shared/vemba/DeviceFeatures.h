// The device's features: its reply to message 1.
#pragma once

#include <km/Nt.h>

namespace Vemba
{

struct tDeviceFeatures
{
    static constexpr ULONG LENGTH = 15;
    static constexpr ULONG MIDI_OUTPUT_PORTS = 12;
    static constexpr ULONG MIDI_INPUT_PORTS = 13;

    // Byte 0 is the reply id (1); a shorter reply leaves the rest zero.
    UCHAR bytes[LENGTH];

    UCHAR midiOutputPorts() const { return bytes[MIDI_OUTPUT_PORTS]; }
    UCHAR midiInputPorts() const { return bytes[MIDI_INPUT_PORTS]; }
};
static_assert(sizeof(tDeviceFeatures) == tDeviceFeatures::LENGTH);

} // namespace Vemba
