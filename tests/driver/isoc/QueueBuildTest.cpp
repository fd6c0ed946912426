// The request rings are built when the hardware is prepared: an allocation that fails anywhere
// on the way leaves the device unstarted and nothing behind.
#include "StreamingMachine.h"

#include <km/PoolAudit.h>

#include <gtest/gtest.h>

namespace
{

using namespace streaming;

TEST(QueueBuild, AFailedAllocationAnywhereInTheStartLeavesNothingBehind)
{
    int failures = 0;
    for (int after = 0; after < 400; ++after)
    {
        SCOPED_TRACE(after);
        tMachineOptions options;
        options.failAllocationAfter = after;
        StreamingMachine machine(options);
        if (NT_SUCCESS(machine.startStatus))
        {
            // Past every allocation of the start: the device streams as always.
            auto client = machine.client();
            EXPECT_EQ(client->registerClient(), STATUS_SUCCESS);
            EXPECT_EQ(client->map(), STATUS_SUCCESS);
            machine.run(60);
            EXPECT_TRUE(machine.device->isStreaming());
            client->close();
            break;
        }
        ++failures;
        machine.node.reset();
        machine.driver->unload();
        EXPECT_EQ(km::describeOutstandingPool(), "");
    }
    // At the least, the URB of every slot of the in and out rings is an allocation of its own.
    EXPECT_GE(failures, static_cast<int>(2 * ISOC_QUEUE_SLOTS));
}

} // namespace
