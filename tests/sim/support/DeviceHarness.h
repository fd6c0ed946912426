/*
 * Plays the host side of a simulated controller for tests, keeping one harness per test that must
 * not be copied or moved, because the completion callback captures this. Every completion is
 * appended to m_done, and control, send and read each submit one request and step microframes
 * until that request shows up there. runIso keeps four one-frame isochronous requests in flight
 * and resubmits each slot from the completion handler. It installs m_isoHandler only for its own
 * run, then orders the in packets by frame before handing them back.
 */
#pragma once
// The simulated audio interface plugged into a host controller, configured with its streaming
// setting, with helpers that play the host's part: messages on the bulk pipes and rolling
// isochronous requests in and out.

#include "sim/AudioInterface.h"
#include "usb/HostController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace QX::SIM::Testing
{

// Storage for one request record with room for its packet descriptors.
class UrbStorage
{
public:
    // Sized in 8-byte words, rounded up, so the record is aligned for its 64-bit fields. For
    // example, a 70-byte record takes 9 words. The words start zeroed, so header fields a helper
    // leaves unset read as zero.
    explicit UrbStorage(uint32_t packets = 8) : m_words((GET_ISO_URB_SIZE(packets) + 7) / 8, 0) {}
    // The pointer stays valid while this object lives, since the vector is never resized.
    URB* get() { return reinterpret_cast<URB*>(m_words.data()); }

private:
    std::vector<uint64_t> m_words;
};

class DeviceHarness
{
public:
    // Bytes reserved for one packet: the read buffer's size and the room of each in packet, so
    // eight packets fill 4096 bytes.
    static constexpr uint32_t kPacketRoom = 512;

    // gtest's ASSERT macros cannot be used in a constructor, so failures here are only recorded
    // and the test goes on.
    explicit DeviceHarness(AudioInterface::tSettings settings = {})
        : device(std::make_shared<AudioInterface>(std::move(settings)))
    {
        // Set before plugIn, so that the completions of the two setup requests below reach m_done.
        controller.setCompletionCallback([this](const USB::tCompletion& c) { onCompletion(c); });
        // Then the device is configured with configuration 1, and interface 0 is switched to the
        // streaming alternate setting.
        EXPECT_TRUE(controller.plugIn(device));
        EXPECT_EQ(USBD_STATUS_SUCCESS, control(0x00, USB::kRequestSetConfiguration, 1, 0));
        EXPECT_EQ(USBD_STATUS_SUCCESS,
                  control(0x01, USB::kRequestSetInterface, kStreamingAlternateSetting, 0));
    }

    USB::HostController controller{0x2F0};
    std::shared_ptr<AudioInterface> device;

    // Runs one control request with no data stage, since the length bytes of the setup packet are
    // zero. Value and index go low byte first, following the USB setup layout.
    USBD_STATUS control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index)
    {
        UrbStorage urb;
        URB_CONTROL_TRANSFER& t = urb.get()->UrbControlTransfer;
        t.Hdr.Length = sizeof(URB_CONTROL_TRANSFER);
        t.Hdr.Function = URB_FUNCTION_CONTROL_TRANSFER;
        t.TransferFlags = USBD_DEFAULT_PIPE_TRANSFER;
        const uint8_t setup[8] = {requestType,
                                  request,
                                  static_cast<uint8_t>(value),
                                  static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(index),
                                  static_cast<uint8_t>(index >> 8),
                                  0,
                                  0};
        std::memcpy(t.SetupPacket, setup, 8);
        // USBD_STATUS_PENDING stands for both a refused submission and no completion within 64
        // microframes.
        return runToCompletion(urb.get()) ? t.Hdr.Status : USBD_STATUS_PENDING;
    }

    // One message on the bulk out pipe.
    bool send(std::vector<uint8_t> message)
    {
        // The message is taken by value, so its bytes outlive the synchronous run that reads them.
        UrbStorage urb;
        URB_BULK_OR_INTERRUPT_TRANSFER& b = urb.get()->UrbBulkOrInterruptTransfer;
        b.Hdr.Length = sizeof(URB_BULK_OR_INTERRUPT_TRANSFER);
        b.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        b.PipeHandle = controller.findPipe(kEndpointMessagesOut);
        b.TransferBuffer = message.data();
        b.TransferBufferLength = static_cast<uint32_t>(message.size());
        return runToCompletion(urb.get()) && USBD_SUCCESS(b.Hdr.Status);
    }

    // The next message of the bulk in pipe, waiting at most the given microframes.
    std::optional<std::vector<uint8_t>> read(uint64_t microframes = 16)
    {
        UrbStorage urb;
        std::vector<uint8_t> buffer(kPacketRoom);
        URB_BULK_OR_INTERRUPT_TRANSFER& b = urb.get()->UrbBulkOrInterruptTransfer;
        b.Hdr.Length = sizeof(URB_BULK_OR_INTERRUPT_TRANSFER);
        b.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        b.PipeHandle = controller.findPipe(kEndpointMessagesIn);
        b.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
        b.TransferBuffer = buffer.data();
        b.TransferBufferLength = kPacketRoom;
        // On timeout the request is cancelled before the storage and buffer it points into go out
        // of scope.
        if (!runToCompletion(urb.get(), microframes))
        {
            controller.cancelUrb(urb.get());
            return std::nullopt;
        }
        if (USBD_ERROR(b.Hdr.Status))
            return std::nullopt;
        // On completion the length holds the bytes actually received. USBD_SHORT_TRANSFER_OK lets
        // a message shorter than kPacketRoom complete.
        buffer.resize(b.TransferBufferLength);
        return buffer;
    }

    // Sends a streaming command for the rate (or the stop command for 0) and returns the reply.
    std::optional<std::vector<uint8_t>> streaming(uint32_t rate)
    {
        // The stop command is the default, so any rate rateForHz does not know, 0 included, stops
        // the stream.
        std::vector<uint8_t> command = {Protocol::kStreaming, Protocol::kStopRateCode, 0, 0, 0, 1};
        if (const Protocol::tRate* r = Protocol::rateForHz(rate))
        {
            // The packet size follows the rate and the device's output count, and goes into the
            // command low byte first.
            const uint16_t size = Protocol::packetSizeFor(*r, device->outputs());
            command = {Protocol::kStreaming,
                       r->code,
                       Protocol::kFormatCode,
                       static_cast<uint8_t>(size),
                       static_cast<uint8_t>(size >> 8),
                       1};
        }
        EXPECT_TRUE(send(command));
        return read();
    }

    // Collects the in stream of the given frames with rolling one-frame requests, starting two
    // frames ahead; frames listed in skip get no request. Every packet's bytes, in order.
    std::vector<std::vector<uint8_t>> collectIn(uint32_t frames, std::vector<uint32_t> skip = {})
    {
        std::vector<std::vector<uint8_t>> packets;
        // An empty out list: in packets are sized by kPacketRoom, not by given data.
        runIso(kEndpointAudioIn, frames, skip, {}, packets);
        return packets;
    }

    // Plays packets on the out stream, eight per frame, starting two frames ahead; frames listed
    // in late get their request with a start frame already past.
    void playOut(const std::vector<std::vector<uint8_t>>& packets, std::vector<uint32_t> late = {})
    {
        std::vector<std::vector<uint8_t>> unused;
        // The frame count rounds up, so 20 packets take 3 frames. The four missing packets of the
        // last frame go out with length 0. The frames in late reuse runIso's skip list.
        runIso(kEndpointAudioOut, static_cast<uint32_t>((packets.size() + 7) / 8), late, packets,
               unused);
    }

private:
    // One request in flight, with room for eight full packets. frameIndex counts from the first
    // frame of the run.
    struct Slot
    {
        UrbStorage urb{8};
        std::vector<uint8_t> buffer = std::vector<uint8_t>(8 * kPacketRoom);
        uint32_t frameIndex = 0;
        bool busy = false;
    };

    void onCompletion(const USB::tCompletion& c)
    {
        m_done.push_back(c.urb);
        // Set only while runIso runs. Other requests are seen through m_done alone.
        if (m_isoHandler)
            m_isoHandler(c);
    }

    bool runToCompletion(URB* urb, uint64_t limit = 64)
    {
        // Cleared first, because the storage of a finished request can sit at the same address as
        // a new one and would otherwise count as its completion.
        m_done.clear();
        if (controller.submitUrb(urb, nullptr) != USB::kIoPending)
            return false;
        for (uint64_t i = 0; i < limit; ++i)
        {
            controller.runMicroframe();
            if (std::find(m_done.begin(), m_done.end(), urb) != m_done.end())
                return true;
        }
        return false;
    }

    void runIso(uint8_t endpoint, uint32_t frames, const std::vector<uint32_t>& skip,
                const std::vector<std::vector<uint8_t>>& out, std::vector<std::vector<uint8_t>>& in)
    {
        // Four slots keep up to four frames queued ahead of the controller.
        constexpr size_t kSlots = 4;
        std::vector<Slot> slots(kSlots);
        // Two frames of margin, so that the first requests are not already late when submitted.
        const uint32_t firstFrame = controller.currentFrameNumber() + 2;
        uint32_t nextFrame = 0;
        uint32_t completed = 0;
        // Bit 7 of the endpoint address marks the in direction, as in USB.
        const bool isIn = (endpoint & 0x80) != 0;
        auto contains = [](const std::vector<uint32_t>& v, uint32_t x)
        { return std::find(v.begin(), v.end(), x) != v.end(); };
        auto submitNext = [&](Slot& slot)
        {
            // Only in streams skip frames. A skipped frame counts as completed, so the wait below
            // still reaches frames.
            while (nextFrame < frames && contains(skip, nextFrame) && isIn)
                ++nextFrame, ++completed; // no request for this frame
            // After the last frame the slot is left idle.
            if (nextFrame >= frames)
                return;
            slot.frameIndex = nextFrame++;
            URB_ISOCH_TRANSFER& iso = slot.urb.get()->UrbIsochronousTransfer;
            // The whole record is cleared, so statuses and fields from the slot's previous request
            // do not carry over.
            std::memset(&iso, 0, GET_ISO_URB_SIZE(8));
            iso.Hdr.Length = static_cast<uint16_t>(GET_ISO_URB_SIZE(8));
            iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
            iso.PipeHandle = controller.findPipe(endpoint);
            iso.TransferFlags = isIn ? USBD_TRANSFER_DIRECTION_IN : 0;
            iso.TransferBuffer = slot.buffer.data();
            iso.NumberOfPackets = 8;
            iso.StartFrame = firstFrame + slot.frameIndex;
            if (!isIn && contains(skip, slot.frameIndex))
                iso.StartFrame = controller.currentFrameNumber() - 1;
            uint32_t offset = 0;
            for (uint32_t i = 0; i < 8; ++i)
            {
                // In packets each get the full room, at offsets 0, 512, and so on up to 3584. Out
                // packets are packed back to back, and indexes past the end of out get length 0.
                uint32_t length = kPacketRoom;
                if (!isIn)
                {
                    const size_t index = size_t(slot.frameIndex) * 8 + i;
                    const std::vector<uint8_t> empty;
                    const std::vector<uint8_t>& p = index < out.size() ? out[index] : empty;
                    length = static_cast<uint32_t>(p.size());
                    if (!p.empty())
                        std::memcpy(slot.buffer.data() + offset, p.data(), p.size());
                }
                iso.IsoPacket[i] = {offset, length, -1};
                offset += length;
            }
            // An out frame of eight empty packets still gets a transfer length of 1.
            iso.TransferBufferLength = isIn ? 8 * kPacketRoom : std::max<uint32_t>(offset, 1);
            slot.busy = true;
            // A failure here returns from the lambda only, and the missing completion then shows
            // up in the count check.
            ASSERT_EQ(USB::kIoPending, controller.submitUrb(slot.urb.get(), &slot));
        };
        // Filled in completion order and sorted by frame index below.
        std::vector<std::pair<uint32_t, std::vector<std::vector<uint8_t>>>> collected;
        m_isoHandler = [&](const USB::tCompletion& c)
        {
            auto* slot = static_cast<Slot*>(c.context);
            // Requests submitted by runToCompletion carry no context and are passed over here.
            if (!slot)
                return;
            slot->busy = false;
            ++completed;
            if (isIn)
            {
                const URB_ISOCH_TRANSFER& iso = slot->urb.get()->UrbIsochronousTransfer;
                std::vector<std::vector<uint8_t>> packets;
                for (uint32_t i = 0; i < 8; ++i)
                {
                    const auto& p = iso.IsoPacket[i];
                    const uint8_t* at = slot->buffer.data() + p.Offset;
                    // A failed packet yields an empty entry, so every frame still contributes
                    // eight.
                    packets.emplace_back(at, at + (USBD_SUCCESS(p.Status) ? p.Length : 0));
                }
                collected.emplace_back(slot->frameIndex, std::move(packets));
            }
            // The freed slot is resubmitted for the next frame straight from the completion
            // callback.
            submitNext(*slot);
        };
        for (Slot& slot : slots)
            submitNext(slot);
        // At eight microframes per frame, the guard allows the frames plus eight spare ones. For 4
        // frames that is 96 microframes.
        for (uint64_t guard = 0; completed < frames && guard < (uint64_t(frames) + 8) * 8; ++guard)
            controller.runMicroframe();
        // Cleared before the locals the handler captures by reference go out of scope.
        m_isoHandler = nullptr;
        EXPECT_EQ(frames, completed);
        std::sort(collected.begin(), collected.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [frame, packets] : collected)
        {
            for (auto& p : packets)
                in.push_back(std::move(p));
        }
    }

    std::vector<URB*> m_done;
    std::function<void(const USB::tCompletion&)> m_isoHandler;
};

} // namespace QX::SIM::Testing
