// The device's reader and writer of its streaming format against packets built by hand from the
// format's byte layout.

#include "sim/VembaStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace QX::SIM
{
namespace
{

using Frame = std::array<int32_t, 4>;

uint8_t hi(int32_t s)
{
    return static_cast<uint8_t>(static_cast<uint32_t>(s) >> 16);
}
uint8_t mid(int32_t s)
{
    return static_cast<uint8_t>(static_cast<uint32_t>(s) >> 8);
}
uint8_t lo(int32_t s)
{
    return static_cast<uint8_t>(s);
}

// A host-to-device packet of 16 bytes: the end of frame a (channels 1 and 3 from their middle
// bytes), then frame b up to the high bytes of its channels 1 and 3.
std::vector<uint8_t> hostPacket(const Frame& a, const Frame& b)
{
    return {mid(a[1]), mid(a[3]), lo(a[1]), lo(a[3]), 1, 3, hi(b[0]), hi(b[2]),
            mid(b[0]), mid(b[2]), lo(b[0]), lo(b[2]), 0, 2, hi(b[1]), hi(b[3])};
}

std::vector<Frame> decodeHost(const std::vector<std::vector<uint8_t>>& packets,
                              VembaStreamReader& reader)
{
    std::vector<Frame> frames;
    for (const auto& p : packets)
    {
        reader.push(p,
                    [&](std::span<const int32_t> f)
                    {
                        ASSERT_EQ(0u, f.size() % 4);
                        for (size_t at = 0; at < f.size(); at += 4)
                            frames.push_back({f[at], f[at + 1], f[at + 2], f[at + 3]});
                    });
    }
    return frames;
}

TEST(VembaStreamReader, HostPacketsDecodeToTheFramesTheyCarry)
{
    const Frame frames[] = {
        {0x000000, 0x000000, 0x000000, 0x000000},
        {0x123456, -0x123456, 0x7FFFFF, -0x800000},
        {-1, 1, 0x00FF00, -0x10000},
        {0x400001, 0x0000FF, -0x7FFF01, 0x010203},
    };
    VembaStreamReader reader(hostToDeviceLayout(4));
    std::vector<std::vector<uint8_t>> packets;
    for (size_t i = 1; i < std::size(frames); ++i)
        packets.push_back(hostPacket(frames[i - 1], frames[i]));
    packets.push_back(hostPacket(frames[3], Frame{}));
    const std::vector<Frame> decoded = decodeHost(packets, reader);
    // The first frame was seen only from its middle bytes on; the last begins the next packet.
    ASSERT_EQ(3u, decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        EXPECT_EQ(frames[i + 1], decoded[i]) << "frame " << i + 1;
    EXPECT_EQ(0u, reader.markerErrors());
    EXPECT_EQ(3u, reader.frames());
    EXPECT_EQ(1u, reader.partialFrames());
}

TEST(VembaStreamReader, SilenceWithItsMarkerRowsIsZerosWithoutErrors)
{
    // Zeros, with markers 1 and 3 at bytes 4-5 and 0 and 2 at bytes 12-13 of every packet.
    std::vector<uint8_t> silence(16, 0);
    silence[4] = 1, silence[5] = 3, silence[12] = 0, silence[13] = 2;
    VembaStreamReader reader(hostToDeviceLayout(4));
    const std::vector<Frame> decoded = decodeHost({silence, silence, silence}, reader);
    ASSERT_EQ(2u, decoded.size());
    EXPECT_EQ(Frame{}, decoded[0]);
    EXPECT_EQ(Frame{}, decoded[1]);
    EXPECT_EQ(0u, reader.markerErrors());
}

TEST(VembaStreamReader, WrongMarkersAreCounted)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<size_t, uint8_t>> changes;
        uint64_t errors;
    };
    const Case cases[] = {
        {"one marker", {{4, 0}}, 1},
        {"markers of the other direction", {{4, 0}, {5, 2}, {12, 1}, {13, 3}}, 4},
        {"a sample byte changed", {{7, 0x55}}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packet = hostPacket(Frame{}, Frame{});
        for (const auto& [at, value] : c.changes)
            packet[at] = value;
        VembaStreamReader reader(hostToDeviceLayout(4));
        decodeHost({packet}, reader);
        EXPECT_EQ(c.errors, reader.markerErrors());
    }
}

TEST(VembaStreamReader, RestartDropsTheFrameUnderWayAndStartsAtTheStreamsFirstByte)
{
    const Frame a = {1, 2, 3, 4};
    const Frame b = {5, 6, 7, 8};
    const Frame c = {9, 10, 11, 12};
    VembaStreamReader reader(hostToDeviceLayout(4));
    std::vector<Frame> decoded = decodeHost({hostPacket(a, b)}, reader);
    EXPECT_TRUE(decoded.empty());
    // A packet went missing: the next one starts a new stream.
    reader.restart();
    decoded = decodeHost({hostPacket(Frame{}, c), hostPacket(c, Frame{})}, reader);
    ASSERT_EQ(1u, decoded.size());
    EXPECT_EQ(c, decoded[0]);
    EXPECT_EQ(3u, reader.partialFrames()); // a's tail, b's head, and the first tail after restart
    EXPECT_EQ(0u, reader.markerErrors());
}

TEST(VembaStreamReader, PacketsOfWholeFramesKeepTheAlignmentAcrossPackets)
{
    // Eight channels: four pairs, 32 bytes per frame, host streams start at byte 20 of a frame.
    const tVembaLayout layout = hostToDeviceLayout(8);
    EXPECT_EQ(32u, layout.frameBytes());
    EXPECT_EQ(20u, layout.startCounter);
    // Byte roles and channels of the first row of each kind.
    EXPECT_EQ(0u, layout.role(0));
    EXPECT_EQ(1u, layout.role(4));
    EXPECT_EQ(3u, layout.role(12));
    EXPECT_EQ(6u, layout.channel(3));
    EXPECT_EQ(7u, layout.channel(31));
    EXPECT_EQ(1u, layout.channel(16));
}

TEST(VembaStreamWriter, DeviceStreamStartsWithTheMarkersTheHostExpects)
{
    std::vector<Frame> frames;
    for (int32_t k = 0; k < 8; ++k)
        frames.push_back({0x110000 * (k + 1) + 1, -(k + 1), 0x7F0000 + k, -0x800000 + k});
    size_t next = 0;
    VembaStreamWriter writer(deviceToHostLayout(4),
                             [&](std::span<int32_t> f)
                             {
                                 ASSERT_EQ(0u, f.size() % 4);
                                 for (size_t at = 0; at < f.size(); at += 4)
                                 {
                                     std::copy(frames[next].begin(), frames[next].end(),
                                               f.begin() + at);
                                     ++next;
                                 }
                             });
    std::vector<uint8_t> packet(16 * 6);
    writer.write(packet);

    // Markers of channels 0 and 2 (1 and 3), then channels 1 and 3 of frame 0 and their markers
    // (0 and 2), then channels 0 and 2 of frame 1 up to their low bytes.
    const Frame& f0 = frames[0];
    const Frame& f1 = frames[1];
    const std::vector<uint8_t> expected = {
        1, 3, hi(f0[1]), hi(f0[3]), mid(f0[1]), mid(f0[3]), lo(f0[1]), lo(f0[3]),
        0, 2, hi(f1[0]), hi(f1[2]), mid(f1[0]), mid(f1[2]), lo(f1[0]), lo(f1[2])};
    EXPECT_EQ(expected, std::vector<uint8_t>(packet.begin(), packet.begin() + 16));
    // The same rhythm goes on through the packet: every 16 bytes the same marker positions.
    for (size_t at = 0; at < packet.size(); at += 16)
    {
        EXPECT_EQ(1, packet[at]);
        EXPECT_EQ(3, packet[at + 1]);
        EXPECT_EQ(0, packet[at + 8]);
        EXPECT_EQ(2, packet[at + 9]);
    }
    EXPECT_EQ(7u, next) << "frames 0 to 6 are under way after six frames' worth of bytes";
}

TEST(VembaStreamWriter, HostStreamMatchesTheHandBuiltPacket)
{
    const Frame a = {0x010203, -0x010203, 0x7FFFFF, -0x800000};
    const Frame b = {0x0A0B0C, 0x0D0E0F, -2, 0x102030};
    const Frame frames[] = {a, b, Frame{}};
    size_t next = 0;
    VembaStreamWriter writer(hostToDeviceLayout(4),
                             [&](std::span<int32_t> f)
                             {
                                 for (size_t at = 0; at < f.size(); at += 4)
                                 {
                                     std::copy(frames[next].begin(), frames[next].end(),
                                               f.begin() + at);
                                     next = std::min<size_t>(next + 1, 2);
                                 }
                             });
    std::vector<uint8_t> packet(16);
    writer.write(packet);
    EXPECT_EQ(hostPacket(a, b), packet);
}

// Streams of many frames against a byte-by-byte encoding made here from the layout's roles,
// channels and markers: every layout and direction, written and read in pieces of every kind
// (single bytes, pieces that cut frames anywhere, packets of a microframe's frames, the whole
// stream at once), so that frames read or written whole and those cut by a piece's edges come
// out alike.
struct tStreamCase
{
    const char* name;
    tVembaLayout layout;
};

int32_t streamSample(uint32_t channel, uint32_t frame)
{
    // Every byte of a 24-bit sample varies from frame to frame and channel to channel, the
    // sign included.
    const uint32_t mixed = (frame + 1) * 2654435761u ^ (channel + 1) * 40503u;
    return static_cast<int32_t>(mixed << 8) >> 8;
}

std::vector<uint8_t> referenceStream(const tVembaLayout& layout, size_t bytes)
{
    std::vector<uint8_t> stream(bytes);
    for (size_t n = 0; n < bytes; ++n)
    {
        const size_t position = layout.startCounter + n;
        const uint32_t counter = static_cast<uint32_t>(position % layout.frameBytes());
        const uint32_t frame = static_cast<uint32_t>(position / layout.frameBytes());
        const uint32_t channel = layout.channel(counter);
        const int32_t sample = streamSample(channel, frame);
        switch (layout.role(counter))
        {
        case 0:
            stream[n] = hi(sample);
            break;
        case 1:
            stream[n] = mid(sample);
            break;
        case 2:
            stream[n] = lo(sample);
            break;
        default:
            stream[n] = layout.marker(channel);
            break;
        }
    }
    return stream;
}

const tStreamCase kStreamCases[] = {
    {"2 channels to the device", hostToDeviceLayout(2)},
    {"4 channels to the device", hostToDeviceLayout(4)},
    {"6 channels to the device", hostToDeviceLayout(6)},
    {"8 channels to the device", hostToDeviceLayout(8)},
    {"2 channels to the host", deviceToHostLayout(2)},
    {"4 channels to the host", deviceToHostLayout(4)},
    {"8 channels to the host", deviceToHostLayout(8)},
};

constexpr size_t kStreamFrames = 40;

// Piece lengths, repeated until the stream ends: 0 stands for the whole stream.
const std::vector<size_t> kPieces[] = {{1}, {7}, {3, 29, 1, 64}, {0}};

template <class Visit> void inPieces(size_t total, const std::vector<size_t>& pieces, Visit visit)
{
    size_t at = 0;
    for (size_t i = 0; at < total; ++i)
    {
        const size_t piece = pieces[i % pieces.size()];
        const size_t length = piece == 0 ? total : std::min(piece, total - at);
        visit(at, length);
        at += length;
    }
}

TEST(VembaStreamWriter, StreamsInAnyPiecesMatchTheLayoutByteForByte)
{
    for (const tStreamCase& c : kStreamCases)
    {
        // Whole frames' worth of bytes, as the device's packets carry, and a frame cut short.
        const size_t total = kStreamFrames * c.layout.frameBytes() + c.layout.pairs();
        const std::vector<uint8_t> expected = referenceStream(c.layout, total);
        for (const std::vector<size_t>& pieces : kPieces)
        {
            SCOPED_TRACE(std::string(c.name) + ", first piece " + std::to_string(pieces[0]));
            uint32_t next = 0;
            VembaStreamWriter writer(c.layout,
                                     [&](std::span<int32_t> frames)
                                     {
                                         const uint32_t channels = c.layout.channels;
                                         ASSERT_EQ(0u, frames.size() % channels);
                                         for (size_t at = 0; at < frames.size(); at += channels)
                                         {
                                             for (uint32_t ch = 0; ch < channels; ++ch)
                                                 frames[at + ch] = streamSample(ch, next);
                                             ++next;
                                         }
                                     });
            std::vector<uint8_t> written(total, 0xEE);
            inPieces(total, pieces,
                     [&](size_t at, size_t length)
                     { writer.write(std::span<uint8_t>(written.data() + at, length)); });
            EXPECT_EQ(expected, written);
            // The frame the last byte lands in and the one after the last whole frame.
            EXPECT_EQ((c.layout.startCounter + total) / c.layout.frameBytes() + 1, next);
        }
    }
}

TEST(VembaStreamReader, StreamsInAnyPiecesDecodeToTheFramesTheyCarry)
{
    for (const tStreamCase& c : kStreamCases)
    {
        const uint32_t frameBytes = c.layout.frameBytes();
        const size_t total = kStreamFrames * frameBytes + c.layout.pairs();
        std::vector<uint8_t> stream = referenceStream(c.layout, total);
        // Wrong markers in the first, cut frame, in frames read whole and in the cut last one.
        std::vector<size_t> wrongMarkers;
        for (size_t n = 0; n < total; ++n)
        {
            const uint32_t counter = (c.layout.startCounter + n) % frameBytes;
            if (c.layout.role(counter) == 3 && (n % 7 == 3 || n + frameBytes >= total))
                wrongMarkers.push_back(n);
        }
        for (const size_t n : wrongMarkers)
            stream[n] ^= 0x80;
        // Frame 0 begins before the stream; the last whole one ends where the cut one begins.
        const uint32_t firstWhole = c.layout.startCounter == 0 ? 0 : 1;
        const uint32_t endWhole =
            static_cast<uint32_t>((c.layout.startCounter + total) / frameBytes);
        for (const std::vector<size_t>& pieces : kPieces)
        {
            SCOPED_TRACE(std::string(c.name) + ", first piece " + std::to_string(pieces[0]));
            VembaStreamReader reader(c.layout);
            std::vector<std::vector<int32_t>> frames;
            inPieces(total, pieces,
                     [&](size_t at, size_t length)
                     {
                         reader.push(std::span<const uint8_t>(stream.data() + at, length),
                                     [&](std::span<const int32_t> block)
                                     {
                                         const uint32_t channels = c.layout.channels;
                                         ASSERT_EQ(0u, block.size() % channels);
                                         // The counts are up to date for the frames the sink
                                         // gets.
                                         EXPECT_EQ(frames.size() + block.size() / channels,
                                                   reader.frames());
                                         for (size_t at = 0; at < block.size(); at += channels)
                                             frames.emplace_back(block.begin() + at,
                                                                 block.begin() + at + channels);
                                     });
                     });
            ASSERT_EQ(endWhole - firstWhole, frames.size());
            for (uint32_t k = firstWhole; k < endWhole; ++k)
            {
                std::vector<int32_t> expected;
                for (uint32_t ch = 0; ch < c.layout.channels; ++ch)
                    expected.push_back(streamSample(ch, k));
                EXPECT_EQ(expected, frames[k - firstWhole]) << "frame " << k;
            }
            EXPECT_EQ(frames.size(), reader.frames());
            EXPECT_EQ(wrongMarkers.size(), reader.markerErrors());
            EXPECT_EQ(firstWhole, reader.partialFrames());
        }
    }
}

} // namespace
} // namespace QX::SIM
