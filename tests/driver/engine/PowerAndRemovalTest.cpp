// Power changes, handles closed while streaming, and a device pulled out while it streams.
#include "StreamingMachine.h"

#include <km/PoolAudit.h>
#include <usb/HostController.h>

#include <gtest/gtest.h>

namespace
{

using namespace streaming;

// Puts a fresh machine into steady streaming with one registered, mapped client, so each test
// starts from the same running state.
struct Playing
{
    StreamingMachine machine;
    std::unique_ptr<SharedBufferClient> client;

    Playing()
    {
        // Preset 6 with no explicit frame count and a 1 ms USB buffer; no rate is set, so the
        // machine's default rate applies.
        machine.setBufferConfig({6, 0, 1});
        client = machine.client();
        EXPECT_EQ(client->registerClient(), STATUS_SUCCESS);
        EXPECT_EQ(client->map(), STATUS_SUCCESS);
        // The 200 ms run lets the client's periods reach the device before streaming is checked.
        machine.run(200);
        EXPECT_TRUE(machine.device->isStreaming());
    }
};

TEST(Power, SuspendStopsStreamingAndResumeRestartsItForTheActiveClient)
{
    Playing p;
    // Resume must start the stream exactly once more than before the suspend, so the count is
    // taken first.
    const uint64_t starts = p.machine.device->streamStarts();
    ASSERT_EQ(p.machine.node->suspend(), STATUS_SUCCESS);
    EXPECT_FALSE(p.machine.device->isStreaming());
    EXPECT_EQ(p.machine.status().state, DRIVER_STATE_IDLE);
    p.machine.run(100);
    EXPECT_FALSE(p.machine.device->isStreaming());

    ASSERT_EQ(p.machine.node->resume(), STATUS_SUCCESS);
    EXPECT_TRUE(p.machine.device->isStreaming());
    EXPECT_EQ(p.machine.device->streamStarts(), starts + 1);
    // Clearing the device statistics here makes the gap, marker and sequence checks below cover
    // only audio sent after resume.
    p.machine.device->resetStats();
    const uint64_t events = p.client->periodEvents();
    p.machine.run(300);
    EXPECT_GT(p.client->periodEvents(), events + 20); // 300 ms at 44.1 kHz: about 50 periods
    const QX::SIM::tOutputStats out = p.machine.device->outputStats();
    EXPECT_EQ(out.gaps, 0u);
    EXPECT_EQ(out.markerErrors, 0u);
    EXPECT_GT(p.machine.device->sequenceCounts()[0].matched, 4800u);
    p.client->close();
}

TEST(Power, ASuspendDuringPanicLeavesTheEngineAbleToRestart)
{
    Playing p;
    QX::USB::tFault fault;
    fault.kind = QX::USB::eFault::eCompletionStatus;
    // A failed completion status injected on this endpoint drives the engine into panic within the
    // next two simulated milliseconds.
    fault.endpoint = 0x82;
    p.machine.bus->controller().injectFault(fault);
    p.machine.run(2);
    ASSERT_EQ(p.machine.status().state, DRIVER_STATE_PANIC);
    ASSERT_EQ(p.machine.node->suspend(), STATUS_SUCCESS);
    EXPECT_EQ(p.machine.status().state, DRIVER_STATE_IDLE);
    ASSERT_EQ(p.machine.node->resume(), STATUS_SUCCESS);
    p.machine.run(50);
    EXPECT_EQ(p.machine.status().state, DRIVER_STATE_STREAMING);
    EXPECT_TRUE(p.machine.device->isStreaming());
    p.client->close();
}

TEST(Removal, ClosingTheHandleOfAMappedClientRemovesItAndStopsStreaming)
{
    Playing p;
    // Closing the handle, without unregistering first, must remove the client; the 10 ms run gives
    // the engine time to send the stop command checked below.
    p.client->close();
    p.machine.run(10);
    EXPECT_FALSE(p.machine.device->isStreaming());
    ASSERT_TRUE(p.machine.device->lastStreamingCommand());
    EXPECT_TRUE(p.machine.device->lastStreamingCommand()->isStop());
    const tDriverStatus status = p.machine.status();
    EXPECT_EQ(status.clientCount, 0u);
    EXPECT_EQ(status.state, DRIVER_STATE_IDLE);
}

TEST(Removal, UnregisteringOneOfTwoActiveClientsKeepsStreaming)
{
    Playing p;
    auto second = p.machine.client();
    ASSERT_EQ(second->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(second->map(), STATUS_SUCCESS);
    p.machine.run(50);
    // With the second client mapped, losing the first leaves one active client, so streaming
    // continues; only after the second unregisters does the device stop.
    EXPECT_EQ(p.client->unregisterClient(), STATUS_SUCCESS);
    p.machine.run(50);
    EXPECT_TRUE(p.machine.device->isStreaming());
    EXPECT_EQ(p.machine.status().clientCount, 1u);
    EXPECT_EQ(second->unregisterClient(), STATUS_SUCCESS);
    p.machine.run(10);
    EXPECT_FALSE(p.machine.device->isStreaming());
    second->close();
    p.client->close();
}

TEST(Removal, SurpriseRemovalWhileStreamingLeaksNothing)
{
    {
        Playing p;
        // The second client is registered but never mapped, so removal has to clean up both a
        // mapped and an unmapped client.
        auto second = p.machine.client();
        ASSERT_EQ(second->registerClient(), STATUS_SUCCESS);
        p.machine.node->surpriseRemove();
        p.machine.run(20);
        // The handles close after the device is gone.
        p.client->close();
        second->close();
        p.machine.run(20);
        // The node is destroyed and the driver unloaded before the audit, so every pool block
        // allocated during the test must be freed by then; an empty description means nothing is
        // outstanding.
        p.machine.node.reset();
        p.machine.driver->unload();
        EXPECT_EQ(km::describeOutstandingPool(), "");
    }
}

} // namespace
