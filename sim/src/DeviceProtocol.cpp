/*
 * Looks up stream rates in kRates by code or by frequency, sizes audio packets, and parses the
 * streaming command message.
 */
#include "sim/DeviceProtocol.h"

#include <algorithm>

namespace QX::SIM::Protocol
{

const tRate* rateForCode(uint8_t code)
{
    for (const tRate& r : kRates)
    {
        if (r.code == code)
            return &r;
    }
    return nullptr;
}

const tRate* rateForHz(uint32_t rate)
{
    for (const tRate& r : kRates)
    {
        if (r.rate == rate)
            return &r;
    }
    return nullptr;
}

uint16_t packetSizeFor(const tRate& rate, uint32_t channels)
{
    // Bytes per sample × channels × frames per packet, capped at kMaxPacketSize.
    return static_cast<uint16_t>(
        std::min<uint32_t>(kBytesPerSample * channels * rate.framesPerPacket, kMaxPacketSize));
}

std::optional<tStreamingCommand> parseStreamingCommand(std::span<const uint8_t> message)
{
    // Only an exact six-byte message starting with kStreaming is accepted. The packet size is
    // little-endian in bytes 3 and 4, so 00 02 gives 512.
    if (message.size() != 6 || message[0] != kStreaming)
        return std::nullopt;
    tStreamingCommand c;
    c.rateCode = message[1];
    c.format = message[2];
    c.packetSize = static_cast<uint16_t>(message[3] | (message[4] << 8));
    c.last = message[5];
    return c;
}

} // namespace QX::SIM::Protocol
