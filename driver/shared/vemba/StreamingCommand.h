// The device's streaming command (message 9): start at a rate with a packet size, or stop.
#pragma once

#include <km/Nt.h>

namespace Vemba
{

inline constexpr ULONG STREAMING_COMMAND_LENGTH = 6;
inline constexpr ULONG STREAMING_REPLY_LENGTH = 2;
inline constexpr ULONG MAX_STREAMING_PACKET_SIZE = 512;

struct tStreamingRate
{
    ULONG rate;            // Hz
    UCHAR code;            // the device's code for it
    ULONG framesPerPacket; // frames one packet must have room for
};

// The rate's entry, or null for a rate the device does not stream at.
const tStreamingRate* findStreamingRate(ULONG rate);

// Bytes one sample takes on the wire in a sample format.
ULONG streamingBytesPerSample(ULONG formatCode);

// {9, rate code, 2, packet size low, packet size high, 1}, with the packet size
// min(bytes per sample x outputs x frames per packet, 512). False for a rate outside the table.
bool buildStartStreamingCommand(ULONG rate, ULONG formatCode, ULONG outputs,
                                UCHAR (&command)[STREAMING_COMMAND_LENGTH]);

// {9, 255, 0, 0, 0, 1}.
void buildStopStreamingCommand(UCHAR (&command)[STREAMING_COMMAND_LENGTH]);

// Whether the device answered the command as done: {9, 1}.
bool isStreamingCommandDone(const UCHAR (&reply)[STREAMING_REPLY_LENGTH]);

} // namespace Vemba
