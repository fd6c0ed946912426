// How an out request spreads the frames its in request delivered over its packets.
#include "OutPacketLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Every length in the test is checked as a whole number of 16-byte frames.
constexpr ULONG FRAME = 16; // four channels of four bytes

struct LayoutCase
{
    // Row label shown by SCOPED_TRACE when a check fails.
    const char* what;
    ULONG packets;
    ULONG received;
    // Most bytes one packet may hold.
    ULONG packetSize;
    // Most bytes the whole transfer may hold.
    ULONG slotBytes;
    // Expected frames in each packet, in packet order.
    std::vector<ULONG> frames; // per packet
    // Whether the layout had to cut the received frames to fit packetSize or slotBytes.
    bool capped;
};

TEST(OutPacketLayout, SpreadsTheReceivedFramesEvenlyOverThePackets)
{
    // Worked rows: 768 / 16 = 48 frames over 8 packets gives 6 each; 784 bytes is 49 frames, so
    // the last packet takes 7; 7 frames over 3 gives 2, 2, 3; 2 packets of at most 4 frames cap
    // 100 frames to 8; a 20-frame slot over 4 packets gives 5 each.
    const LayoutCase cases[] = {
        {"768 bytes: eight packets of six", 8, 768, 512, 4096, {6, 6, 6, 6, 6, 6, 6, 6}, false},
        {"784 bytes: seven of six and a last of seven",
         8,
         784,
         512,
         4096,
         {6, 6, 6, 6, 6, 6, 6, 7},
         false},
        {"44 frames: fives and sixes", 8, 44 * FRAME, 512, 4096, {5, 6, 5, 6, 5, 6, 5, 6}, false},
        {"fewer bytes than a frame per packet: one each",
         8,
         5 * FRAME + 3,
         512,
         4096,
         {1, 1, 1, 1, 1, 1, 1, 1},
         false},
        {"nothing received: still one each", 8, 0, 512, 4096, {1, 1, 1, 1, 1, 1, 1, 1}, false},
        {"a partial frame is dropped", 8, 768 + 15, 512, 4096, {6, 6, 6, 6, 6, 6, 6, 6}, false},
        {"32 packets of four milliseconds", 32, 192 * FRAME, 512, 16384, std::vector<ULONG>(32, 6),
         false},
        {"more than the packets hold is capped", 2, 100 * FRAME, 4 * FRAME, 4096, {4, 4}, true},
        {"more than the slot holds is capped", 4, 40 * FRAME, 512, 20 * FRAME, {5, 5, 5, 5}, true},
        {"fifteen over four packets", 4, 15 * FRAME, 4 * FRAME, 4096, {3, 4, 4, 4}, false},
        {"the frame the fraction loses goes to the last packet",
         3,
         7 * FRAME,
         512,
         4096,
         {2, 2, 3},
         false},
    };
    // Each row gets fresh descriptors, and the trace names the row in any failure.
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<USBD_ISO_PACKET_DESCRIPTOR> packets(c.packets);
        const tOutPacketLayout layout = layoutOutPackets(packets.data(), c.packets, c.received,
                                                         FRAME, c.packetSize, c.slotBytes);
        ULONG offset = 0;
        ULONG total = 0;
        std::vector<ULONG> frames;
        for (const USBD_ISO_PACKET_DESCRIPTOR& p : packets)
        {
            // Packets must sit back to back from offset 0, hold whole frames and stay within
            // packetSize.
            EXPECT_EQ(p.Offset, offset);
            EXPECT_EQ(p.Length % FRAME, 0u);
            EXPECT_LE(p.Length, c.packetSize);
            frames.push_back(p.Length / FRAME);
            offset += p.Length;
            total += p.Length / FRAME;
        }
        EXPECT_EQ(frames, c.frames);
        // The returned totals must match the frames and bytes actually laid out, and the length
        // must stay within the slot.
        EXPECT_EQ(layout.frames, total);
        EXPECT_EQ(layout.transferLength, offset);
        EXPECT_LE(layout.transferLength, c.slotBytes);
        EXPECT_EQ(layout.capped, c.capped);
    }
}

} // namespace
