// A 32-bit program streams through the driver: its registration and mapping records are 32 bits
// wide (the width of its handles and addresses), everything else goes through the control
// client, and the device must receive the signal it writes.
#include "ControlClientFixture.h"
#include "InProcessBackend.h"
#include "SequenceStreaming.h"

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>

#include "win/Handles.h"
#include "win/Synch.h"

namespace controlclient
{
namespace
{
// Sends raw control requests through the device handle, so that the registration and mapping
// records can be built 32 bits wide.
class ThirtyTwoBitCaller : public ControlClientTest
{
protected:
    // Passes no output buffer and returns deviceIoControl's result, which the test expects to be
    // 0.
    std::uint32_t send(std::uint32_t code, void* in, std::uint32_t inSize)
    {
        std::uint32_t returned = 0;
        return m_client.getDevice()->deviceIoControl(code, in, inSize, nullptr, 0, &returned, 0,
                                                     nullptr);
    }

    // Keeps only the low 32 bits of a handle or address; the value is whole only when it fits, as
    // the test checks for the buffer.
    static std::uint32_t narrow(const void* pointer)
    {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
    }
};

TEST_P(ThirtyTwoBitCaller, StreamsWithRecordsOfItsWidth)
{
    // The backend must make the driver see this process as a 32-bit one.
    ASSERT_TRUE(is32BitCaller());
    ASSERT_TRUE(m_client.setSampleRate(48000));
    // A custom buffer of 256 frames, so that the period length can be checked exactly.
    ASSERT_TRUE(m_client.setBufferConfig(tBufferConfig{BUFFER_PRESET_CUSTOM, 256, 1}));
    ASSERT_TRUE(m_client.updateStreamInfo());
    const std::uint32_t frames = m_client.getCachedStreamInfo().frames;
    ASSERT_EQ(frames, 256u);

    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    tClientEvents32 events{narrow(notification), narrow(period)};
    ASSERT_EQ(send(IOCTL_AUDIO_REGISTER_CLIENT, &events, sizeof events), 0u);

    const std::uint32_t size = sharedBufferBytes(frames);
    // Only the in-process backend allocates low memory, so this cast relies on the InProcess32Bit
    // parameter.
    void* memory = static_cast<InProcessBackend&>(*m_backend).allocateLowMemory(size);
    ASSERT_NE(memory, nullptr);
    // The whole buffer must lie below 4 GiB, or narrow would cut its address.
    ASSERT_LT(reinterpret_cast<std::uintptr_t>(memory) + size, std::uintptr_t{1} << 32);
    const SharedClientBuffer buffer = layOutSharedBuffer(memory, size, frames);
    tBufferMapping32 mapping{size, narrow(memory)};
    ASSERT_EQ(send(IOCTL_AUDIO_MAP_BUFFER, &mapping, sizeof mapping), 0u);
    tDriverStatus status{};
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.state, DRIVER_STATE_STREAMING);
    EXPECT_EQ(status.clientCount, 1u);

    // Half a second of audio.
    const tStreamed streamed = streamSequence(buffer, period, notification, 24000);
    // 24000 frames at 48000 Hz is half a second; at 256 frames a period the signal takes 94
    // periods, 24064 frames.
    ASSERT_GE(streamed.frames, 24000u);
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.clientUnderruns, 0u);
    EXPECT_EQ(streamed.notifications, 0u);
    ASSERT_TRUE(m_client.unmapSharedBuffer());
    ASSERT_TRUE(m_client.unregisterClient());
    CloseHandle(notification);
    CloseHandle(period);

    const std::optional<hoste2e::tCapture> capture = finish();
    ASSERT_TRUE(capture);
    const hoste2e::tSequenceRun run = hoste2e::findSequence(*capture);
    EXPECT_EQ(run.faults, 0u) << "run of " << run.length << " from " << run.start;
    EXPECT_LE(run.length, streamed.frames);
    // At most three periods of what was written may be missing from the captured run: with 24064
    // written, the run must be at least 23296 frames.
    EXPECT_GE(run.length + 3 * frames, streamed.frames);
}

INSTANTIATE_TEST_SUITE_P(Backends, ThirtyTwoBitCaller, ::testing::Values(eBackend::InProcess32Bit),
                         backendParamName);
} // namespace
} // namespace controlclient
