/*
 * Spreads a paced frame count over an out request's packets. The count comes from the in request's
 * bytes and is capped to what the packets and the slot hold. It is then split with a 16.16
 * fixed-point step and turned into byte offsets and lengths only at the end.
 */
#include "OutPacketLayout.h"

tOutPacketLayout layoutOutPackets(USBD_ISO_PACKET_DESCRIPTOR* packets, ULONG packetCount,
                                  ULONG receivedBytes, ULONG frameBytes, ULONG packetSize,
                                  ULONG slotBytes)
{
    tOutPacketLayout layout{0, 0, false};
    // Both values are divisors below; the empty layout has zero frames and zero length.
    if (packetCount == 0 || frameBytes == 0)
    {
        return layout;
    }
    ULONG frames = receivedBytes / frameBytes;
    if (frames < packetCount)
    {
        frames = packetCount;
    }
    const ULONG perPacket = packetSize / frameBytes;
    ULONGLONG fitting = ULONGLONG{perPacket} * packetCount;
    if (fitting > slotBytes / frameBytes)
    {
        fitting = slotBytes / frameBytes;
    }
    if (frames > fitting)
    {
        frames = static_cast<ULONG>(fitting);
        layout.capped = true;
    }

    // Example: 45 frames over 8 packets give a step of 5.625 frames, so the loop hands out 5, 6,
    // 5, 6, 6, 5, 6, 6 frames, 45 in all.
    const ULONGLONG step = (ULONGLONG{frames} << 16) / packetCount;
    ULONGLONG fraction = 0;
    ULONG remaining = frames;
    for (ULONG i = 0; i < packetCount; ++i)
    {
        const ULONGLONG sum = step + fraction;
        ULONG n = static_cast<ULONG>(sum >> 16);
        if (n > remaining)
        {
            n = remaining;
        }
        remaining -= n;
        packets[i].Length = n; // in frames until the end
        fraction = sum & 0xFFFF;
    }
    // Flooring the step can leave a few frames undistributed, and the last packet takes them.
    packets[packetCount - 1].Length += remaining;
    // What the last packet cannot hold goes back to earlier packets with room; the frames fit
    // the packets as a whole.
    for (ULONG i = packetCount - 1; i > 0 && packets[packetCount - 1].Length > perPacket; --i)
    {
        ULONG excess = packets[packetCount - 1].Length - perPacket;
        ULONG& earlier = packets[i - 1].Length;
        const ULONG room = perPacket > earlier ? perPacket - earlier : 0;
        const ULONG moved = excess < room ? excess : room;
        earlier += moved;
        packets[packetCount - 1].Length -= moved;
    }
    // Lengths become bytes only here, so the offsets are contiguous and transferLength equals the
    // bytes the packets carry.
    ULONG offset = 0;
    for (ULONG i = 0; i < packetCount; ++i)
    {
        packets[i].Offset = offset;
        packets[i].Length *= frameBytes;
        packets[i].Status = static_cast<USBD_STATUS>(0xFFFFFFFFu);
        offset += packets[i].Length;
    }
    layout.frames = frames;
    layout.transferLength = offset;
    return layout;
}
