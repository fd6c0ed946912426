// Whether a handle accepts event reads: when it is opened, across low-power periods, and once
// the device's hardware is released.
#include "EventQueueHarness.h"

namespace events
{
namespace
{

struct ActivationCase
{
    const char* name;
    // Whether the device is ready at the moment the handle is opened.
    bool readyWhenOpened;
    // Whether a suspend and resume come between opening the handle and reading from it.
    bool powerCycleAfterOpen;
    // Whether the read should be taken and left waiting rather than refused.
    bool readsAccepted;
};

void PrintTo(const ActivationCase& row, std::ostream* out)
{
    *out << row.name;
}

class HandleActivationTest : public EventQueueTest,
                             public ::testing::WithParamInterface<ActivationCase>
{
};

TEST_P(HandleActivationTest, ReadsAreAcceptedOnceTheHandleIsActive)
{
    const ActivationCase& row = GetParam();
    // Readiness differs only while the handle opens; it is made ready again before any read, so
    // only the state at open time matters.
    device().setReady(row.readyWhenOpened);
    File file = open();
    device().setReady(true);
    // Suspend deactivates and restart activates every handle, including one that opened while not
    // ready.
    if (row.powerCycleAfterOpen)
    {
        ASSERT_EQ(node().suspend(), STATUS_SUCCESS);
        ASSERT_EQ(node().resume(), STATUS_SUCCESS);
    }

    std::shared_ptr<Read> read = startRead(file);
    // A refused read completes at once with STATUS_INVALID_DEVICE_STATE instead of waiting.
    if (!row.readsAccepted)
    {
        ASSERT_TRUE(read->done());
        EXPECT_EQ(read->status(), STATUS_INVALID_DEVICE_STATE);
        return;
    }
    ASSERT_FALSE(read->done()) << "status " << std::hex << read->status();
    deliverNumbered(1);
    ASSERT_TRUE(read->done());
    EXPECT_EQ(read->status(), STATUS_SUCCESS);
    EXPECT_EQ(read->returned(), (std::vector<uint8_t>{3, 1}));
}

// Only the row opened_while_not_ready, with no power cycle, refuses reads; a power cycle after
// opening makes the handle active.
INSTANTIATE_TEST_SUITE_P(
    Table, HandleActivationTest,
    ::testing::Values(ActivationCase{"opened_while_ready", true, false, true},
                      ActivationCase{"opened_while_ready_then_power_cycle", true, true, true},
                      ActivationCase{"opened_while_not_ready", false, false, false},
                      ActivationCase{"opened_while_not_ready_then_power_cycle", false, true, true}),
    [](const ::testing::TestParamInfo<ActivationCase>& info)
    { return std::string(info.param.name); });

class HandleStateTest : public EventQueueTest
{
};

TEST_F(HandleStateTest, InactiveHandleStillTakesItsDepthAndAbort)
{
    device().setReady(false);
    File file = open();
    device().setReady(true);
    // The depth and abort codes are accepted on an inactive handle; only reads are refused.
    EXPECT_EQ(setDepth(file, 3), STATUS_SUCCESS);
    EXPECT_EQ(abortReads(file), STATUS_SUCCESS);
    std::shared_ptr<Read> stamped = startRead(file, true);
    ASSERT_TRUE(stamped->done());
    EXPECT_EQ(stamped->status(), STATUS_INVALID_DEVICE_STATE);
}

TEST_F(HandleStateTest, LowPowerPeriodDropsQueuedEventsAndKeepsWaitingReads)
{
    File queued = open();
    File waiting = open();
    // Blocks are counted after both opens, so the difference counts only queued events.
    const uint64_t blocksBefore = driverPoolBlocks();
    ASSERT_EQ(setDepth(queued, 4), STATUS_SUCCESS);
    deliverNumbered(1);
    deliverNumbered(2);
    std::shared_ptr<Read> read = startRead(waiting);
    ASSERT_FALSE(read->done());
    // The two events queued on the handle with a depth add one block each; the handle with no
    // depth kept none, and the waiting read adds no block with this tag.
    ASSERT_EQ(driverPoolBlocks(), blocksBefore + 2);

    ASSERT_EQ(node().suspend(), STATUS_SUCCESS);
    // Suspend frees the queued events, bringing the count back to the starting number.
    EXPECT_EQ(driverPoolBlocks(), blocksBefore) << "queued events outlived the suspend";
    ASSERT_EQ(node().resume(), STATUS_SUCCESS);
    EXPECT_FALSE(read->done()) << "a waiting read ended with the low-power period";

    // The queue is empty after resume, though its depth is kept, so this read waits.
    std::shared_ptr<Read> afterResume = startRead(queued);
    EXPECT_FALSE(afterResume->done()) << "an event queued before the suspend was read";
    deliverNumbered(3);
    ASSERT_TRUE(read->done());
    ASSERT_TRUE(afterResume->done());
    // Event 3 completes the read waiting on each handle.
    EXPECT_EQ(read->returned(), (std::vector<uint8_t>{3, 3}));
    EXPECT_EQ(afterResume->returned(), (std::vector<uint8_t>{3, 3}));
    // The depth set before the suspend still holds.
    deliverNumbered(4);
    // With depth 4 still set, event 4 was queued, so this read completes at once.
    std::shared_ptr<Read> kept = startRead(queued);
    ASSERT_TRUE(kept->done());
    EXPECT_EQ(kept->returned(), (std::vector<uint8_t>{3, 4}));
}

TEST_F(HandleStateTest, ReleasedHardwareForgetsHandlesWithoutLosingTheirMemory)
{
    File file = open();
    const uint64_t blocksBefore = driverPoolBlocks();
    ASSERT_EQ(setDepth(file, 4), STATUS_SUCCESS);
    deliverNumbered(1);
    deliverNumbered(2);
    // Two queued events, two blocks.
    ASSERT_EQ(driverPoolBlocks(), blocksBefore + 2);

    ASSERT_EQ(node().stop(), STATUS_SUCCESS);
    // Stopping the node frees the forgotten handle's queued events.
    EXPECT_EQ(driverPoolBlocks(), blocksBefore);
    ASSERT_EQ(node().start(), STATUS_SUCCESS);

    // The forgotten handle gets no events and takes no reads; a new one works, and closing
    // the forgotten one later leaves the new one listed.
    File fresh = open();
    // The forgotten handle is no longer listed and refuses reads.
    std::shared_ptr<Read> refused = startRead(file);
    ASSERT_TRUE(refused->done());
    EXPECT_EQ(refused->status(), STATUS_INVALID_DEVICE_STATE);
    // Closing the forgotten handle must not disturb the fresh one, which still gets event 5.
    file->close();
    clock().settle();

    std::shared_ptr<Read> read = startRead(fresh);
    deliverNumbered(5);
    ASSERT_TRUE(read->done());
    EXPECT_EQ(read->returned(), (std::vector<uint8_t>{3, 5}));
}

} // namespace
} // namespace events
