// Ending reads: aborting them on one handle, and closing a handle.
#include "EventQueueHarness.h"

namespace events
{
namespace
{

class AbortAndCloseTest : public EventQueueTest
{
};

// Abort acts per handle: both reads on file, plain and stamped, end aborted with no data, while
// the read on other keeps waiting until an event arrives.
TEST_F(AbortAndCloseTest, AbortCompletesEveryWaitingReadOfTheHandleOnly)
{
    File file = open();
    File other = open();
    std::shared_ptr<Read> plain = startRead(file, false);
    std::shared_ptr<Read> stamped = startRead(file, true);
    std::shared_ptr<Read> otherRead = startRead(other);

    EXPECT_EQ(abortReads(file), STATUS_SUCCESS);
    ASSERT_TRUE(plain->done());
    ASSERT_TRUE(stamped->done());
    EXPECT_EQ(plain->status(), STATUS_REQUEST_ABORTED);
    EXPECT_EQ(stamped->status(), STATUS_REQUEST_ABORTED);
    EXPECT_TRUE(plain->returned().empty());
    EXPECT_FALSE(otherRead->done()) << "another handle's read was aborted";

    // The event number comes back as the second byte of what a read returns.
    deliverNumbered(1);
    ASSERT_TRUE(otherRead->done());
    EXPECT_EQ(otherRead->returned(), (std::vector<uint8_t>{3, 1}));
}

TEST_F(AbortAndCloseTest, AbortFreesQueuedEventsAndSetsTheDepthBackToZero)
{
    File file = open();
    // Each event queued for a handle holds one driver pool block, so this count is the baseline.
    const uint64_t blocksBefore = driverPoolBlocks();
    ASSERT_EQ(setDepth(file, 5), STATUS_SUCCESS);
    deliverNumbered(1);
    deliverNumbered(2);
    ASSERT_EQ(driverPoolBlocks(), blocksBefore + 2) << "the two events are not held as copies";

    // Aborting frees both queued events, bringing the pool back to the baseline, and the read that
    // follows waits instead of taking one.
    EXPECT_EQ(abortReads(file), STATUS_SUCCESS);
    EXPECT_EQ(driverPoolBlocks(), blocksBefore);
    std::shared_ptr<Read> read = startRead(file);
    EXPECT_FALSE(read->done()) << "a queued event survived the abort";
    EXPECT_EQ(abortReads(file), STATUS_SUCCESS);
    EXPECT_EQ(read->status(), STATUS_REQUEST_ABORTED);

    // Depth 0: an event with no read waiting is dropped until a new depth is set.
    deliverNumbered(3);
    // Event 3 was dropped at depth 0, so this read waits and is completed by event 4.
    std::shared_ptr<Read> later = startRead(file);
    EXPECT_FALSE(later->done());
    deliverNumbered(4);
    ASSERT_TRUE(later->done());
    EXPECT_EQ(later->returned(), (std::vector<uint8_t>{3, 4}));

    // With depth 1 set again, event 5 is queued and the next read completes at once with it.
    ASSERT_EQ(setDepth(file, 1), STATUS_SUCCESS);
    deliverNumbered(5);
    std::shared_ptr<Read> kept = startRead(file);
    ASSERT_TRUE(kept->done());
    EXPECT_EQ(kept->returned(), (std::vector<uint8_t>{3, 5}));
}

TEST_F(AbortAndCloseTest, AbortWithNothingWaitingSucceeds)
{
    File file = open();
    EXPECT_EQ(abortReads(file), STATUS_SUCCESS);
    // A second abort on the same idle handle also succeeds.
    EXPECT_EQ(abortReads(file), STATUS_SUCCESS);
}

TEST_F(AbortAndCloseTest, ClosingAHandleCancelsItsWaitingReads)
{
    File closing = open();
    File staying = open();
    std::shared_ptr<Read> first = startRead(closing);
    std::shared_ptr<Read> second = startRead(closing, true);
    std::shared_ptr<Read> survivor = startRead(staying);

    // Close ends waiting reads with STATUS_CANCELLED, unlike the STATUS_REQUEST_ABORTED of an
    // abort; settling the clock lets the close finish before the reads are checked.
    closing->close();
    clock().settle();
    ASSERT_TRUE(first->done());
    ASSERT_TRUE(second->done());
    EXPECT_EQ(first->status(), STATUS_CANCELLED);
    EXPECT_EQ(second->status(), STATUS_CANCELLED);
    EXPECT_FALSE(survivor->done());

    // The closed handle is gone from the device's list; the open one still gets events.
    deliverNumbered(9);
    ASSERT_TRUE(survivor->done());
    EXPECT_EQ(survivor->returned(), (std::vector<uint8_t>{3, 9}));
}

TEST_F(AbortAndCloseTest, ClosingAHandleFreesItsQueuedEvents)
{
    const uint64_t blocksBefore = driverPoolBlocks();
    File closing = open();
    File staying = open();
    ASSERT_EQ(setDepth(closing, 10), STATUS_SUCCESS);
    ASSERT_EQ(setDepth(staying, 10), STATUS_SUCCESS);
    for (uint8_t n = 0; n < 4; ++n)
    {
        deliverNumbered(n);
    }
    // Four events queued on each of two handles: 4 × 2 = 8 blocks, one per handle per event;
    // closing one handle frees its 4.
    ASSERT_EQ(driverPoolBlocks(), blocksBefore + 8);

    closing->close();
    clock().settle();
    EXPECT_EQ(driverPoolBlocks(), blocksBefore + 4);
    // The handle that stays lost nothing.
    for (uint8_t n = 0; n < 4; ++n)
    {
        std::shared_ptr<Read> read = startRead(staying);
        ASSERT_TRUE(read->done());
        EXPECT_EQ(read->returned(), (std::vector<uint8_t>{3, n}));
    }
    // Reading all four from the staying handle frees the last blocks.
    EXPECT_EQ(driverPoolBlocks(), blocksBefore);
}

TEST_F(AbortAndCloseTest, HandlesOpenedAndClosedInAnyOrderKeepTheListWhole)
{
    // Closing the first, a middle and the last handle of the list in turn, with new opens in
    // between; every handle still open gets each event exactly once.
    std::vector<File> files;
    for (int i = 0; i < 4; ++i)
    {
        files.push_back(open());
    }
    // Tracing the vector with handles A to D: closing index 0 leaves B C D, plus the new E;
    // closing index 1 drops C, leaving B D E, plus F; closing index 2 drops E, leaving B D F, plus
    // G; G is then closed from the end.
    for (size_t closeAt : {size_t{0}, size_t{1}, size_t{2}})
    {
        files[closeAt]->close();
        files.erase(files.begin() + closeAt);
        files.push_back(open());
        // Settling after the close and the new open lets both take effect before the reads start.
        clock().settle();

        std::vector<std::shared_ptr<Read>> reads;
        for (const File& file : files)
        {
            reads.push_back(startRead(file));
        }
        // Each round sends a different number, so every read must return this round's event.
        deliverNumbered(static_cast<uint8_t>(closeAt));
        for (const auto& read : reads)
        {
            ASSERT_TRUE(read->done());
            EXPECT_EQ(read->returned(), (std::vector<uint8_t>{3, static_cast<uint8_t>(closeAt)}));
        }
    }
    files.back()->close();
    files.pop_back();
    std::vector<std::shared_ptr<Read>> reads;
    for (const File& file : files)
    {
        reads.push_back(startRead(file));
    }
    deliverNumbered(42);
    for (const auto& read : reads)
    {
        ASSERT_TRUE(read->done());
        EXPECT_EQ(read->returned(), (std::vector<uint8_t>{3, 42}));
    }
}

} // namespace
} // namespace events
