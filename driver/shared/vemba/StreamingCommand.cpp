/*
 * Builds and checks the device's streaming command. A table maps each supported sample rate to the
 * device's rate code and to the frames one packet must hold. The start command carries that code
 * and a packet size derived from bytes per sample, output count and frames per packet. The stop
 * command carries a fixed stop code, and a reply counts as done by its first two bytes alone.
 */
#include "vemba/StreamingCommand.h"

#include "vemba/MessageIds.h"

namespace Vemba
{

namespace
{

// Searched in order by findStreamingRate; a rate not listed here makes buildStartStreamingCommand
// return false and leaves the command untouched.
constexpr tStreamingRate STREAMING_RATES[] = {
    {44100, 0, 7}, {48000, 1, 7}, {88200, 4, 13}, {96000, 2, 14}, {192000, 3, 27},
};

constexpr UCHAR STREAMING_FORMAT_FIELD = 2;
constexpr UCHAR STREAMING_LAST_FIELD = 1;
constexpr UCHAR STOP_RATE_CODE = 255;

} // namespace

const tStreamingRate* findStreamingRate(ULONG rate)
{
    for (const tStreamingRate& entry : STREAMING_RATES)
    {
        if (entry.rate == rate)
        {
            return &entry;
        }
    }
    return nullptr;
}

ULONG streamingBytesPerSample(ULONG formatCode)
{
    // Only formats 0 and 0x82 take 3 bytes; every other code, known or not, takes 4.
    return formatCode == 0 || formatCode == 0x82 ? 3 : 4;
}

bool buildStartStreamingCommand(ULONG rate, ULONG formatCode, ULONG outputs,
                                UCHAR (&command)[STREAMING_COMMAND_LENGTH])
{
    const tStreamingRate* entry = findStreamingRate(rate);
    if (entry == nullptr)
    {
        return false;
    }
    // Multiplied in 64 bits so a large output count cannot wrap before the clamp. At 48000 Hz,
    // format 0, 8 outputs: 3 x 8 x 7 = 168, so bytes 3 and 4 are 168 and 0. At 192000 Hz, 4-byte
    // format, 8 outputs: 4 x 8 x 27 = 864, clamped to 512, giving 0 and 2.
    ULONGLONG packetSize = static_cast<ULONGLONG>(streamingBytesPerSample(formatCode)) * outputs *
                           entry->framesPerPacket;
    if (packetSize > MAX_STREAMING_PACKET_SIZE)
    {
        packetSize = MAX_STREAMING_PACKET_SIZE;
    }
    command[0] = MESSAGE_STREAMING;
    command[1] = entry->code;
    command[2] = STREAMING_FORMAT_FIELD;
    command[3] = static_cast<UCHAR>(packetSize & 0xFF);
    command[4] = static_cast<UCHAR>(packetSize >> 8);
    command[5] = STREAMING_LAST_FIELD;
    return true;
}

void buildStopStreamingCommand(UCHAR (&command)[STREAMING_COMMAND_LENGTH])
{
    command[0] = MESSAGE_STREAMING;
    command[1] = STOP_RATE_CODE;
    command[2] = 0;
    command[3] = 0;
    command[4] = 0;
    command[5] = STREAMING_LAST_FIELD;
}

bool isStreamingCommandDone(const UCHAR (&reply)[STREAMING_REPLY_LENGTH])
{
    return reply[0] == MESSAGE_STREAMING && reply[1] == 1;
}

} // namespace Vemba
