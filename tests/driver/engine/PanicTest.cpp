// USB failures put the engine in panic; the recovery timer brings it back, or gives up and
// leaves it idle when the requests never come back; recover-now starts recovery at once.
#include "StreamingMachine.h"

#include <usb/Faults.h>
#include <usb/HostController.h>

#include <gtest/gtest.h>

namespace
{

using namespace streaming;
using QX::USB::eFault;
using QX::USB::tFault;

struct PanicCase
{
    const char* what;
    tFault fault;
    uint32_t inputErrors;
    uint32_t outputErrors;
};

class Panic : public ::testing::TestWithParam<PanicCase>
{
};

TEST_P(Panic, TheEngineRecoversAfterAHundredMillisecondsAndStreamsAgain)
{
    const PanicCase& c = GetParam();
    StreamingMachine machine(testLayer());
    machine.setRate(48000);
    machine.setBufferConfig({6, 0, 1});
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(100);
    const uint64_t starts = machine.device->streamStarts();
    machine.bus->controller().injectFault(c.fault);

    // The failure shows as panic at once, and recovery needs its 100 ms.
    ASSERT_TRUE(
        machine.clock().runUntil([&] { return machine.engine().inPanic(); }, km::SECOND_TIME));
    EXPECT_EQ(machine.status().state, DRIVER_STATE_PANIC);
    machine.run(90);
    EXPECT_EQ(machine.status().state, DRIVER_STATE_PANIC);
    machine.run(30);
    EXPECT_EQ(machine.status().state, DRIVER_STATE_STREAMING);
    EXPECT_EQ(machine.device->streamStarts(), starts + 1);

    // The device hears the client again.
    machine.device->resetStats();
    machine.run(300);
    const tDriverStatus status = machine.status();
    EXPECT_EQ(status.inputErrors, c.inputErrors);
    EXPECT_EQ(status.outputErrors, c.outputErrors);
    const QX::SIM::tOutputStats out = machine.device->outputStats();
    EXPECT_EQ(out.markerErrors, 0u);
    EXPECT_EQ(out.gaps, 0u);
    const std::vector<QX::SIM::tSequenceCounts> counts = machine.device->sequenceCounts();
    EXPECT_GT(counts[0].matched, 4800u);
    client->close();
}

tFault fault(eFault kind, uint8_t endpoint, int32_t ioStatus = QX::USB::kIoUnsuccessful)
{
    tFault f;
    f.kind = kind;
    f.endpoint = endpoint;
    f.count = 1;
    f.ioStatus = ioStatus;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, Panic,
    ::testing::Values(PanicCase{"in request fails", fault(eFault::eCompletionStatus, 0x82), 1, 0},
                      PanicCase{"out request fails", fault(eFault::eCompletionStatus, 0x06), 0, 1},
                      PanicCase{"in request refused", fault(eFault::eRefuseSubmit, 0x82), 1, 0},
                      PanicCase{"out request refused", fault(eFault::eRefuseSubmit, 0x06), 0, 1}),
    [](const ::testing::TestParamInfo<PanicCase>& info)
    {
        std::string name = info.param.what;
        for (char& ch : name)
        {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST(PanicRecovery, RequestsThatNeverComeBackLeaveTheEngineIdleInPanicAfterTwentyTicks)
{
    StreamingMachine machine(testLayer());
    machine.setBufferConfig({6, 0, 1});
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(100);
    // The out pipe's completions are held back three seconds, and an in request fails.
    tFault held = fault(eFault::eDelayCompletion, 0x06);
    held.count = 1000;
    held.delayMicroframes = 3 * 8000;
    machine.bus->controller().injectFault(held);
    machine.run(5);
    machine.bus->controller().injectFault(fault(eFault::eCompletionStatus, 0x82));
    ASSERT_TRUE(
        machine.clock().runUntil([&] { return machine.engine().inPanic(); }, km::SECOND_TIME));
    const LONGLONG panicked = machine.clock().now();
    // Twenty ticks of 100 ms (each may come up to the timer's tolerable 10 ms late), then the
    // engine gives up: idle, the panic flag still set.
    ASSERT_TRUE(machine.clock().runUntil(
        [&] { return machine.engine().getStateWord() == STREAMING_IDLE; }, 3 * km::SECOND_TIME));
    const LONGLONG waited = machine.clock().now() - panicked;
    EXPECT_GE(waited, 20 * 100 * km::MILLISECOND_TIME);
    EXPECT_LE(waited, 20 * 111 * km::MILLISECOND_TIME);
    EXPECT_EQ(machine.status().state, DRIVER_STATE_PANIC);
    machine.run(1200); // the held completions come back meanwhile
    EXPECT_EQ(machine.status().state, DRIVER_STATE_PANIC);
    machine.bus->controller().clearFaults();

    // Recover now: streaming again once the recovery timer's 100 ms (and its tolerable 10 ms)
    // have passed.
    const uint32_t recoverNow = STATISTICS_RECOVER_NOW;
    EXPECT_EQ(client->control(IOCTL_AUDIO_RESET_STATISTICS, &recoverNow, 4), STATUS_SUCCESS);
    machine.run(90);
    EXPECT_EQ(machine.status().state, DRIVER_STATE_PANIC);
    machine.run(40);
    EXPECT_EQ(machine.status().state, DRIVER_STATE_STREAMING);
    EXPECT_TRUE(machine.device->isStreaming());
    client->close();
}

TEST(PanicRecovery, AStartTheDeviceRefusesLeavesTheEngineIdleNotStarting)
{
    StreamingMachine machine(testLayer());
    QX::SIM::tReplyPolicy refuse;
    refuse.mode = QX::SIM::tReplyPolicy::eMode::eReplace;
    refuse.bytes = {9, 0};
    machine.device->setReplyPolicy(9, refuse);
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    EXPECT_EQ(client->map(), STATUS_SUCCESS); // the mapping stands whatever the start gave
    EXPECT_EQ(machine.engine().getStateWord(), static_cast<ULONG>(STREAMING_IDLE));
    EXPECT_EQ(machine.status().state, DRIVER_STATE_PANIC);

    // Once the device accepts again, recover-now streams.
    machine.device->setReplyPolicy(9, {});
    const uint32_t recoverNow = STATISTICS_RECOVER_NOW;
    EXPECT_EQ(client->control(IOCTL_AUDIO_RESET_STATISTICS, &recoverNow, 4), STATUS_SUCCESS);
    machine.run(130);
    EXPECT_EQ(machine.status().state, DRIVER_STATE_STREAMING);
    client->close();
}

TEST(PanicRecovery, AFrameNumberThatCannotBeReadStopsTheDeviceAgain)
{
    StreamingMachine machine(testLayer());
    machine.bus->controller().injectFault(
        fault(eFault::eFrameNumberFailure, QX::USB::kAnyEndpoint));
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    EXPECT_EQ(client->map(), STATUS_SUCCESS);
    EXPECT_EQ(machine.engine().getStateWord(), static_cast<ULONG>(STREAMING_IDLE));
    EXPECT_FALSE(machine.device->isStreaming());
    ASSERT_TRUE(machine.device->lastStreamingCommand());
    EXPECT_TRUE(machine.device->lastStreamingCommand()->isStop());
    client->close();
}

} // namespace
