// Sample-format codecs between the bytes of an isochronous USB request and a ring of sample words.
//
// The streaming engine picks the codec by the format word of its stream format: it decodes every
// completed isochronous IN request into a client's input ring and encodes a ring (the mix ring or
// a single client's output ring) into every isochronous OUT request, or fills the request with
// the format's silence. The codecs run at DPC level with the engine's client-list lock held: they
// touch only the request and the ring they are given, allocate nothing and never block. Failures
// are reported through the library's debug print (CommonServices.h).
#pragma once

#include <cstdint>

class AudioBuffer;

namespace USBAudioFormat
{

// Format codes of the stream format's format word.
enum eFormat : uint32_t
{
    FORMAT_VEMBA0 = 0x00,       // 3 bytes per sample, channel pairs interleaved by byte rows
    FORMAT_VEMBA2 = 0x02,       // 4 bytes per sample, as Vemba0 plus one marker row per half
    FORMAT_VEMBA3 = 0x03,       // 4 bytes per sample: 24-bit big-endian, then a marker
    FORMAT_PCM24 = 0x81,        // 4 bytes per sample: zero, then 24-bit little-endian
    FORMAT_PCM24_PACKED = 0x82, // 3 bytes per sample: 24-bit little-endian
};

// One packet of an isochronous request: laid out like the packet descriptors of an isochronous
// URB. A negative status marks a packet that carries no valid data.
struct tIsocPacket
{
    uint32_t offset; // into the request's transfer buffer
    uint32_t length; // bytes
    int32_t status;
};
static_assert(sizeof(tIsocPacket) == 12);

// An isochronous request as the codecs see it. Every packet a codec reads or writes must lie
// inside the first bufferSize bytes of the buffer; a request with a packet outside is refused.
struct tIsocRequest
{
    uint8_t* buffer;         // the transfer buffer
    uint32_t bufferSize;     // bytes the transfer buffer holds
    uint32_t transferLength; // the request's transfer buffer length; 0 = nothing to do
    uint32_t startFrame;     // USB frame number of the request, shown in messages only
    uint32_t packetCount;    // entries of packets
    const tIsocPacket* packets;
};

// Bytes per sample the engine turns request bytes into frames with: 3 for FORMAT_VEMBA0 and
// FORMAT_PCM24_PACKED, 4 for every other code.
uint32_t bytesPerSample(uint32_t format);

// Whether the code names one of the formats above.
bool isKnownFormat(uint32_t format);

// The codecs. channels is the stream's channel count N; it must be at least 1 (at least 2 for
// the channel-pair formats Vemba0 and Vemba2) and no more than the ring's channel count.
// Decoders write whole frames into ring at its write position and fail when the ring cannot take
// the next frame or a marker byte is wrong; encoders consume frames from ring at its read position
// and fail when the ring runs dry. On failure, the frames already decoded or encoded stay.
bool decodeVemba0(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring);
bool decodeVemba2(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring);
bool decodeVemba3(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring);
bool decodePCM24(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring);
bool decodePCM24Packed(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring);

bool encodeVemba0(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring);
bool encodeVemba2(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring);
bool encodeVemba3(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring);
bool encodePCM24(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring);
bool encodePCM24Packed(uint32_t channels, const tIsocRequest& request, AudioBuffer& ring);

// Silence fillers: zero the transfer buffer (and every packet) and write the marker bytes the
// device expects between the zero samples.
void silenceVemba2(uint32_t channels, const tIsocRequest& request);
void silenceVemba3(uint32_t channels, const tIsocRequest& request);
void silence(uint32_t channels, const tIsocRequest& request);

// Selection by format code. decode and encode return false for a code that names no format;
// fillSilence uses plain silence for every format without a silence of its own.
bool decode(uint32_t format, uint32_t channels, const tIsocRequest& request, AudioBuffer& ring);
bool encode(uint32_t format, uint32_t channels, const tIsocRequest& request, AudioBuffer& ring);
void fillSilence(uint32_t format, uint32_t channels, const tIsocRequest& request);

} // namespace USBAudioFormat
