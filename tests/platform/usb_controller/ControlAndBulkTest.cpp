// The default pipe's standard requests, class and vendor requests reaching the device, and bulk
// messages in both directions.

#include "ControllerFixture.h"

namespace QX::USB::Testing
{
namespace
{

// Each case gives the room the buffer offers, and the answer is the descriptor cut to that room.
// For example, the 18-byte device descriptor with room 4 gives 18, 1, 0, 2. The two cases with an
// empty expected vector are ones ScriptedDevice::descriptor has nothing for.
TEST_F(ControllerTest, DescriptorRequestsAreAnsweredFromTheDevicesDescriptors)
{
    struct Case
    {
        uint8_t type;
        uint8_t index;
        uint32_t room;
        std::vector<uint8_t> expected; // empty: the device stalls
    };
    const std::vector<uint8_t> config = testConfiguration();
    const std::vector<uint8_t> serial = makeStringDescriptor(u"SN42");
    const Case cases[] = {
        {kDescriptorDevice, 0, 4, {18, 1, 0, 2}},
        {kDescriptorDevice, 0, 64, device->device},
        {kDescriptorConfiguration, 0, 9, {config.begin(), config.begin() + 9}},
        {kDescriptorConfiguration, 0, 255, config},
        {kDescriptorString, 0, 255, {4, 3, 0x09, 0x04}},
        {kDescriptorString, 3, 255, serial},
        {kDescriptorString, 7, 255, {}},
        {kDescriptorConfiguration, 1, 255, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " index " << int(c.index));
        delivered.clear();
        UrbStorage urb;
        // The 0xEE fill makes any byte the controller failed to write differ from expected.
        std::vector<uint8_t> buffer(c.room, 0xEE);
        URB_CONTROL_DESCRIPTOR_REQUEST& d = urb->UrbControlDescriptorRequest;
        d.Hdr.Length = sizeof(URB_CONTROL_DESCRIPTOR_REQUEST);
        d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
        d.TransferBuffer = buffer.data();
        d.TransferBufferLength = c.room;
        d.DescriptorType = c.type;
        d.Index = c.index;
        // Only string requests with a nonzero index carry a language id; index 0 asks for the
        // language list itself.
        d.LanguageId = c.type == kDescriptorString && c.index ? 0x0409 : 0;
        ASSERT_EQ(kIoPending, submit(urb.get()));
        const tCompletion* done = runUntilDone(urb.get(), 2);
        ASSERT_NE(nullptr, done);
        if (c.expected.empty())
        {
            // A descriptor the device lacks is a stall: unsuccessful, with nothing moved.
            EXPECT_EQ(USBD_STATUS_STALL_PID, d.Hdr.Status);
            EXPECT_EQ(kIoUnsuccessful, done->ioStatus);
            EXPECT_EQ(0u, d.TransferBufferLength);
            continue;
        }
        EXPECT_EQ(kIoSuccess, done->ioStatus);
        EXPECT_EQ(c.expected.size(), d.TransferBufferLength);
        EXPECT_EQ(c.expected.size(), done->information);
        buffer.resize(d.TransferBufferLength);
        EXPECT_EQ(c.expected, buffer);
    }
    EXPECT_TRUE(device->controlLog.empty()) << "standard device requests are the controller's";
}

// With no buffer and zero room the request still succeeds and moves nothing. This calls submitUrb
// directly; submit would only add clearing of old log entries.
TEST_F(ControllerTest, DescriptorRequestWithoutRoomSucceedsWithNothing)
{
    UrbStorage urb;
    URB_CONTROL_DESCRIPTOR_REQUEST& d = urb->UrbControlDescriptorRequest;
    d.Hdr.Length = sizeof(URB_CONTROL_DESCRIPTOR_REQUEST);
    d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    d.TransferBuffer = nullptr;
    d.TransferBufferLength = 0;
    d.DescriptorType = kDescriptorConfiguration;
    d.Index = 0;
    d.LanguageId = 0x0409;
    ASSERT_EQ(kIoPending, controller.submitUrb(urb.get(), nullptr));
    const tCompletion* done = runUntilDone(urb.get(), 2);
    ASSERT_NE(nullptr, done);
    EXPECT_EQ(kIoSuccess, done->ioStatus);
    EXPECT_EQ(0u, d.TransferBufferLength);
    EXPECT_EQ(0u, done->information);
}

// Before SetConfiguration there are no pipes and the value is 0. SetInterface is stalled at that
// point, and so is configuration 2, since the device has only configuration 1.
TEST_F(ControllerTest, ConfigurationAndAlternateSettingDecideThePipes)
{
    EXPECT_TRUE(controller.pipes().empty());
    EXPECT_EQ(0, controller.configurationValue());
    UrbStorage urb;
    // The comma runs the request and then reads the record's own status.
    EXPECT_EQ(USBD_STATUS_STALL_PID,
              (control(urb.get(), 0x01, kRequestSetInterface, 1, 0), urb->UrbHeader.Status))
        << "no alternate setting before a configuration";
    EXPECT_EQ(USBD_STATUS_STALL_PID,
              (control(urb.get(), 0x00, kRequestSetConfiguration, 2, 0), urb->UrbHeader.Status));
    ASSERT_EQ(kIoSuccess, control(urb.get(), 0x00, kRequestSetConfiguration, 1, 0)->ioStatus);
    EXPECT_EQ(1, controller.configurationValue());
    EXPECT_TRUE(controller.pipes().empty()) << "setting 0 has no endpoints";

    // Setting 1 brings four pipes, each of kPacketSize and tagged with setting 1.
    ASSERT_EQ(kIoSuccess, control(urb.get(), 0x01, kRequestSetInterface, 1, 0)->ioStatus);
    EXPECT_EQ(1, controller.alternateSetting(0));
    struct Expected
    {
        uint8_t address;
        eTransferType type;
    };
    const Expected expected[] = {{kBulkIn, eTransferType::eBulk},
                                 {kBulkOut, eTransferType::eBulk},
                                 {kIsoIn, eTransferType::eIsochronous},
                                 {kIsoOut, eTransferType::eIsochronous}};
    const std::vector<tPipeInfo> pipes = controller.pipes();
    ASSERT_EQ(4u, pipes.size());
    for (const Expected& e : expected)
    {
        // Handles are matched to pipes() by value, so the order of the list doesn't matter.
        USBD_PIPE_HANDLE handle = controller.findPipe(e.address);
        ASSERT_NE(nullptr, handle);
        auto it = std::find_if(pipes.begin(), pipes.end(),
                               [&](const tPipeInfo& p) { return p.handle == handle; });
        ASSERT_NE(pipes.end(), it);
        EXPECT_EQ(e.address, it->endpoint.address);
        EXPECT_EQ(e.type, it->endpoint.type);
        EXPECT_EQ(kPacketSize, it->endpoint.maxPacketSize);
        EXPECT_EQ(1, it->alternateSetting);
    }
    // The 0xFF fill makes a byte the controller left unwritten fail the check.
    std::vector<uint8_t> alt(1, 0xFF);
    control(urb.get(), 0x81, kRequestGetInterface, 0, 0, &alt);
    EXPECT_EQ(1, alt[0]);

    // Back to setting 0: the old handles are no longer valid.
    USBD_PIPE_HANDLE old = controller.findPipe(kBulkOut);
    // Setting 2 isn't in the configuration, so it is stalled and setting 1's pipes stay. Setting 0
    // then removes them.
    EXPECT_EQ(USBD_STATUS_STALL_PID,
              (control(urb.get(), 0x01, kRequestSetInterface, 2, 0), urb->UrbHeader.Status));
    ASSERT_EQ(kIoSuccess, control(urb.get(), 0x01, kRequestSetInterface, 0, 0)->ioStatus);
    EXPECT_EQ(nullptr, controller.findPipe(kBulkOut));
    std::vector<uint8_t> message = {1};
    UrbStorage bulk;
    formatBulk(bulk.get(), kBulkOut, message);
    // formatBulk found no kBulkOut pipe, so the stale handle is put in by hand. The controller
    // must complete the request with an invalid-handle status without calling bulkOut.
    bulk->UrbBulkOrInterruptTransfer.PipeHandle = old;
    ASSERT_EQ(kIoPending, submit(bulk.get()));
    ASSERT_NE(nullptr, runUntilDone(bulk.get(), 1));
    EXPECT_EQ(USBD_STATUS_INVALID_PIPE_HANDLE, bulk->UrbHeader.Status);
    EXPECT_TRUE(device->bulkOutLog.empty());
}

// Each URB function must map to the setup packet's request type: 0x80 for in, 0x20 for class or
// 0x40 for vendor, and recipient 0 device, 1 interface, 2 endpoint or 3 other. For example,
// vendor, interface, out gives 0x41.
TEST_F(ControllerTest, ClassAndVendorRequestsReachTheDeviceWithTheirSetupPacket)
{
    struct Case
    {
        uint16_t function;
        uint32_t flags;
        uint8_t requestType;
    };
    const Case cases[] = {
        {URB_FUNCTION_VENDOR_DEVICE, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0xC0},
        {URB_FUNCTION_VENDOR_INTERFACE, USBD_SHORT_TRANSFER_OK, 0x41},
        {URB_FUNCTION_VENDOR_ENDPOINT, USBD_SHORT_TRANSFER_OK, 0x42},
        {URB_FUNCTION_VENDOR_OTHER, USBD_TRANSFER_DIRECTION_IN, 0xC3},
        {URB_FUNCTION_CLASS_DEVICE, USBD_SHORT_TRANSFER_OK, 0x20},
        {URB_FUNCTION_CLASS_INTERFACE, USBD_TRANSFER_DIRECTION_IN, 0xA1},
        {URB_FUNCTION_CLASS_ENDPOINT, USBD_TRANSFER_DIRECTION_IN, 0xA2},
        {URB_FUNCTION_CLASS_OTHER, 0, 0x23},
    };
    // The reply is 3 bytes against a 5-byte buffer, so in requests come back short.
    device->controlReply = {9, 8, 7};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "function " << c.function);
        device->controlLog.clear();
        delivered.clear();
        UrbStorage urb;
        std::vector<uint8_t> buffer(5, 0x55);
        URB_CONTROL_VENDOR_OR_CLASS_REQUEST& v = urb->UrbControlVendorClassRequest;
        v.Hdr.Length = sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
        v.Hdr.Function = c.function;
        v.TransferFlags = c.flags;
        v.TransferBuffer = buffer.data();
        v.TransferBufferLength = 5;
        v.Request = 0xA0;
        v.Value = 0xE600;
        v.Index = 0x0102;
        ASSERT_EQ(kIoPending, submit(urb.get()));
        const tCompletion* done = runUntilDone(urb.get(), 2);
        ASSERT_NE(nullptr, done);
        ASSERT_EQ(1u, device->controlLog.size());
        const tSetupPacket& s = device->controlLog[0];
        EXPECT_EQ(c.requestType, s.requestType);
        EXPECT_EQ(0xA0, s.request);
        EXPECT_EQ(0xE600, s.value);
        EXPECT_EQ(0x0102, s.index);
        EXPECT_EQ(5, s.length);
        EXPECT_EQ(kIoSuccess, done->ioStatus);
        // An in request moves min(3, 5) = 3 bytes, as ScriptedDevice::controlRequest copies them.
        // An out request reports all 5 bytes as sent.
        const uint32_t moved = (c.flags & USBD_TRANSFER_DIRECTION_IN) ? 3 : 5;
        EXPECT_EQ(moved, v.TransferBufferLength);
        if (c.flags & USBD_TRANSFER_DIRECTION_IN)
        {
            // Bytes past the 3-byte reply keep their 0x55 fill.
            EXPECT_EQ((std::vector<uint8_t>{9, 8, 7, 0x55, 0x55}), buffer);
        }
    }
    // The stalled request has no buffer: the record is zeroed and only its header is set. The
    // device answers a stall with nothing moved, which must surface as an unsuccessful completion.
    device->stallControl = true;
    UrbStorage urb;
    URB_CONTROL_VENDOR_OR_CLASS_REQUEST& v = urb->UrbControlVendorClassRequest;
    v.Hdr.Length = sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    v.Hdr.Function = URB_FUNCTION_VENDOR_DEVICE;
    ASSERT_EQ(kIoPending, submit(urb.get()));
    const tCompletion* done = runUntilDone(urb.get(), 2);
    ASSERT_NE(nullptr, done);
    EXPECT_EQ(kIoUnsuccessful, done->ioStatus);
    EXPECT_EQ(USBD_STATUS_STALL_PID, v.Hdr.Status);
}

TEST_F(ControllerTest, GetStatusOfTheDeviceIsTwoZeroBytes)
{
    UrbStorage urb;
    std::vector<uint8_t> word = {0xAA, 0xAA};
    URB_CONTROL_GET_STATUS_REQUEST& g = urb->UrbControlGetStatusRequest;
    g.Hdr.Length = sizeof(URB_CONTROL_GET_STATUS_REQUEST);
    g.Hdr.Function = URB_FUNCTION_GET_STATUS_FROM_DEVICE;
    g.TransferBuffer = word.data();
    g.TransferBufferLength = 2;
    ASSERT_EQ(kIoPending, submit(urb.get()));
    const tCompletion* done = runUntilDone(urb.get(), 2);
    ASSERT_NE(nullptr, done);
    EXPECT_EQ(kIoSuccess, done->ioStatus);
    // The controller must overwrite the 0xAA fill with two zero bytes.
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), word);
}

// Bulk tests need setting 1, where kBulkIn and kBulkOut have pipes.
class BulkPipes : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        selectStreamingSetting();
    }
};

// All three writes are posted before a single microframe runs. They must reach the device as three
// separate messages and complete in submission order with their full sizes.
TEST_F(BulkPipes, EachOutTransferIsOneMessage)
{
    std::vector<std::vector<uint8_t>> messages = {
        {1}, {9, 1, 2, 0x70, 0, 1}, {7, 0, 3, 0x90, 0x40, 0x7F}};
    std::vector<UrbStorage> urbs(messages.size());
    for (size_t i = 0; i < messages.size(); ++i)
    {
        formatBulk(urbs[i].get(), kBulkOut, messages[i]);
        ASSERT_EQ(kIoPending, submit(urbs[i].get()));
    }
    controller.runMicroframe();
    EXPECT_EQ(messages, device->bulkOutLog);
    ASSERT_EQ(3u, delivered.size());
    for (size_t i = 0; i < messages.size(); ++i)
    {
        EXPECT_EQ(urbs[i].get(), delivered[i].completion.urb);
        EXPECT_EQ(messages[i].size(), delivered[i].completion.information);
        EXPECT_EQ(kIoSuccess, delivered[i].completion.ioStatus);
    }
}

// With no message queued, the reads stay pending through 40 microframes. Each message then
// completes only the oldest read. The first message is 2 bytes, so its read reports 2 although the
// buffer holds 512.
TEST_F(BulkPipes, PostedReadWaitsForTheDevicesNextMessage)
{
    std::vector<uint8_t> first(512), second(512);
    UrbStorage a, b;
    formatBulk(a.get(), kBulkIn, first);
    formatBulk(b.get(), kBulkIn, second);
    ASSERT_EQ(kIoPending, submit(a.get()));
    ASSERT_EQ(kIoPending, submit(b.get()));
    controller.runMicroframes(40);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(2u, controller.requestsUnderWay());

    device->bulkInQueue.push_back({3, 0x11});
    controller.runMicroframe();
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(a.get(), delivered[0].completion.urb);
    EXPECT_EQ(2u, delivered[0].completion.information);
    EXPECT_EQ(2u, a->UrbBulkOrInterruptTransfer.TransferBufferLength);
    EXPECT_EQ(3, first[0]);
    EXPECT_EQ(0x11, first[1]);

    device->bulkInQueue.push_back({1, 1, 2, 3});
    controller.runMicroframe();
    ASSERT_EQ(2u, delivered.size());
    EXPECT_EQ(b.get(), delivered[1].completion.urb);
    EXPECT_EQ(4u, delivered[1].completion.information);
}

// The 5-byte message overruns a's 4-byte read, so a fails with nothing counted. bulkIn drops the
// message anyway, so b gets the next one, {2, 2}.
TEST_F(BulkPipes, MessageLargerThanTheReadIsAnOverrunAndLost)
{
    std::vector<uint8_t> small(4), next(64);
    UrbStorage a, b;
    formatBulk(a.get(), kBulkIn, small);
    formatBulk(b.get(), kBulkIn, next);
    device->bulkInQueue.push_back(std::vector<uint8_t>(5, 1));
    device->bulkInQueue.push_back({2, 2});
    ASSERT_EQ(kIoPending, submit(a.get()));
    ASSERT_EQ(kIoPending, submit(b.get()));
    controller.runMicroframe();
    ASSERT_EQ(2u, delivered.size());
    EXPECT_EQ(USBD_STATUS_DATA_OVERRUN, a->UrbHeader.Status);
    EXPECT_EQ(kIoUnsuccessful, delivered[0].completion.ioStatus);
    EXPECT_EQ(0u, delivered[0].completion.information);
    EXPECT_EQ(USBD_STATUS_SUCCESS, b->UrbHeader.Status);
    EXPECT_EQ(2u, delivered[1].completion.information);
}

// After the stall the pipe stays halted: b is refused and never reaches the device, even with
// stallBulkOut cleared. Only resetPipe, which the device sees as an endpoint reset, lets c
// through.
TEST_F(BulkPipes, StallHaltsThePipeUntilItIsReset)
{
    std::vector<uint8_t> message = {1};
    UrbStorage a, b, c;
    formatBulk(a.get(), kBulkOut, message);
    formatBulk(b.get(), kBulkOut, message);
    formatBulk(c.get(), kBulkOut, message);
    device->stallBulkOut = true;
    ASSERT_EQ(kIoPending, submit(a.get()));
    controller.runMicroframe();
    EXPECT_EQ(USBD_STATUS_STALL_PID, a->UrbHeader.Status);
    device->stallBulkOut = false;

    ASSERT_EQ(kIoPending, submit(b.get()));
    controller.runMicroframe();
    EXPECT_EQ(USBD_STATUS_ENDPOINT_HALTED, b->UrbHeader.Status);
    EXPECT_TRUE(device->bulkOutLog.empty());

    ASSERT_EQ(kIoSuccess, controller.resetPipe(controller.findPipe(kBulkOut)));
    EXPECT_EQ((std::vector<uint8_t>{kBulkOut}), device->resets);
    ASSERT_EQ(kIoPending, submit(c.get()));
    controller.runMicroframe();
    EXPECT_EQ(USBD_STATUS_SUCCESS, c->UrbHeader.Status);
    EXPECT_EQ(1u, device->bulkOutLog.size());
}

TEST_F(BulkPipes, BufferGivenAsMdlIsResolvedByTheOwner)
{
    std::vector<uint8_t> data = {5, 6, 7};
    int mdl = 0;
    controller.setBufferResolver([&](void* m) { return m == &mdl ? data.data() : nullptr; });
    UrbStorage urb;
    formatBulk(urb.get(), kBulkOut, data);
    // With TransferBuffer cleared, the bytes can only come from the resolver given the MDL
    // pointer. The resolver returns null for any other pointer.
    urb->UrbBulkOrInterruptTransfer.TransferBuffer = nullptr;
    urb->UrbBulkOrInterruptTransfer.TransferBufferMDL = &mdl;
    ASSERT_EQ(kIoPending, submit(urb.get()));
    controller.runMicroframe();
    ASSERT_EQ(1u, device->bulkOutLog.size());
    EXPECT_EQ(data, device->bulkOutLog[0]);
}

} // namespace
} // namespace QX::USB::Testing
