#pragma once
// The device's side of its message protocol on the bulk pipes: every bulk out transfer is one
// message and every message the device sends is one bulk in transfer; a message is an id byte and
// a payload.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace QX::SIM::Protocol
{

constexpr uint8_t kReadFeatures = 1; // reply: the 15 feature bytes, id 1 first
constexpr uint8_t kEventFirst = 2;   // 2, 3 and 4 are device events
constexpr uint8_t kEventLast = 4;
constexpr uint8_t kMidiInput = 6;  // port, length, data
constexpr uint8_t kMidiOutput = 7; // port, length (at most 61), data
constexpr uint8_t kStreaming = 9;  // streaming start or stop; reply {9, 1} on success

constexpr size_t kFeaturesLength = 15;
constexpr size_t kFeatureMidiOutputPorts = 12;
constexpr size_t kFeatureMidiInputPorts = 13;
constexpr uint32_t kMaxMidiBytes = 61;

constexpr uint8_t kStopRateCode = 255;
constexpr uint8_t kFormatCode = 2; // the only streaming format this device speaks
constexpr uint32_t kBytesPerSample = 4;
constexpr uint32_t kMaxPacketSize = 512;

struct tRate
{
    uint32_t rate;
    uint8_t code;
    uint32_t framesPerPacket; // the most frames one microframe's packet may carry
};

constexpr std::array<tRate, 5> kRates = {{
    {44100, 0, 7},
    {48000, 1, 7},
    {88200, 4, 13},
    {96000, 2, 14},
    {192000, 3, 27},
}};

const tRate* rateForCode(uint8_t code);
const tRate* rateForHz(uint32_t rate);
// Packet size the streaming command must name for a rate and channel count.
uint16_t packetSizeFor(const tRate& rate, uint32_t channels);

// {9, rate code, format, packet size low, packet size high, 1}; the stop command has rate code 255.
struct tStreamingCommand
{
    uint8_t rateCode = 0;
    uint8_t format = 0;
    uint16_t packetSize = 0;
    uint8_t last = 0;

    bool isStop() const { return rateCode == kStopRateCode; }
};

// Nothing unless the message is a six-byte streaming command.
std::optional<tStreamingCommand> parseStreamingCommand(std::span<const uint8_t> message);

} // namespace QX::SIM::Protocol
