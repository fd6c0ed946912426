// Pieces the sample-format codecs share: the working copy of a ring, the checks every codec makes
// before it touches a request, the byte roles of the framings and the writers of the device's own
// four-channel Vemba2 frames.
#pragma once

#include <qorx4/AudioBuffer.h>
#include <qorx4/Mixer.h>
#include <qorx4/USBAudioFormat.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace USBAudioFormat::DETAIL
{

// A stream never has more channels than a ring can hold.
inline constexpr uint32_t MAX_CHANNELS = 16;

// Working copy of a ring's geometry and positions. A codec works on the copy and stores the
// positions back when it returns, so frames completed before a failure stay in the ring.
struct tRing
{
    int32_t* const* channel;
    uint32_t capacity;
    uint32_t read;
    uint32_t write;

    uint32_t fill() const { return write >= read ? write - read : write + capacity - read; }
    // Frames that can still be written: a ring holds at most capacity - 1 frames.
    uint32_t room() const { return capacity - 1 - fill(); }
    bool isEmpty() const { return read == write; }
    bool isFull() const { return fill() == capacity - 1; }
    // Frames that can be read from the read position before the arrays wrap.
    uint32_t readableInOneRun() const
    {
        const uint32_t toEnd = capacity - read;
        const uint32_t available = fill();
        return available < toEnd ? available : toEnd;
    }
    // Frames that can be written at the write position before the arrays wrap.
    uint32_t writableInOneRun() const
    {
        const uint32_t toEnd = capacity - write;
        const uint32_t available = room();
        return available < toEnd ? available : toEnd;
    }
    void advanceRead(uint32_t frames)
    {
        read += frames;
        if (read >= capacity)
        {
            read -= capacity;
        }
    }
    void advanceWrite(uint32_t frames)
    {
        write += frames;
        if (write >= capacity)
        {
            write -= capacity;
        }
    }
};

// Opens a ring for a codec that moves `channels` channels: refuses a ring that is not initialised,
// has fewer channels or positions outside its capacity. The positions are stored back when the
// session ends.
class RingSession
{
public:
    RingSession(AudioBuffer& ring, uint32_t channels);
    ~RingSession();
    RingSession(const RingSession&) = delete;
    RingSession& operator=(const RingSession&) = delete;

    bool isUsable() const { return m_bUsable; }
    tRing& ring() { return m_ring; }

private:
    AudioBuffer& m_buffer;
    int32_t* m_arrChannel[MAX_CHANNELS]; // the first `channels` are set
    tRing m_ring;
    bool m_bUsable;
};

inline RingSession::RingSession(AudioBuffer& ring, uint32_t channels)
    : m_buffer(ring), m_ring{m_arrChannel, ring.capacity(), ring.readPosition(),
                             ring.writePosition()},
      m_bUsable(false)
{
    if (channels == 0 || channels > ring.channelCount() || m_ring.capacity < 2 ||
        m_ring.read >= m_ring.capacity || m_ring.write >= m_ring.capacity)
    {
        return;
    }
    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        m_arrChannel[ch] = ring.channel(ch);
        if (m_arrChannel[ch] == nullptr)
        {
            return;
        }
    }
    m_bUsable = true;
}

inline RingSession::~RingSession()
{
    if (!m_bUsable)
    {
        return;
    }
    // Positions only move forward within one call, by less than the capacity.
    const uint32_t capacity = m_ring.capacity;
    const uint32_t startRead = m_buffer.readPosition();
    const uint32_t startWrite = m_buffer.writePosition();
    if (m_ring.read != startRead)
    {
        m_buffer.advanceRead(m_ring.read > startRead ? m_ring.read - startRead
                                                     : m_ring.read + capacity - startRead);
    }
    if (m_ring.write != startWrite)
    {
        m_buffer.advanceWrite(m_ring.write > startWrite ? m_ring.write - startWrite
                                                        : m_ring.write + capacity - startWrite);
    }
}

// Whether every packet the codec will use lies inside the request's buffer. Decoders pass
// skipFailed, since they never read packets with a negative status.
bool packetsFitBuffer(const tIsocRequest& request, bool skipFailed);

// Whether the request can be read or written at all (buffer present for its packets).
bool isWellFormed(const tIsocRequest& request, bool skipFailed);

// A run of bytes made of consecutive packets that follow each other in the buffer. The
// channel-pair formats count bytes across packet boundaries, so such a run is one stream.
struct tSpan
{
    uint8_t* bytes;
    uint32_t length;
};

// Walks a request's packets as spans, leaving out packets with a negative status when asked.
class SpanCursor
{
public:
    SpanCursor(const tIsocRequest& request, bool skipFailed)
        : m_request(request), m_bSkipFailed(skipFailed)
    {
    }
    bool next(tSpan& span);

private:
    const tIsocRequest& m_request;
    bool m_bSkipFailed;
    uint32_t m_nPacket = 0;
};

// Writes `frames` whole Vemba2 frames of four channels (16 bytes each) from the words at
// pos .. pos + frames - 1 of the channel arrays; bits 24-31 of the words are not sent.
void writeVemba2FourChannelFrames(uint8_t* out, int32_t* const* channel, uint32_t pos,
                                  uint32_t frames);

// Encodes a request of the device's own shape (see USBAudioFormatVemba2Request.cpp) in Vemba2
// with four channels and returns true; false, with nothing written and the ring unchanged, for
// any other request, which then takes the general path.
bool encodeVemba2FourChannelSpan(const tIsocRequest& request, AudioBuffer& ring);

// Where the sources of a mix of four channels have their words: runs[ch][k] is source k's run of
// channel ch.
using tMixRuns = const int32_t* [4][AudioBuffer::MAX_MIX_GROUP];

// `frames` whole frames of the mix of the sourceCount (1 .. AudioBuffer::MAX_MIX_GROUP) sources'
// words offset .. offset + frames - 1: the words of every channel summed and clipped as mixSum
// starting and ending a run gives them, straight into the frames without a ring between.
void writeVemba2FourChannelMixedFrames(uint8_t* out, const tMixRuns& runs, uint32_t sourceCount,
                                       uint32_t offset, uint32_t frames);
// The same sums of a few frames into words dstPosition .. dstPosition + frames - 1 of the four
// channel arrays dst: the frames of such a mix that a request leaves for the next one, a frame
// at a time.
void mixFourChannelFrames(int32_t* const* dst, uint32_t dstPosition, const tMixRuns& runs,
                          uint32_t sourceCount, uint32_t offset, uint32_t frames);

// A request of the device's own shape (see USBAudioFormatVemba2Request.cpp) long enough to finish
// the frame at the read position: its head finishes that frame, `whole` frames follow, and a tail
// of `tail` bytes begins the next one.
inline constexpr uint32_t VEMBA2_HEAD_BYTES = 6;

struct tVemba2Span
{
    uint8_t* out; // where the head goes; the whole frames and the tail follow
    uint32_t whole;
    uint32_t tail;

    // Frames the request reads, counted from the read position.
    uint32_t framesRead() const { return 1 + whole + (tail != 0 ? 1 : 0); }
    // Frames it consumes: the tail's frame stays for the next request.
    uint32_t framesConsumed() const { return 1 + whole; }
    // Where frame i (1 .. whole + 1, the last one the tail's) begins.
    uint8_t* frameOut(uint32_t i) const { return out + VEMBA2_HEAD_BYTES + (i - 1) * 16; }
};
// The buffer bytes the packets of a request cover when they follow each other and all lie inside
// the buffer; 0 otherwise.
inline uint32_t oneSpanLength(const tIsocRequest& request)
{
    if (request.packetCount == 0 || request.packets == nullptr || request.buffer == nullptr)
    {
        return 0;
    }
    uint64_t end = request.packets[0].offset;
#pragma GCC unroll 8
    for (uint32_t p = 0; p < request.packetCount; ++p)
    {
        const tIsocPacket& packet = request.packets[p];
        if (packet.offset != end)
        {
            return 0;
        }
        end += packet.length;
    }
    return end <= request.bufferSize ? static_cast<uint32_t>(end - request.packets[0].offset) : 0;
}

// False for any request of another shape or too short to finish a frame. Inline: the output step
// plans every request it sums straight into.
inline bool planVemba2FourChannelSpan(const tIsocRequest& request, tVemba2Span& span)
{
    if (request.transferLength == 0)
    {
        return false;
    }
    const uint32_t length = oneSpanLength(request);
    if (length < VEMBA2_HEAD_BYTES)
    {
        return false;
    }
    span.out = request.buffer + request.packets[0].offset;
    span.whole = (length - VEMBA2_HEAD_BYTES) / 16;
    span.tail = (length - VEMBA2_HEAD_BYTES) % 16;
    return true;
}
// The ends of such a span whose frames come from a mix, as the mix ring holds them.
struct tVemba2MixEnds
{
    int32_t* const* ring; // the mix ring's four channel arrays
    uint8_t* head;        // where the span's head goes
    uint32_t headPos;     // the words of the frame the head finishes
    uint32_t tailPos;     // where the words of the tail's frame go, for the next request
    uint32_t tail;        // the tail's bytes
};
// The AVX2 kernel that writes the last `frames` frames such a span takes from a mix of
// sourceCount (1 .. AudioBuffer::MAX_MIX_GROUP) sources, the last of them the tail's frame, as
// writeVemba2FourChannelMixedFrames gives them (all but the last whole, the tail's bytes of the
// last, whose words also go into the mix ring), and the span's head. The head's words are read
// before any word of the ring is written, and its bytes stop where frame 1 begins. The caller
// checks once what the kernel takes for granted: the AVX2 path active, at least eight frames, a
// tail of less than a frame. nullptr for another count, or where the kernel is not built.
using tMixedEndsKernel = void (*)(uint8_t* out,
                                  const int32_t* const (*runs)[AudioBuffer::MAX_MIX_GROUP],
                                  uint32_t offset, uint32_t frames, const tVemba2MixEnds& ends);
tMixedEndsKernel mixedEndsKernelAvx2(uint32_t sourceCount);
// The head and the tail of such a span from the frame at pos.
void writeVemba2FourChannelHead(uint8_t* out, int32_t* const* channel, uint32_t pos);
void writeVemba2FourChannelTail(uint8_t* out, int32_t* const* channel, uint32_t pos,
                                uint32_t bytes);

// The first `bytes` (up to 15) bytes of a frame, without a call.
inline void copyFramePart(uint8_t* out, const uint8_t* frame, uint32_t bytes)
{
    if (bytes >= 8)
    {
        std::memcpy(out, frame, 8);
        std::memcpy(out + bytes - 8, frame + bytes - 8, 8);
        return;
    }
    for (uint32_t i = 0; i < bytes; ++i)
    {
        out[i] = frame[i];
    }
}

// One such frame on the path KernelPaths has active.
void writeVemba2FourChannelFrameByPath(uint8_t* out, int32_t* const* channel, uint32_t pos);

// One such frame, as four little-endian words: high and middle bytes of channels 0 and 2, their
// low bytes and markers 0 and 2, then the same for channels 1 and 3 with markers 1 and 3.
inline void writeVemba2FourChannelFrame(uint8_t* out, int32_t* const* channel, uint32_t pos)
{
    static_assert(std::endian::native == std::endian::little);
    const uint32_t s0 = static_cast<uint32_t>(channel[0][pos]);
    const uint32_t s1 = static_cast<uint32_t>(channel[1][pos]);
    const uint32_t s2 = static_cast<uint32_t>(channel[2][pos]);
    const uint32_t s3 = static_cast<uint32_t>(channel[3][pos]);
    const uint32_t words[4] = {
        ((s0 >> 16) & 0xFFu) | ((s2 >> 8) & 0xFF00u) | ((s0 << 8) & 0xFF0000u) |
            ((s2 << 16) & 0xFF000000u),
        (s0 & 0xFFu) | ((s2 & 0xFFu) << 8) | 0x02000000u,
        ((s1 >> 16) & 0xFFu) | ((s3 >> 8) & 0xFF00u) | ((s1 << 8) & 0xFF0000u) |
            ((s3 << 16) & 0xFF000000u),
        (s1 & 0xFFu) | ((s3 & 0xFFu) << 8) | 0x03010000u,
    };
    std::memcpy(out, words, sizeof(words));
}

// Roles of the bytes of a sample in a framing.
enum eRole : uint8_t
{
    ROLE_HIGH,   // bits 16-23, sign-extended into bits 24-31 when decoding
    ROLE_MIDDLE, // bits 8-15
    ROLE_LOW,    // bits 0-7
    ROLE_MARKER, // the channel's marker byte
    ROLE_ZERO,   // written as zero, ignored when decoding
};

inline uint8_t sampleByte(eRole role, int32_t sample)
{
    const uint32_t bits = static_cast<uint32_t>(sample);
    switch (role)
    {
    case ROLE_HIGH:
        return static_cast<uint8_t>(bits >> 16);
    case ROLE_MIDDLE:
        return static_cast<uint8_t>(bits >> 8);
    case ROLE_LOW:
        return static_cast<uint8_t>(bits);
    default:
        return 0;
    }
}

// Puts one byte into its place of the sample word; the high byte sets bits 16-31 sign-extended.
inline int32_t mergeSampleByte(eRole role, int32_t sample, uint8_t byte)
{
    uint32_t bits = static_cast<uint32_t>(sample);
    switch (role)
    {
    case ROLE_HIGH:
        bits = (bits & 0x0000FFFFu) |
               (static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte))) << 16);
        break;
    case ROLE_MIDDLE:
        bits = (bits & ~0x0000FF00u) | (static_cast<uint32_t>(byte) << 8);
        break;
    case ROLE_LOW:
        bits = (bits & ~0x000000FFu) | byte;
        break;
    default:
        break;
    }
    return static_cast<int32_t>(bits);
}

// A 24-bit sample from its three bytes, sign-extended.
inline int32_t sampleFromBytes(uint8_t high, uint8_t middle, uint8_t low)
{
    return static_cast<int32_t>(
        (static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(high))) << 16) |
        (static_cast<uint32_t>(middle) << 8) | low);
}

} // namespace USBAudioFormat::DETAIL
