// Mapping again while streaming, the kernel-streaming client of the child device, pipes that
// cannot be restarted and completions that come back out of order.
#include "StreamingMachine.h"

#include <usb/Faults.h>
#include <usb/HostController.h>

#include <gtest/gtest.h>

namespace
{

using namespace streaming;

// Returns a signal that ignores both of its arguments and yields the same value for every sample
// it is asked for.
std::function<int32_t(uint32_t, uint64_t)> constant(int32_t value)
{
    return [value](uint32_t, uint64_t) { return value; };
}

// Counts the samples among the last frames*4 recorded values that differ from expected, taking
// four interleaved samples per frame; for example, frames 2000 checks the last 8000 values. It
// expects at least frames*4 recorded samples, since the start index is unsigned.
uint64_t tailMismatches(const std::vector<int32_t>& recorded, uint64_t frames, int32_t expected)
{
    uint64_t mismatches = 0;
    for (uint64_t i = recorded.size() - frames * 4; i < recorded.size(); ++i)
    {
        mismatches += recorded[i] != expected ? 1 : 0;
    }
    return mismatches;
}

TEST(ClientLifecycle, ASecondMapWhileStreamingReplacesTheBufferWithoutRestarting)
{
    StreamingMachine machine(testLayer());
    // Preset 6 with no custom frame count and a 1 ms USB buffer, in the order the custom
    // configuration in the latency test spells out.
    machine.setBufferConfig({6, 0, 1});
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(200);
    // Kept so the checks after the second mapping show that it neither stopped nor restarted the
    // stream.
    const uint64_t starts = machine.device->streamStarts();
    // More than ten periods after 200 ms shows that the first buffer is really being played before
    // it is replaced.
    ASSERT_GT(client->header()->clientPeriod, 10u);

    // A new constant makes the device's tail tell which buffer is playing: only the second mapping
    // produces it.
    client->signal = constant(0x0ABCDE);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    // A mapping while streaming resets both counters of the new header to 1, just like a first
    // mapping.
    EXPECT_EQ(client->header()->driverPeriod, 1u);
    EXPECT_EQ(client->header()->clientPeriod, 1u);
    EXPECT_EQ(machine.device->streamStarts(), starts);
    machine.run(200);
    EXPECT_EQ(machine.device->streamStarts(), starts);
    EXPECT_GT(client->header()->clientPeriod, 10u);
    // All 8000 samples of the last 2000 frames must carry the new constant, so nothing of the old
    // buffer is still mixed in.
    EXPECT_EQ(tailMismatches(machine.device->recordedFrames(), 2000, 0x0ABCDE), 0u);
    const QX::SIM::tOutputStats out = machine.device->outputStats();
    // No gaps or marker errors means the buffer swap did not interrupt the stream the device sees.
    EXPECT_EQ(out.gaps, 0u);
    EXPECT_EQ(out.markerErrors, 0u);
    client->close();
}

// The child driver's audio call: takes the device input, and plays a constant on every
// channel, one period's frames at a time.
void playConstant(StreamingTestDevice& engine, int32_t value)
{
    // It drains the whole input fill level so the input ring never fills up, then writes at most
    // frames frames. It stops early once the output has no free frames, and each frame puts value
    // on every channel before advancing the write position by one.
    engine.ksAudio = [value](AudioBuffer& in, AudioBuffer& out, ULONG, ULONG frames)
    {
        in.advanceRead(in.fillLevel());
        for (ULONG i = 0; i < frames && out.freeFrames() != 0; ++i)
        {
            for (ULONG ch = 0; ch < out.channelCount(); ++ch)
            {
                out.channel(ch)[out.writePosition()] = value;
            }
            out.advanceWrite(1);
        }
    };
}

TEST(ClientLifecycle, TheKernelStreamingClientStreamsAtItsRateAndMixesWithSharedBuffers)
{
    StreamingMachine machine(testLayer());
    machine.setBufferConfig({6, 0, 1});
    playConstant(machine.engine(), 0x100000);
    // Registering the kernel-streaming client alone starts the stream, at the rate it asks for.
    EXPECT_EQ(machine.engine().registerKSClient(96000), STATUS_SUCCESS);
    EXPECT_TRUE(machine.device->isStreaming());
    EXPECT_EQ(machine.device->sampleRate(), 96000u);
    EXPECT_EQ(machine.status().clientCount, 1u);
    machine.run(200);
    EXPECT_EQ(tailMismatches(machine.device->recordedFrames(), 4000, 0x100000), 0u);

    auto client = machine.client();
    client->signal = constant(0x200000);
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(200);
    // The two clients are summed: 0x100000 from the kernel-streaming client plus 0x200000 from the
    // shared buffer gives 0x300000 on every channel.
    EXPECT_EQ(tailMismatches(machine.device->recordedFrames(), 4000, 0x300000), 0u);
    EXPECT_EQ(machine.status().clientCount, 2u);

    // Gone again: the shared-buffer client plays on alone.
    EXPECT_EQ(machine.engine().registerKSClient(0), STATUS_SUCCESS);
    // 100 ms at 96 kHz is 9600 frames, enough to flush the 4000 frames checked next of any mixed
    // samples.
    machine.run(100);
    EXPECT_EQ(tailMismatches(machine.device->recordedFrames(), 4000, 0x200000), 0u);
    EXPECT_EQ(machine.status().clientCount, 1u);
    client->close();
}

TEST(ClientLifecycle, ANotificationRestartsStreamingForTheKernelStreamingClient)
{
    StreamingMachine machine(testLayer());
    EXPECT_EQ(machine.engine().registerKSClient(48000), STATUS_SUCCESS);
    EXPECT_TRUE(machine.device->isStreaming());
    // The rate change happens while the kernel-streaming client is still registered.
    machine.setRate(96000);
    // The rate change stopped the stream; the kernel-streaming client stays active, so the
    // notification starts it again at the new rate.
    EXPECT_TRUE(machine.device->isStreaming());
    EXPECT_EQ(machine.device->sampleRate(), 96000u);
    // A rate of 0 unregisters the kernel-streaming client, as it does in the mixing test above.
    EXPECT_EQ(machine.engine().registerKSClient(0), STATUS_SUCCESS);
}

TEST(ClientLifecycle, APipeThatCannotBeRestartedPanicsAndRecoversAfterASecond)
{
    StreamingMachine machine(testLayer());
    QX::USB::tFault fault;
    fault.kind = QX::USB::eFault::eResetFailure;
    // 0x82 is the in pipe, the endpoint the panic cases pair with in-request failures.
    fault.endpoint = 0x82;
    machine.bus->controller().injectFault(fault);
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    // The mapping itself still succeeds; the pipe failure shows only as the panic state.
    EXPECT_EQ(client->map(), STATUS_SUCCESS);
    EXPECT_EQ(machine.status().state, DRIVER_STATE_PANIC);
    // Still in panic after 900 ms, but streaming by 1100 ms: recovery comes about a second after
    // the failure.
    machine.run(900);
    EXPECT_EQ(machine.status().state, DRIVER_STATE_PANIC);
    machine.run(200);
    EXPECT_EQ(machine.status().state, DRIVER_STATE_STREAMING);
    EXPECT_TRUE(machine.device->isStreaming());
    client->close();
}

TEST(ClientLifecycle, AnInCompletionOutOfOrderCountsAnInputErrorAndStreamingGoesOn)
{
    StreamingMachine machine(testLayer());
    machine.setBufferConfig({6, 0, 1});
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(100);
    QX::USB::tFault fault;
    fault.kind = QX::USB::eFault::eReorderCompletion;
    fault.endpoint = 0x82;
    machine.bus->controller().injectFault(fault);
    machine.run(100);
    const tDriverStatus status = machine.status();
    // At least one input error is counted, and the state stays streaming without panic, so a
    // reordered completion is handled as an error, not a failure.
    EXPECT_GE(status.inputErrors, 1u);
    EXPECT_EQ(status.state, DRIVER_STATE_STREAMING);
    EXPECT_FALSE(machine.engine().inPanic());
    client->close();
}

} // namespace

namespace
{

TEST(ClientLifecycle, ALostInPacketOnlyShortensTheOutRequestItPaces)
{
    streaming::StreamingMachine machine;
    machine.setBufferConfig({6, 0, 1});
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(100);
    QX::USB::tFault fault;
    fault.kind = QX::USB::eFault::ePacketStatus;
    fault.endpoint = 0x82;
    // Only packet 3 of an in request gets a CRC status; the rest of the request completes
    // normally.
    fault.packetIndex = 3;
    fault.usbdStatus = USBD_STATUS_CRC;
    machine.bus->controller().injectFault(fault);
    machine.run(300);
    const tDriverStatus status = machine.status();
    EXPECT_EQ(status.state, DRIVER_STATE_STREAMING);
    // A single bad in packet is counted by none of the three error statistics.
    EXPECT_EQ(status.inputErrors + status.outputErrors + status.streamErrors, 0u);
    const QX::SIM::tOutputStats out = machine.device->outputStats();
    EXPECT_EQ(out.gaps, 0u);
    EXPECT_EQ(out.markerErrors, 0u);
    // One start in total: the lost packet never made the engine restart the stream.
    EXPECT_EQ(machine.device->streamStarts(), 1u);
    client->close();
}

} // namespace
