// How an out request spreads its sample frames over its packets: as many frames as the paced in
// request delivered bytes (at least one per packet), spread evenly with a 16-bit fraction.
#pragma once

#include <km/Nt.h>
#include <usb/Urb.h>

struct tOutPacketLayout
{
    ULONG frames;         // frames the packets carry
    ULONG transferLength; // sum of the packet lengths
    bool capped;          // fewer frames than asked for fitted the packets or the slot
};

// Writes offsets, lengths and a not-done status into packetCount packets for receivedBytes
// delivered by the in request. No packet gets more than packetSize bytes and the packets
// together never more than slotBytes; when the frames do not fit they are capped.
tOutPacketLayout layoutOutPackets(USBD_ISO_PACKET_DESCRIPTOR* packets, ULONG packetCount,
                                  ULONG receivedBytes, ULONG frameBytes, ULONG packetSize,
                                  ULONG slotBytes);
