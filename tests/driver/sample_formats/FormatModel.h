// The device's sample formats written down as data, and a model of the byte stream they describe.
// Expected bytes and samples in the tests come from here, never from the codecs.
#pragma once

#include <qorx4/AudioBuffer.h>
#include <qorx4/USBAudioFormat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fmtmodel
{

enum class Role
{
    High,
    Middle,
    Low,
    Marker,
    Zero,
};

struct ByteSlot
{
    uint32_t channel;
    Role role;
};

using Frame = std::vector<int32_t>;

// One frame of a format, byte by byte.
std::vector<ByteSlot> frameLayout(uint32_t format, uint32_t channels);

// The marker byte of a channel: as the driver sends it, and as the device sends it.
uint8_t sentMarker(uint32_t format, uint32_t channel);
uint8_t receivedMarker(uint32_t format, uint32_t channel);

// Where in a frame a request's first byte lies (the channel-pair formats only; 0 otherwise), and
// whether the frame counter runs on across packets.
uint32_t encodeStart(uint32_t format, uint32_t channels);
uint32_t decodeStart(uint32_t format, uint32_t channels);
bool continuousCounter(uint32_t format);

const char* formatName(uint32_t format);

// A 24-bit sample whose three bytes tell frame and channel apart: high 0x80 + 0x10 f + ch (so the
// sample is negative), middle 0x40 + 0x10 f + ch, low 0x10 f + ch.
int32_t taggedSample(uint32_t frame, uint32_t channel);
// An arbitrary 24-bit sample, sign-extended, spread over every byte value.
int32_t scrambledSample(uint32_t frame, uint32_t channel);
std::vector<Frame> makeFrames(uint32_t count, uint32_t channels,
                              int32_t (*sample)(uint32_t, uint32_t));

// Bytes the driver sends for the frames: packets of the given lengths one after another, the
// first starting at the format's encode start within frames[0]. *consumed receives the number of
// frames completed.
std::vector<uint8_t> encodedStream(uint32_t format, uint32_t channels,
                                   const std::vector<Frame>& frames,
                                   const std::vector<uint32_t>& packetLengths, uint32_t* consumed);

// Bytes the device sends for the frames, the counterpart of encodedStream for decoding. Bytes the
// decoder ignores are filled with `filler`.
std::vector<uint8_t> deviceStream(uint32_t format, uint32_t channels,
                                  const std::vector<Frame>& frames,
                                  const std::vector<uint32_t>& packetLengths, uint8_t filler);

// Frames the decoder completes from packets of the given lengths: all but the request's last
// partial frame (channel-pair formats) or the whole frames of each packet (the others).
uint32_t framesDecoded(uint32_t format, uint32_t channels,
                       const std::vector<uint32_t>& packetLengths);

// An isochronous request with its own buffer; packets follow each other from offset 0, with `gap`
// bytes between them.
struct Request
{
    std::vector<uint8_t> buffer;
    std::vector<USBAudioFormat::tIsocPacket> packets;
    uint32_t transferLength = 0;
    uint32_t startFrame = 4711;

    static Request withPackets(const std::vector<uint32_t>& lengths, uint8_t fill = 0xEE,
                               uint32_t gap = 0);
    // The bytes of every packet whose status is not negative, in order.
    std::vector<uint8_t> packetBytes() const;
    void setPacketBytes(const std::vector<uint8_t>& bytes);
    USBAudioFormat::tIsocRequest view();
};

// Ring helpers.
void pushFrames(AudioBuffer& ring, const std::vector<Frame>& frames);
std::vector<Frame> readableFrames(const AudioBuffer& ring);
// Moves both positions to `position` of an empty ring (to make runs wrap around the arrays).
void placeEmpty(AudioBuffer& ring, uint32_t position);

std::string hex(const std::vector<uint8_t>& bytes);

} // namespace fmtmodel
