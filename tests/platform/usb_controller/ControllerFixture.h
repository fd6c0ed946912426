/*
 * A scripted device stands behind a HostController whose frame count starts at kFirstFrame. SetUp
 * plugs the device in and installs a completion callback that appends each completion, with the
 * microframe count at delivery, to delivered. Tests format bulk, isochronous and control records
 * in UrbStorage, submit them through submit, and step the controller with runMicroframe(s) or
 * runUntilDone. They then read delivered and the device's logs. formatBulk and formatIso take
 * their pipe handle from findPipe, so they must run after selectStreamingSetting has created the
 * pipes; before that, the record holds whatever findPipe returns.
 */
#pragma once
// A scripted device and a fixture that plugs it into a controller, configures it and records
// every completion with the microframe in which it was delivered.

#include "usb/HostController.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace QX::USB::Testing
{

// The fixture tests bit 0x80 of these addresses to tell in endpoints from out endpoints and to set
// the direction flags.
constexpr uint8_t kBulkIn = 0x81;
constexpr uint8_t kBulkOut = 0x01;
constexpr uint8_t kIsoIn = 0x82;
constexpr uint8_t kIsoOut = 0x06;
constexpr uint16_t kPacketSize = 512;

// Seven bytes: length, type, address, attributes, max packet size low byte then high byte, and
// interval 1. For example, size 512 gives 0x00 then 0x02.
inline std::vector<uint8_t> endpointDescriptor(uint8_t address, uint8_t attributes, uint16_t size)
{
    return {7,
            kDescriptorEndpoint,
            address,
            attributes,
            static_cast<uint8_t>(size & 0xFF),
            static_cast<uint8_t>(size >> 8),
            1};
}

// Configuration 1, interface 0: setting 0 without endpoints, setting 1 with four endpoints.
inline std::vector<uint8_t> testConfiguration()
{
    // Byte 2, the total length, starts at 0 and is filled in at the end. Byte 4 is one interface
    // and byte 5 is configuration value 1, the only value SetConfiguration accepts.
    std::vector<uint8_t> c = {9, kDescriptorConfiguration, 0, 0, 1, 1, 0, 0x80, 50};
    const std::vector<uint8_t> alt0 = {9, kDescriptorInterface, 0, 0, 0, 0xFF, 0, 0, 0};
    // Byte 4 counts the setting's endpoints: 0 for setting 0, and 4 for setting 1, matching the
    // four endpoint descriptors appended after it.
    const std::vector<uint8_t> alt1 = {9, kDescriptorInterface, 0, 1, 4, 0xFF, 0, 0, 0};
    c.insert(c.end(), alt0.begin(), alt0.end());
    c.insert(c.end(), alt1.begin(), alt1.end());
    for (const auto& ep :
         {endpointDescriptor(kBulkIn, 2, kPacketSize), endpointDescriptor(kBulkOut, 2, kPacketSize),
          endpointDescriptor(kIsoIn, 1, kPacketSize), endpointDescriptor(kIsoOut, 1, kPacketSize)})
        c.insert(c.end(), ep.begin(), ep.end());
    // The total is 9 + 9 + 9 + 4 × 7 = 55 bytes, which fits the single byte written here.
    c[2] = static_cast<uint8_t>(c.size());
    return c;
}

// Each hook records what the controller asked for. The public fields let a test script replies,
// stalls and queued messages between microframes.
class ScriptedDevice : public DeviceModel
{
public:
    struct IsoCall
    {
        uint8_t endpoint;
        uint64_t microframe;
        std::vector<uint8_t> data;
    };

    std::vector<uint8_t> device = {18,   1,    0,    2,    0xFF, 0, 0, 64, 0x34,
                                   0x12, 0x78, 0x56, 0x07, 0x01, 1, 2, 3,  1};
    std::vector<uint8_t> configuration = testConfiguration();
    std::vector<tSetupPacket> controlLog;
    std::vector<uint8_t> controlReply;
    bool stallControl = false;
    std::vector<std::vector<uint8_t>> bulkOutLog;
    bool stallBulkOut = false;
    std::deque<std::vector<uint8_t>> bulkInQueue;
    std::vector<IsoCall> isoLog;
    uint32_t isoInBytes = 96; // what the device sends per in transaction
    std::vector<uint8_t> resets;
    uint64_t microframesSeen = 0;

    std::vector<uint8_t> descriptor(uint8_t type, uint8_t index, uint16_t) const override
    {
        if (type == kDescriptorDevice)
            return device;
        if (type == kDescriptorConfiguration && index == 0)
            return configuration;
        if (type == kDescriptorString && index == 0)
            return {4, kDescriptorString, 0x09, 0x04};
        if (type == kDescriptorString && index == 3)
            return makeStringDescriptor(u"SN42");
        return {};
    }
    // Every request is logged first, even a stalled one. An out request reports its whole data
    // stage accepted; an in request copies at most controlReply's size into the data stage.
    tControlResult controlRequest(const tSetupPacket& setup, std::span<uint8_t> data) override
    {
        controlLog.push_back(setup);
        if (stallControl)
            return {true, 0};
        if (!setup.isIn())
            return {false, static_cast<uint32_t>(data.size())};
        const size_t n = std::min(controlReply.size(), data.size());
        std::memcpy(data.data(), controlReply.data(), n);
        return {false, static_cast<uint32_t>(n)};
    }
    void endpointReset(uint8_t endpoint) override { resets.push_back(endpoint); }
    bool bulkOut(uint8_t, std::span<const uint8_t> message) override
    {
        if (stallBulkOut)
            return false;
        bulkOutLog.emplace_back(message.begin(), message.end());
        return true;
    }
    // The return value is the full message size even when the buffer is smaller and only part is
    // copied. The message leaves the queue either way, so an oversized message is lost. nullopt
    // leaves the read waiting.
    std::optional<uint32_t> bulkIn(uint8_t, std::span<uint8_t> buffer) override
    {
        if (bulkInQueue.empty())
            return std::nullopt;
        std::vector<uint8_t> m = bulkInQueue.front();
        bulkInQueue.pop_front();
        std::memcpy(buffer.data(), m.data(), std::min(m.size(), buffer.size()));
        return static_cast<uint32_t>(m.size());
    }
    void startMicroframe(uint64_t) override { ++microframesSeen; }
    // isoInBytes is returned even when the buffer is smaller than the bytes written into it. The
    // log keeps no data for in transactions.
    uint32_t isoIn(uint8_t endpoint, uint64_t microframe, std::span<uint8_t> buffer) override
    {
        // Each byte tells the microframe it was sent in.
        for (size_t i = 0; i < std::min<size_t>(buffer.size(), isoInBytes); ++i)
            buffer[i] = static_cast<uint8_t>(microframe + i);
        isoLog.push_back({endpoint, microframe, {}});
        return isoInBytes;
    }
    void isoOut(uint8_t endpoint, uint64_t microframe, std::span<const uint8_t> data) override
    {
        isoLog.push_back({endpoint, microframe, std::vector<uint8_t>(data.begin(), data.end())});
    }
};

// Storage for one request record with room for its packet descriptors.
class UrbStorage
{
public:
    // Words are uint64_t, so the record is 8-byte aligned and starts zeroed. The size is
    // GET_ISO_URB_SIZE rounded up to whole words, plus one spare word. A count of 0 is sized as
    // one packet.
    explicit UrbStorage(uint32_t packets = 0)
        : m_words((GET_ISO_URB_SIZE(packets ? packets : 1) + 7) / 8 + 1, 0)
    {
    }
    URB* get() { return reinterpret_cast<URB*>(m_words.data()); }
    URB* operator->() { return get(); }

private:
    std::vector<uint64_t> m_words;
};

struct Delivered
{
    tCompletion completion;
    uint64_t microframe; // the controller's microframe count when it arrived
};

class ControllerTest : public ::testing::Test
{
protected:
    // Tests turn a frame into a microframe count as (frame - kFirstFrame) × 8. For example, frame
    // kFirstFrame + 2 starts at microframe 16.
    static constexpr uint32_t kFirstFrame = 0x500;

    HostController controller{kFirstFrame};
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
    std::vector<Delivered> delivered;

    void SetUp() override
    {
        // A test that sets its own completion callback replaces this one, and delivered then stays
        // empty.
        controller.setCompletionCallback(
            [this](const tCompletion& c) {
                delivered.push_back({c, controller.currentMicroframe()});
            });
        ASSERT_TRUE(controller.plugIn(device));
    }

    // Submits a request. The log of completions goes by the record's address, and a record made
    // after another one was freed often lies at the same address: what the log holds for that
    // address belongs to the earlier record and is forgotten here.
    int32_t submit(URB* urb, void* context = nullptr, uint64_t timeoutMicroframes = 0)
    {
        std::erase_if(delivered, [urb](const Delivered& d) { return d.completion.urb == urb; });
        return controller.submitUrb(urb, context, timeoutMicroframes);
    }

    // Runs microframes until the request completes (at most limit of them).
    const tCompletion* runUntilDone(URB* urb, uint64_t limit = 64)
    {
        // The log is checked limit + 1 times, but at most limit microframes are run. A completion
        // already logged returns without running any, and limit 0 only looks. The pointer points
        // into delivered, so it holds only until the next append.
        for (uint64_t i = 0; i <= limit; ++i)
        {
            for (const Delivered& d : delivered)
            {
                if (d.completion.urb == urb)
                    return &d.completion;
            }
            if (i < limit)
                controller.runMicroframe();
        }
        return nullptr;
    }

    int count(URB* urb) const
    {
        int n = 0;
        for (const Delivered& d : delivered)
            n += d.completion.urb == urb ? 1 : 0;
        return n;
    }

    // Builds the 8-byte setup packet with value, index and length little-endian, for the default
    // pipe. Bit 1 of the flags is added when requestType has bit 0x80. The length is data's size,
    // or 0 without data.
    const tCompletion* control(URB* urb, uint8_t requestType, uint8_t request, uint16_t value,
                               uint16_t index, std::vector<uint8_t>* data = nullptr)
    {
        // The same record is reused across calls, so the transfer part is cleared each time.
        std::memset(urb, 0, sizeof(URB_CONTROL_TRANSFER));
        URB_CONTROL_TRANSFER& t = urb->UrbControlTransfer;
        t.Hdr.Length = sizeof(URB_CONTROL_TRANSFER);
        t.Hdr.Function = URB_FUNCTION_CONTROL_TRANSFER;
        t.TransferFlags = USBD_DEFAULT_PIPE_TRANSFER | ((requestType & 0x80) ? 1u : 0u);
        const uint16_t length = data ? static_cast<uint16_t>(data->size()) : 0;
        const uint8_t setup[8] = {requestType,
                                  request,
                                  static_cast<uint8_t>(value & 0xFF),
                                  static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(index & 0xFF),
                                  static_cast<uint8_t>(index >> 8),
                                  static_cast<uint8_t>(length & 0xFF),
                                  static_cast<uint8_t>(length >> 8)};
        std::memcpy(t.SetupPacket, setup, 8);
        t.TransferBuffer = data ? data->data() : nullptr;
        t.TransferBufferLength = length;
        EXPECT_EQ(kIoPending, submit(urb));
        return runUntilDone(urb);
    }

    // Configuration 1, then interface 0 setting 1, which brings the four streaming pipes. Clearing
    // delivered afterwards lets tests count only their own completions.
    void selectStreamingSetting()
    {
        UrbStorage urb;
        const tCompletion* c = control(urb.get(), 0x00, kRequestSetConfiguration, 1, 0);
        ASSERT_TRUE(c && c->ioStatus == kIoSuccess);
        c = control(urb.get(), 0x01, kRequestSetInterface, 1, 0);
        ASSERT_TRUE(c && c->ioStatus == kIoSuccess);
        delivered.clear();
    }

    // An isochronous request of uniform packets of kPacketSize bytes.
    void formatIso(URB* urb, uint8_t endpoint, uint32_t packets, std::vector<uint8_t>& buffer,
                   uint32_t startFrame, uint32_t packetLength = kPacketSize)
    {
        // The buffer always holds packets × kPacketSize bytes, even when packetLength is smaller.
        // Packet i starts at i × kPacketSize, e.g. packet 3 at byte 1536.
        buffer.assign(size_t(packets) * kPacketSize, 0);
        std::memset(urb, 0, GET_ISO_URB_SIZE(packets));
        URB_ISOCH_TRANSFER& iso = urb->UrbIsochronousTransfer;
        iso.Hdr.Length = static_cast<uint16_t>(GET_ISO_URB_SIZE(packets));
        iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        iso.PipeHandle = controller.findPipe(endpoint);
        iso.TransferFlags = (endpoint & 0x80) ? USBD_TRANSFER_DIRECTION_IN : 0;
        iso.TransferBuffer = buffer.data();
        iso.TransferBufferLength = static_cast<uint32_t>(buffer.size());
        iso.StartFrame = startFrame;
        iso.NumberOfPackets = packets;
        for (uint32_t i = 0; i < packets; ++i)
        {
            iso.IsoPacket[i].Offset = i * kPacketSize;
            iso.IsoPacket[i].Length = packetLength;
            // Every packet status starts at all ones, so a packet the controller leaves unwritten
            // fails a status check.
            iso.IsoPacket[i].Status = static_cast<USBD_STATUS>(0xFFFFFFFF);
        }
    }

    void formatBulk(URB* urb, uint8_t endpoint, std::vector<uint8_t>& buffer)
    {
        std::memset(urb, 0, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER));
        URB_BULK_OR_INTERRUPT_TRANSFER& b = urb->UrbBulkOrInterruptTransfer;
        b.Hdr.Length = sizeof(URB_BULK_OR_INTERRUPT_TRANSFER);
        b.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        b.PipeHandle = controller.findPipe(endpoint);
        // In reads also get the short-transfer flag, so a message shorter than the buffer
        // completes it, e.g. a 2-byte message into 512 bytes.
        b.TransferFlags =
            (endpoint & 0x80) ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
        b.TransferBuffer = buffer.data();
        b.TransferBufferLength = static_cast<uint32_t>(buffer.size());
    }

    // Microframes of one endpoint's isochronous transactions, in order.
    std::vector<uint64_t> isoMicroframes(uint8_t endpoint) const
    {
        std::vector<uint64_t> out;
        for (const auto& call : device->isoLog)
        {
            if (call.endpoint == endpoint)
                out.push_back(call.microframe);
        }
        return out;
    }
};

} // namespace QX::USB::Testing
