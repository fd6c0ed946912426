// The device's protocol messages: one id byte, then the payload. Which ids the device sends as
// events and as replies, which ones the driver sends, and which ones a user-mode program may
// send through the control interface.
#pragma once

#include <km/Nt.h>

namespace Vemba
{

enum class eMessageClass
{
    Event,   // delivered to every open handle (and MIDI input to the child driver)
    Reply,   // to the internal command or the request that waits for the same id
    Ignored, // dropped
};

inline constexpr UCHAR MESSAGE_READ_FEATURES = 1;
inline constexpr UCHAR MESSAGE_MIDI_INPUT = 6;
inline constexpr UCHAR MESSAGE_MIDI_OUTPUT = 7;
inline constexpr UCHAR MESSAGE_STREAMING = 9;
// Ids that go to a dedicated pipe, without their id byte, when the device has one.
inline constexpr UCHAR MESSAGE_DEDICATED_A = 12;
inline constexpr UCHAR MESSAGE_DEDICATED_B = 8;

// Class of a message the device sent, by its first byte.
constexpr eMessageClass classifyMessage(UCHAR id)
{
    if ((id >= 2 && id <= 4) || id == MESSAGE_MIDI_INPUT)
    {
        return eMessageClass::Event;
    }
    if (id == 19 || id >= 21)
    {
        return eMessageClass::Ignored;
    }
    return eMessageClass::Reply;
}

// Ids that a user-mode message waits for a reply to.
constexpr bool messageExpectsReply(UCHAR id)
{
    return id == 0 || id == 1 || id == 9 || id == 13 || id == 16 || id == 18 || id == 20;
}

// Ids that may never be sent through the control interface.
constexpr bool messageRefusedFromUser(UCHAR id)
{
    return (id >= 2 && id <= 4) || id == 6 || id == 7 || id == 10 || id >= 21;
}

// Bit n allows message id n at the control interface; the driver allows ids 0 and 1.
inline constexpr ULONG DEFAULT_ALLOWED_COMMAND_MASK = 0x3;

constexpr bool messageAllowedByMask(UCHAR id, ULONG mask)
{
    return id < 32 && (mask & (1u << id)) != 0;
}

} // namespace Vemba
