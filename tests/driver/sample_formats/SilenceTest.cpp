// Silence of every format: zero samples and, where the format has them, the markers in their
// places; never a byte outside the request's buffer.
#include "CodecTestSupport.h"

using namespace fmtmodel;
using namespace USBAudioFormat;

namespace
{

// Adds nothing to CodecTest; the tests rely on its helpers, such as Request and hex.
class Silence : public CodecTest
{
};

// One expected silence pattern. `bytes` covers the whole request buffer, so its length equals the
// sum of `packets`, and any byte the filler skipped would still read 0xEE.
struct SilenceRow
{
    const char* name;
    void (*fill)(uint32_t, const tIsocRequest&);
    uint32_t channels;
    std::vector<uint32_t> packets;
    std::vector<uint8_t> bytes;
};

// In the two-packet Vemba2 row, the 48 bytes repeat the one-packet 16-byte pattern three times.
// The pattern therefore runs on in 16-byte steps through the packet boundary at byte 16. The
// 5-byte row stops right after the first marker byte.
const SilenceRow ROWS[] = {
    {"Vemba2 x4, one packet",
     silenceVemba2,
     4,
     {16},
     {0, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}},
    {"Vemba2 x4, two packets", silenceVemba2, 4, {16, 32}, {0, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0,
                                                            0, 2, 0, 0, 0, 0, 0, 0, 1, 3, 0, 0,
                                                            0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0,
                                                            1, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}},
    {"Vemba2 x2", silenceVemba2, 2, {16}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    {"Vemba2 x4, packet ends in a marker row", silenceVemba2, 4, {5}, {0, 0, 0, 0, 1}},
    {"Vemba3 x4", silenceVemba3, 4, {16, 16}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3,
                                               0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}},
    {"Vemba3 x2", silenceVemba3, 2, {16}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
    {"plain", silence, 4, {16, 8}, std::vector<uint8_t>(24, 0)},
};

TEST_F(Silence, WritesTheSilenceRows)
{
    for (const SilenceRow& row : ROWS)
    {
        SCOPED_TRACE(row.name);
        // The 0xEE fill lets untouched bytes stand out from the zeros and markers in the hex
        // comparison.
        Request request = Request::withPackets(row.packets, 0xEE);
        row.fill(row.channels, request.view());
        EXPECT_EQ(hex(request.buffer), hex(row.bytes));
    }
}

// The silence of a format is what its encoder sends for zero samples, packet layout included.
TEST_F(Silence, MatchesEncodedZeroSamples)
{
    for (uint32_t format : ALL_FORMATS)
    {
        for (uint32_t channels : {2u, 4u, 8u})
        {
            SCOPED_TRACE(std::string(formatName(format)) + " x" + std::to_string(channels));
            const uint32_t frameBytes = uint32_t(frameLayout(format, channels).size());
            // The packet lengths total 6 + 0 + 6 + 7 = 19 frames. That is fewer than the 24 zero
            // frames, so the model stream never runs dry. The empty packet checks that a
            // zero-length packet writes nothing and does not shift the pattern of the packets
            // after it.
            const std::vector<uint32_t> lengths = {6 * frameBytes, 0, 6 * frameBytes,
                                                   7 * frameBytes};
            const auto zeros = makeFrames(24, channels, [](uint32_t, uint32_t) { return 0; });
            Request request = Request::withPackets(lengths, 0xEE);
            // An OUT request's packets have not been sent yet: their status does not matter.
            request.packets[2].status = -1;
            fillSilence(format, channels, request.view());
            EXPECT_EQ(hex(request.buffer),
                      hex(encodedStream(format, channels, zeros, lengths, nullptr)));
        }
    }
}

TEST_F(Silence, FillersSelectedByFormatCode)
{
    struct Case
    {
        uint32_t format;
        void (*fill)(uint32_t, const tIsocRequest&);
    };
    // The codes 0x01, 0x80 and 0xFFFFFFFF name none of the Vemba formats, and they are expected to
    // fall back to the plain zero filler, like the two PCM24 codes.
    const Case cases[] = {
        {FORMAT_VEMBA0, silence}, {FORMAT_VEMBA2, silenceVemba2}, {FORMAT_VEMBA3, silenceVemba3},
        {FORMAT_PCM24, silence},  {FORMAT_PCM24_PACKED, silence}, {0x01, silence},
        {0x80, silence},          {0xFFFFFFFF, silence}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        // Two identically filled requests let dispatch by format code and the direct call be
        // compared byte for byte.
        Request byCode = Request::withPackets({32, 32}, 0xEE);
        Request direct = Request::withPackets({32, 32}, 0xEE);
        fillSilence(c.format, 4, byCode.view());
        c.fill(4, direct.view());
        EXPECT_EQ(hex(byCode.buffer), hex(direct.buffer));
    }
}

// A packet that claims more than the buffer holds is cut at the buffer's end; a channel count
// without channel pairs gets zeros only (no marker row every 0 bytes).
TEST_F(Silence, StaysInsideTheBuffer)
{
    struct Case
    {
        const char* name;
        void (*fill)(uint32_t, const tIsocRequest&);
        uint32_t channels;
    };
    const Case cases[] = {{"plain", silence, 4},
                          {"Vemba2", silenceVemba2, 4},
                          {"Vemba3", silenceVemba3, 4},
                          {"Vemba2, no pair", silenceVemba2, 1},
                          {"Vemba2, no channel", silenceVemba2, 0},
                          {"Vemba3, no channel", silenceVemba3, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Request request = Request::withPackets({16, 16}, 0xEE);
        request.packets[1].length = 64; // reaches 48 bytes past the buffer
        // The buffer grows to 48 bytes while the view below still says 32. Bytes 32 to 47 are
        // therefore real memory the filler must leave at 0xEE, so an overrun shows up as a changed
        // byte.
        request.buffer.resize(32 + 16, 0xEE);
        tIsocRequest view = request.view();
        // Packet 1 starts at offset 16 and claims 64 bytes, ending at 80. Only the 16 bytes up to
        // 32 lie inside the stated buffer.
        view.bufferSize = 32;
        c.fill(c.channels, view);
        for (size_t i = 32; i < request.buffer.size(); ++i)
        {
            ASSERT_EQ(request.buffer[i], 0xEE) << "byte " << i << " lies past the buffer";
        }
        for (size_t i = 0; i < 32; ++i)
        {
            // Every byte up to the cut must be written, with zeros or markers, including the 0-
            // and 1-channel cases that get zeros only.
            ASSERT_NE(request.buffer[i], 0xEE) << "byte " << i << " was not filled";
        }
    }
}

} // namespace
