// The streaming codes at the control interface: registration, mapping checks, status and
// statistics, as a user process sees them through the port.
#include "StreamingMachine.h"

#include <gtest/gtest.h>

namespace
{

using namespace streaming;

// Each test gets its own machine, so registrations and mappings never carry over between tests.
class ControlInterface : public ::testing::Test
{
protected:
    StreamingMachine machine;
};

TEST_F(ControlInterface, RegistrationNeedsTwoEventsAndOneRecordPerHandle)
{
    auto client = machine.client();
    // One event fills both slots of the record; the registration only needs each handle to name an
    // event.
    HANDLE event = machine.process.createEvent(false, false);
    const tClientEvents events{reinterpret_cast<uint64_t>(event),
                               reinterpret_cast<uint64_t>(event)};
    struct Case
    {
        const char* what;
        const void* input;
        ULONG length;
        NTSTATUS status;
    };
    const tClientEvents notEvents{0x7FF0, 0x7FF4};
    // The cases run in order against one handle. The failing ones must leave nothing registered,
    // so that two events succeeds, and the duplicate after it is then refused; that is why
    // clientCount ends at 1.
    const Case cases[] = {
        {"no input", nullptr, 0, STATUS_INVALID_PARAMETER},
        {"the 32-bit record from a 64-bit process", &events, 8, STATUS_INVALID_PARAMETER},
        {"handles that name no event", &notEvents, sizeof(notEvents), STATUS_INVALID_HANDLE},
        {"two events", &events, sizeof(events), STATUS_SUCCESS},
        {"a second registration", &events, sizeof(events), STATUS_INVALID_DEVICE_STATE},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(client->control(IOCTL_AUDIO_REGISTER_CLIENT, c.input, c.length), c.status)
            << c.what;
    }
    EXPECT_EQ(machine.status().clientCount, 1u);
    EXPECT_EQ(client->unregisterClient(), STATUS_SUCCESS);
    EXPECT_EQ(machine.status().clientCount, 0u);
    client->close();
}

TEST_F(ControlInterface, AThirtyTwoBitProcessRegistersWithItsShortRecord)
{
    km::UserProcess process32(true);
    std::shared_ptr<km::DeviceFile> file;
    ASSERT_EQ(process32.openDevice(machine.node->interfacePaths().front(), file), STATUS_SUCCESS);
    HANDLE notification = process32.createEvent(false, false);
    HANDLE period = process32.createEvent(false, false);
    // The 32-bit record holds each handle truncated to 32 bits, as a 32-bit process passes them.
    const tClientEvents32 events{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(notification)),
                                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(period))};
    // A zeroed 64-bit-sized record is refused from the 32-bit process, while the short record
    // below registers.
    const tClientEvents wide{};
    EXPECT_EQ(
        file->deviceIoControl(IOCTL_AUDIO_REGISTER_CLIENT, &wide, sizeof(wide), nullptr, 0).status,
        STATUS_INVALID_PARAMETER);
    EXPECT_EQ(
        file->deviceIoControl(IOCTL_AUDIO_REGISTER_CLIENT, &events, sizeof(events), nullptr, 0)
            .status,
        STATUS_SUCCESS);
    file->close();
}

TEST_F(ControlInterface, AThirtyTwoBitProcessMapsItsBufferAtAZeroExtendedAddress)
{
    km::UserProcess process32(true);
    std::shared_ptr<km::DeviceFile> file;
    ASSERT_EQ(process32.openDevice(machine.node->interfacePaths().front(), file), STATUS_SUCCESS);
    HANDLE notification = process32.createEvent(false, false);
    HANDLE period = process32.createEvent(false, false);
    const tClientEvents32 events{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(notification)),
                                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(period))};
    ASSERT_EQ(
        file->deviceIoControl(IOCTL_AUDIO_REGISTER_CLIENT, &events, sizeof(events), nullptr, 0)
            .status,
        STATUS_SUCCESS);
    tStreamInfo info{};
    file->deviceIoControl(IOCTL_AUDIO_GET_STREAM_INFO, nullptr, 0, &info, sizeof(info));
    // The size covers no inputs and four outputs, matching the header's 0 inputs and 4 outputs
    // that the mapping checks below require.
    const uint32_t size = static_cast<uint32_t>(sharedBufferSize(0, 4, info.frames));
    // Rounding up to whole 8-byte words gives at least size bytes with 8-byte alignment for the
    // header.
    std::vector<uint64_t> memory((size + 7) / 8, 0);
    *reinterpret_cast<tSharedBufferHeader*>(memory.data()) = {size, info.frames, 0, 4, 0,
                                                              0,    0xF,         0, 0, 0};
    // The address has bit 31 set, so only zero extension of the 32-bit value reaches the memory
    // mapped here.
    constexpr uint32_t ADDRESS = 0x90000000;
    process32.mapMemory(ADDRESS, memory.data(), size, true);
    const tBufferMapping32 mapping{size, ADDRESS};
    EXPECT_EQ(
        file->deviceIoControl(IOCTL_AUDIO_MAP_BUFFER, &mapping, sizeof(mapping), nullptr, 0).status,
        STATUS_SUCCESS);
    // Reading the counters back from the host vector shows the driver wrote through the
    // zero-extended address.
    const auto* header = reinterpret_cast<const tSharedBufferHeader*>(memory.data());
    EXPECT_EQ(header->driverPeriod, 1u);
    EXPECT_EQ(header->clientPeriod, 1u);
    // The 64-bit record is refused from a 32-bit process.
    const tBufferMapping wide{size, ADDRESS};
    EXPECT_EQ(file->deviceIoControl(IOCTL_AUDIO_MAP_BUFFER, &wide, sizeof(wide), nullptr, 0).status,
              STATUS_INVALID_PARAMETER);
    file->close();
    machine.run(10);
}

TEST_F(ControlInterface, MappingChecksSizeHeaderAndRegistration)
{
    auto client = machine.client();
    // Mapping before registration is refused with an invalid device state.
    EXPECT_EQ(client->map(), STATUS_INVALID_DEVICE_STATE); // not registered
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);

    const tStreamInfo info = client->streamInfo();
    const uint32_t size = static_cast<uint32_t>(sharedBufferSize(0, 4, info.frames));
    // Eight spare words mean a mapping size of size+4 still lies inside mapped memory, so only the
    // size check can refuse it.
    std::vector<uint64_t> memory((size + 7) / 8 + 8, 0);
    machine.process.mapMemory(memory.data(), memory.size() * 8, true);
    auto* header = reinterpret_cast<tSharedBufferHeader*>(memory.data());
    const tSharedBufferHeader good{size, info.frames, 0, 4, 0, 0, 0xF, 0, 0, 0};
    struct Case
    {
        const char* what;
        uint32_t mappingSize;
        void (*spoil)(tSharedBufferHeader&);
        NTSTATUS status;
    };
    // Each case starts from the good header and spoils one field, so each refusal comes from that
    // field alone; the good header comes last, so the buffer stays mapped for the checks after the
    // loop.
    const Case cases[] = {
        {"a size that is not the configuration's", size + 4, nullptr, STATUS_INVALID_PARAMETER},
        {"a header with another size", size, [](tSharedBufferHeader& h) { h.size += 4; },
         STATUS_INVALID_PARAMETER},
        {"a header with other frames", size, [](tSharedBufferHeader& h) { h.frames = 32; },
         STATUS_INVALID_PARAMETER},
        {"a header with inputs", size, [](tSharedBufferHeader& h) { h.inputs = 1; },
         STATUS_INVALID_PARAMETER},
        {"a header with two outputs", size, [](tSharedBufferHeader& h) { h.outputs = 2; },
         STATUS_INVALID_PARAMETER},
        {"a reserved word set", size, [](tSharedBufferHeader& h) { h.reserved1 = 1; },
         STATUS_INVALID_PARAMETER},
        {"a good header", size, nullptr, STATUS_SUCCESS},
    };
    for (const Case& c : cases)
    {
        *header = good;
        if (c.spoil != nullptr)
        {
            c.spoil(*header);
        }
        // The mapping size comes from the case, while the address is always the same mapped
        // vector.
        const tBufferMapping mapping{c.mappingSize, reinterpret_cast<uint64_t>(memory.data())};
        EXPECT_EQ(client->control(IOCTL_AUDIO_MAP_BUFFER, &mapping, sizeof(mapping)), c.status)
            << c.what;
    }
    // A good mapping sets both period counters to 1 and starts streaming.
    EXPECT_EQ(header->clientPeriod, 1u);
    EXPECT_EQ(header->driverPeriod, 1u);
    EXPECT_TRUE(machine.device->isStreaming());
    EXPECT_EQ(client->unmap(), STATUS_SUCCESS);
    // Unmapping with nothing mapped still returns success.
    EXPECT_EQ(client->unmap(), STATUS_SUCCESS); // nothing mapped: still fine
    // Five milliseconds after the unmap, the device must no longer be streaming.
    machine.run(5);
    EXPECT_FALSE(machine.device->isStreaming());
    client->close();
}

TEST_F(ControlInterface, StatusAndStatisticsRecords)
{
    auto client = machine.client();
    uint8_t big[64] = {};
    ULONG_PTR bytes = 0;
    // 27 bytes is below sizeof(tDriverStatus), and the 64-byte call that follows proves the record
    // fits in 64.
    EXPECT_EQ(client->control(IOCTL_AUDIO_GET_STATUS, nullptr, 0, big, 27),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(client->control(IOCTL_AUDIO_GET_STATUS, nullptr, 0, big, sizeof(big), &bytes),
              STATUS_SUCCESS);
    EXPECT_EQ(bytes, sizeof(tDriverStatus));
    const uint16_t twoBytes = 0;
    // The statistics flags are a 4-byte word, so a 2-byte input is refused, while an empty input
    // is accepted.
    EXPECT_EQ(client->control(IOCTL_AUDIO_RESET_STATISTICS, &twoBytes, 2),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(client->control(IOCTL_AUDIO_RESET_STATISTICS, nullptr, 0), STATUS_SUCCESS);
    // The reset reason is 0 because no client is registered on this handle.
    EXPECT_EQ(client->resetReason(), 0u); // no client on the handle: 0
    tChannelInfo channels{};
    EXPECT_EQ(client->control(IOCTL_AUDIO_GET_CHANNEL_INFO, nullptr, 0, &channels, sizeof(channels),
                              &bytes),
              STATUS_SUCCESS);
    EXPECT_EQ(bytes, sizeof(channels));
    // The channel record reports no inputs and four outputs, the layout the shared buffers here
    // are built for.
    EXPECT_EQ(channels.inputs, 0u);
    EXPECT_EQ(channels.outputs, 4u);
    const uint32_t rate192 = 192000;
    // 192000 Hz is refused by the set-rate code.
    EXPECT_EQ(client->control(IOCTL_AUDIO_SET_SAMPLE_RATE, &rate192, 4), STATUS_INVALID_PARAMETER);
    client->close();
}

TEST_F(ControlInterface, StreamInfoFollowsTheSettings)
{
    auto client = machine.client();
    machine.setRate(96000);
    // Preset 3 with a 2 ms USB buffer; the frame count follows the rate set just before.
    machine.setBufferConfig({3, 0, 2});
    const tStreamInfo info = client->streamInfo();
    EXPECT_EQ(info.sampleRate, 96000u);
    EXPECT_EQ(info.frames, 192u); // index 3 of the 96 kHz list
    EXPECT_EQ(info.inputLatency, 0u);
    // The output latency matches outputLatencyFrames for the same rate and USB buffer length.
    EXPECT_EQ(info.outputLatency, outputLatencyFrames(96000, 2));
    client->close();
}

} // namespace
