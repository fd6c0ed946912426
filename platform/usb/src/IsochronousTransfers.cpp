// Isochronous pipes: checking a request and placing it on the pipe's schedule, and one packet per
// microframe to or from the device.
#include "ControllerState.h"

#include <algorithm>

namespace QX::USB
{

using namespace detail;

namespace
{

// Upper bound on NumberOfPackets in one isochronous request.
constexpr uint32_t kMaxIsoPackets = 1024;
constexpr int32_t kMaxStartFrameLead = 1024; // a start frame must be less than this far ahead

} // namespace

// Moves at most one packet per call. It acts only when the head of `waiting` (kept ordered by
// first microframe) has its next packet due at exactly this microframe. Example: firstMicroframe
// 16 and nextPacket 3 act only at microframe 19; any other microframe returns untouched.
void HostController::Impl::runIso(Pipe& p, uint64_t microframe)
{
    if (p.waiting.empty())
        return;
    Request* r = p.waiting.front();
    if (r->firstMicroframe + r->nextPacket != microframe)
        return;
    URB_ISOCH_TRANSFER& iso = r->urb->UrbIsochronousTransfer;
    USBD_ISO_PACKET_DESCRIPTOR& packet = iso.IsoPacket[r->nextPacket];
    USBD_STATUS fault = USBD_STATUS_SUCCESS;
    // Every fault entry is scanned, so a later entry for the same packet index wins.
    for (const auto& [index, status] : r->packetFaults)
    {
        if (index == r->nextPacket)
            fault = status;
    }
    const uint8_t ep = p.endpoint.address;
    if (p.endpoint.isIn())
    {
        std::span<uint8_t> room(r->data + packet.Offset, packet.Length);
        if (USBD_ERROR(fault))
        {
            // The device sent its packet; it was lost on the way.
            scratch.assign(packet.Length, 0);
            // The model still produces its packet into a scratch buffer so its stream advances,
            // but the caller's buffer is left as it was.
            model->isoIn(ep, microframe, std::span<uint8_t>(scratch));
            packet.Status = fault;
            packet.Length = 0;
        }
        else
        {
            const uint32_t sent = model->isoIn(ep, microframe, room);
            // A model that claims more bytes than the room holds gets the packet marked as overrun
            // with zero length.
            if (sent > room.size())
            {
                packet.Status = USBD_STATUS_DATA_OVERRUN;
                packet.Length = 0;
            }
            else
            {
                packet.Status = USBD_STATUS_SUCCESS;
                packet.Length = sent;
            }
        }
    }
    else if (USBD_ERROR(fault))
    {
        packet.Status = fault;
    }
    else
    {
        model->isoOut(ep, microframe,
                      std::span<const uint8_t>(r->data + packet.Offset, packet.Length));
        packet.Status = USBD_STATUS_SUCCESS;
    }
    // The request completes only after its last packet has run.
    if (++r->nextPacket < r->packets)
        return;

    uint32_t errors = 0;
    uint32_t received = 0;
    // Failed packets count as errors; only successful packets add their lengths to the received
    // total.
    for (uint32_t i = 0; i < r->packets; ++i)
    {
        if (USBD_ERROR(iso.IsoPacket[i].Status))
            ++errors;
        else
            received += iso.IsoPacket[i].Length;
    }
    iso.ErrorCount = errors;
    // OUT requests report the whole buffer length; IN requests report, and write back, the sum of
    // the bytes received.
    uint32_t information = iso.TransferBufferLength;
    if (p.endpoint.isIn())
    {
        iso.TransferBufferLength = received;
        information = received;
    }
    // Fails only when every packet failed; partial loss still succeeds, with ErrorCount showing
    // how many packets failed.
    if (errors == r->packets)
        complete(r, kIoUnsuccessful, USBD_STATUS_ISOCH_REQUEST_FAILED, information, true);
    else
        complete(r, kIoSuccess, USBD_STATUS_SUCCESS, information, true);
}

// Checks an isochronous request and finds its place on the pipe's schedule.
USBD_STATUS HostController::Impl::scheduleIso(Pipe& p, Request& r)
{
    URB_ISOCH_TRANSFER& iso = r.urb->UrbIsochronousTransfer;
    const uint32_t packets = iso.NumberOfPackets;
    // The count must be a positive multiple of kMicroframesPerFrame, at most kMaxIsoPackets.
    // Example: 24 packets (3 frames) pass, 20 fail.
    if (packets == 0 || packets % kMicroframesPerFrame != 0 || packets > kMaxIsoPackets)
        return USBD_STATUS_INVALID_PARAMETER;
    // The URB must be long enough to hold all of its packet descriptors.
    if (iso.Hdr.Length < GET_ISO_URB_SIZE(packets))
        return USBD_STATUS_INVALID_PARAMETER;
    if (!r.data || r.length == 0)
        return USBD_STATUS_INVALID_PARAMETER;
    const uint32_t packetLimit =
        static_cast<uint32_t>(p.endpoint.maxPacketSize) * p.endpoint.transactionsPerMicroframe;
    uint64_t previousEnd = 0;
    // Packets must lie in the buffer in ascending, non-overlapping order. An OUT packet may not
    // exceed maxPacketSize × transactionsPerMicroframe (for example 1024 × 3 = 3072). IN packets
    // are not sized here, because an overrun is caught in runIso.
    for (uint32_t i = 0; i < packets; ++i)
    {
        const USBD_ISO_PACKET_DESCRIPTOR& packet = iso.IsoPacket[i];
        const uint64_t end = uint64_t(packet.Offset) + packet.Length;
        if (packet.Offset < previousEnd || end > r.length)
            return USBD_STATUS_INVALID_PARAMETER;
        if (!p.endpoint.isIn() && packet.Length > packetLimit)
            return USBD_STATUS_INVALID_PARAMETER;
        previousEnd = end;
    }

    // The first microframe of the next whole frame. Example: now 21 gives (2 + 1) × 8 = 24.
    const uint64_t nextFrameStart = (now / kMicroframesPerFrame + 1) * kMicroframesPerFrame;
    uint64_t first = 0;
    if (iso.TransferFlags & USBD_START_ISO_TRANSFER_ASAP)
    {
        // ASAP continues after this pipe's last scheduled microframe, but never before the next
        // frame. The next frame counts as 1 frame of lead. Example: scheduleEnd 40 and next 24
        // give (16 / 8) + 1 = 3, which is below the limit.
        first = std::max(p.isoScheduleEnd, nextFrameStart);
        if ((first - nextFrameStart) / kMicroframesPerFrame + 1 >= kMaxStartFrameLead)
            return USBD_STATUS_BAD_START_FRAME;
    }
    else
    {
        // The difference is taken as signed 32-bit, so a StartFrame behind the current frame gives
        // a negative lead and is refused. Example: now 21 and lead 3 give first = (2 + 3) × 8 =
        // 40.
        const int32_t lead = static_cast<int32_t>(iso.StartFrame - frameNumber());
        if (lead < 1 || lead >= kMaxStartFrameLead)
            return USBD_STATUS_BAD_START_FRAME;
        first = (now / kMicroframesPerFrame + static_cast<uint64_t>(lead)) * kMicroframesPerFrame;
    }
    const uint64_t last = first + packets;
    // The request is refused if its half-open range [first, last) overlaps the range of any
    // request already waiting.
    for (const Request* other : p.waiting)
    {
        const uint64_t otherEnd = other->firstMicroframe + other->packets;
        if (first < otherEnd && other->firstMicroframe < last)
            return USBD_STATUS_ISOCH_OVERLAP;
    }

    // The chosen frame is written back into the URB, so an ASAP caller learns where the request
    // landed.
    iso.StartFrame = firstFrameNumber + static_cast<uint32_t>(first / kMicroframesPerFrame);
    iso.ErrorCount = 0;
    r.firstMicroframe = first;
    r.packets = packets;
    r.nextPacket = 0;
    // isoScheduleEnd only grows here; resetPipe sets it back to 0.
    p.isoScheduleEnd = std::max(p.isoScheduleEnd, last);
    // The request is inserted before the first later start, which keeps `waiting` sorted; equal
    // starts go after those already queued.
    auto at = std::find_if(p.waiting.begin(), p.waiting.end(),
                           [&](const Request* o) { return o->firstMicroframe > first; });
    p.waiting.insert(at, &r);
    if (const tFault* f = takeFault(eFault::ePacketStatus, p.endpoint.address))
    {
        // takeFault has already counted the act, so a rule whose packetIndex lies beyond this
        // request is used up with no effect.
        if (f->packetIndex < packets)
            r.packetFaults.emplace_back(f->packetIndex, f->usbdStatus);
    }
    return USBD_STATUS_SUCCESS;
}

} // namespace QX::USB
