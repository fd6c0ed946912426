/*
 * Describes each sample format as a table of byte slots and derives from it the bytes and frame
 * counts the codecs should produce. frameLayout gives one frame's slots, and stream walks packet
 * lengths over that table, taking each byte from a frame through byteOf. The two channel-pair
 * formats keep one byte counter across packets from a start offset, while the others restart each
 * packet at a frame. Request owns a buffer and packets behind a tIsocRequest, and the ring helpers
 * fill and read an AudioBuffer.
 */
#include "FormatModel.h"

#include <cstdio>
#include <stdexcept>

namespace fmtmodel
{
namespace
{

using namespace USBAudioFormat;

// Odd counts round down: 5 channels give 2 pairs.
uint32_t pairsOf(uint32_t channels)
{
    return channels / 2;
}

// High, middle and low take bits 16-23, 8-15 and 0-7, so bits 24-31 never reach the stream:
// 0xFF915111 gives 0x91, 0x51 and 0x11. frame.at throws for a channel past the frame.
uint8_t byteOf(const ByteSlot& slot, const Frame& frame, uint8_t marker, uint8_t zero)
{
    const uint32_t bits = static_cast<uint32_t>(frame.at(slot.channel));
    switch (slot.role)
    {
    case Role::High:
        return static_cast<uint8_t>(bits >> 16);
    case Role::Middle:
        return static_cast<uint8_t>(bits >> 8);
    case Role::Low:
        return static_cast<uint8_t>(bits);
    case Role::Marker:
        return marker;
    case Role::Zero:
        return zero;
    }
    return 0;
}

// Bit 23 decides the sign: 0x915111 becomes 0xFF915111, while 0x515111 stays as it is.
int32_t signExtend24(uint32_t value)
{
    value &= 0xFFFFFF;
    return static_cast<int32_t>(value & 0x800000 ? value | 0xFF000000u : value);
}

} // namespace

std::vector<ByteSlot> frameLayout(uint32_t format, uint32_t channels)
{
    std::vector<ByteSlot> layout;
    const uint32_t c = pairsOf(channels);
    switch (format)
    {
    // With 4 channels (c = 2) this gives H0 H2 M0 M2 L0 L2 H1 H3 M1 M3 L1 L3: the even channels by
    // role, then the odd channels by role.
    case FORMAT_VEMBA0:
    {
        // role (n div c) mod 3, channel 2 (n mod c) + n div 3c, 6c bytes
        const Role roles[3] = {Role::High, Role::Middle, Role::Low};
        for (uint32_t n = 0; n < 6 * c; ++n)
        {
            layout.push_back({2 * (n % c) + n / (3 * c), roles[(n / c) % 3]});
        }
        break;
    }
    // With 4 channels: H0 H2 M0 M2 L0 L2 K0 K2 H1 H3 M1 M3 L1 L3 K1 K3, K being a marker.
    case FORMAT_VEMBA2:
    {
        // role (n div c) mod 4, channel 2 (n mod c) + n div 4c, 8c bytes
        const Role roles[4] = {Role::High, Role::Middle, Role::Low, Role::Marker};
        for (uint32_t n = 0; n < 8 * c; ++n)
        {
            layout.push_back({2 * (n % c) + n / (4 * c), roles[(n / c) % 4]});
        }
        break;
    }
    case FORMAT_VEMBA3:
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            for (Role role : {Role::High, Role::Middle, Role::Low, Role::Marker})
            {
                layout.push_back({ch, role});
            }
        }
        break;
    // A zero byte, then low to high, so the sample fills the top three bytes of a little-endian
    // 32-bit word.
    case FORMAT_PCM24:
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            for (Role role : {Role::Zero, Role::Low, Role::Middle, Role::High})
            {
                layout.push_back({ch, role});
            }
        }
        break;
    case FORMAT_PCM24_PACKED:
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            for (Role role : {Role::Low, Role::Middle, Role::High})
            {
                layout.push_back({ch, role});
            }
        }
        break;
    default:
        // Unknown codes throw here, whereas the dispatchers send them to the packed codec.
        throw std::invalid_argument("no such format");
    }
    return layout;
}

uint8_t sentMarker(uint32_t, uint32_t channel)
{
    return static_cast<uint8_t>(channel);
}

// Only Vemba2 flips bit 0 in the device's markers: channels 0, 1, 2, 3 arrive as 1, 0, 3, 2.
uint8_t receivedMarker(uint32_t format, uint32_t channel)
{
    return static_cast<uint8_t>(format == FORMAT_VEMBA2 ? channel ^ 1 : channel);
}

// Offsets into the frameLayout table: with 4 channels, 8 of 12 for Vemba0 and 10 of 16 for Vemba2,
// both at M1.
uint32_t encodeStart(uint32_t format, uint32_t channels)
{
    switch (format)
    {
    case FORMAT_VEMBA0:
        return 4 * pairsOf(channels);
    case FORMAT_VEMBA2:
        return 5 * pairsOf(channels);
    default:
        return 0;
    }
}

// With 4 channels, 4 (L0) for Vemba0 and 6 (K0) for Vemba2, so frame 0's earlier bytes, such as
// H0, lie in a previous request.
uint32_t decodeStart(uint32_t format, uint32_t channels)
{
    switch (format)
    {
    case FORMAT_VEMBA0:
        return 2 * pairsOf(channels);
    case FORMAT_VEMBA2:
        return 3 * pairsOf(channels);
    default:
        return 0;
    }
}

bool continuousCounter(uint32_t format)
{
    return format == FORMAT_VEMBA0 || format == FORMAT_VEMBA2;
}

const char* formatName(uint32_t format)
{
    switch (format)
    {
    case FORMAT_VEMBA0:
        return "Vemba0";
    case FORMAT_VEMBA2:
        return "Vemba2";
    case FORMAT_VEMBA3:
        return "Vemba3";
    case FORMAT_PCM24:
        return "PCM24";
    case FORMAT_PCM24_PACKED:
        return "PCM24Packed";
    default:
        return "unknown";
    }
}

// For frame 1, channel 1 the tag is 0x11 and the sample 0x915111, sign-extended to 0xFF915111;
// with four channels and frames 0 to 2 the tag stays below 0x30, so no byte carries into the next.
int32_t taggedSample(uint32_t frame, uint32_t channel)
{
    const uint32_t tag = 0x10 * frame + channel;
    return signExtend24(((0x80 + tag) << 16) | ((0x40 + tag) << 8) | tag);
}

int32_t scrambledSample(uint32_t frame, uint32_t channel)
{
    uint32_t x = (frame * 16 + channel + 1) * 2654435761u;
    x ^= x >> 13;
    return signExtend24(x * 0x9E3779B1u >> 5);
}

std::vector<Frame> makeFrames(uint32_t count, uint32_t channels,
                              int32_t (*sample)(uint32_t, uint32_t))
{
    std::vector<Frame> frames(count, Frame(channels));
    for (uint32_t f = 0; f < count; ++f)
    {
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            frames[f][ch] = sample(f, ch);
        }
    }
    return frames;
}

namespace
{

// sending picks the driver's or the device's markers and start offset, and filler fills Zero
// slots. *completed gets the frames whose last byte was passed. frames.at throws if the packets
// need more frames than given.
std::vector<uint8_t> stream(uint32_t format, uint32_t channels, const std::vector<Frame>& frames,
                            const std::vector<uint32_t>& packetLengths, bool sending,
                            uint8_t filler, uint32_t* completed)
{
    const std::vector<ByteSlot> layout = frameLayout(format, channels);
    const uint32_t frameBytes = static_cast<uint32_t>(layout.size());
    std::vector<uint8_t> bytes;
    if (continuousCounter(format))
    {
        // For Vemba0, 4 channels and packets {12, 12} when sending, pos runs 8 to 31 over frames 0
        // to 2, and completed is 32 / 12 = 2.
        uint32_t pos = sending ? encodeStart(format, channels) : decodeStart(format, channels);
        for (uint32_t length : packetLengths)
        {
            for (uint32_t j = 0; j < length; ++j, ++pos)
            {
                const ByteSlot& slot = layout[pos % frameBytes];
                const uint8_t marker = sending ? sentMarker(format, slot.channel)
                                               : receivedMarker(format, slot.channel);
                bytes.push_back(byteOf(slot, frames.at(pos / frameBytes), marker, filler));
            }
        }
        if (completed)
        {
            *completed = pos / frameBytes;
        }
        return bytes;
    }
    // Each packet starts at byte 0 of frame base, which advances only by whole frames. With PCM24,
    // 4 channels and packets {21, 16}, frame 1's first 5 bytes are sent, then all of frame 1
    // again.
    uint32_t base = 0;
    for (uint32_t length : packetLengths)
    {
        for (uint32_t j = 0; j < length; ++j)
        {
            const ByteSlot& slot = layout[j % frameBytes];
            const uint8_t marker =
                sending ? sentMarker(format, slot.channel) : receivedMarker(format, slot.channel);
            bytes.push_back(byteOf(slot, frames.at(base + j / frameBytes), marker, filler));
        }
        base += length / frameBytes;
    }
    if (completed)
    {
        *completed = base;
    }
    return bytes;
}

} // namespace

std::vector<uint8_t> encodedStream(uint32_t format, uint32_t channels,
                                   const std::vector<Frame>& frames,
                                   const std::vector<uint32_t>& packetLengths, uint32_t* consumed)
{
    return stream(format, channels, frames, packetLengths, true, 0, consumed);
}

std::vector<uint8_t> deviceStream(uint32_t format, uint32_t channels,
                                  const std::vector<Frame>& frames,
                                  const std::vector<uint32_t>& packetLengths, uint8_t filler)
{
    return stream(format, channels, frames, packetLengths, false, filler, nullptr);
}

// The pair formats count frame 0 although its first bytes came earlier: Vemba2, 4 channels, {16,
// 16} give (6 + 32) / 16 = 2. The others sum whole frames per packet.
uint32_t framesDecoded(uint32_t format, uint32_t channels,
                       const std::vector<uint32_t>& packetLengths)
{
    const uint32_t frameBytes = static_cast<uint32_t>(frameLayout(format, channels).size());
    uint32_t total = 0;
    uint32_t whole = 0;
    for (uint32_t length : packetLengths)
    {
        total += length;
        whole += length / frameBytes;
    }
    return continuousCounter(format) ? (decodeStart(format, channels) + total) / frameBytes : whole;
}

// Every packet, the last included, is followed by gap bytes: lengths {5, 3} with gap 2 put packets
// at 0 and 7 in a 12-byte buffer set to fill.
Request Request::withPackets(const std::vector<uint32_t>& lengths, uint8_t fill, uint32_t gap)
{
    Request request;
    uint32_t offset = 0;
    for (uint32_t length : lengths)
    {
        request.packets.push_back({offset, length, 0});
        offset += length + gap;
    }
    request.buffer.assign(offset, fill);
    request.transferLength = offset;
    return request;
}

std::vector<uint8_t> Request::packetBytes() const
{
    std::vector<uint8_t> bytes;
    for (const auto& packet : packets)
    {
        if (packet.status >= 0)
        {
            bytes.insert(bytes.end(), buffer.begin() + packet.offset,
                         buffer.begin() + packet.offset + packet.length);
        }
    }
    return bytes;
}

// Needs exactly the good packets' total length, in order: too few bytes throw from at() partway
// through, and too many throw after every packet is written.
void Request::setPacketBytes(const std::vector<uint8_t>& bytes)
{
    size_t next = 0;
    for (const auto& packet : packets)
    {
        if (packet.status < 0)
        {
            continue;
        }
        for (uint32_t j = 0; j < packet.length; ++j)
        {
            buffer.at(packet.offset + j) = bytes.at(next++);
        }
    }
    if (next != bytes.size())
    {
        throw std::invalid_argument("byte count does not match the packets");
    }
}

// The view points into buffer and packets, so it is valid only while this Request lives and
// neither vector is resized.
USBAudioFormat::tIsocRequest Request::view()
{
    return {buffer.data(), static_cast<uint32_t>(buffer.size()),  transferLength,
            startFrame,    static_cast<uint32_t>(packets.size()), packets.data()};
}

// Throws when the ring is full, leaving the earlier frames already pushed.
void pushFrames(AudioBuffer& ring, const std::vector<Frame>& frames)
{
    for (const Frame& frame : frames)
    {
        if (ring.isFull())
        {
            throw std::runtime_error("ring full");
        }
        for (uint32_t ch = 0; ch < frame.size(); ++ch)
        {
            ring.channel(ch)[ring.writePosition()] = frame[ch];
        }
        ring.advanceWrite(1);
    }
}

std::vector<Frame> readableFrames(const AudioBuffer& ring)
{
    std::vector<Frame> frames;
    uint32_t pos = ring.readPosition();
    for (uint32_t i = 0; i < ring.fillLevel(); ++i)
    {
        Frame frame(ring.channelCount());
        for (uint32_t ch = 0; ch < ring.channelCount(); ++ch)
        {
            frame[ch] = ring.channel(ch)[pos];
        }
        frames.push_back(frame);
        pos = (pos + 1) % ring.capacity();
    }
    return frames;
}

// Adding capacity keeps the unsigned step count from going below zero: moving from 10 to 3 with
// capacity 25 takes 18 steps, and 28 wraps to 3.
void placeEmpty(AudioBuffer& ring, uint32_t position)
{
    ring.advanceWrite(position + ring.capacity() - ring.writePosition());
    ring.advanceRead(position + ring.capacity() - ring.readPosition());
}

// Each byte becomes two uppercase hex digits and a space; item's 4 chars include the terminator,
// and the text ends in a space.
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char item[4];
    for (uint8_t byte : bytes)
    {
        std::snprintf(item, sizeof(item), "%02X ", byte);
        text += item;
    }
    return text;
}

} // namespace fmtmodel
