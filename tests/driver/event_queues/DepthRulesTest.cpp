// How many events a handle keeps while no read waits: the depth a process sets, what it may
// be, and what happens to events beyond it.
#include "EventQueueHarness.h"

#include <km/PoolAudit.h>

namespace events
{
namespace
{

class DepthRulesTest : public EventQueueTest
{
protected:
    static constexpr size_t MAX_DEPTH = 100;

    // Sends `probe` numbered events with no read waiting, then reads until a read has to wait;
    // returns how many reads were answered at once, checking they got the events numbered
    // from 0 in order. The waiting read is aborted.
    size_t eventsKept(const File& file, size_t probe)
    {
        for (size_t n = 0; n < probe; ++n)
        {
            deliverNumbered(static_cast<uint8_t>(n));
        }
        size_t answered = 0;
        for (;;)
        {
            std::shared_ptr<Read> read = startRead(file);
            if (!read->done())
            {
                EXPECT_EQ(abortReads(file), STATUS_SUCCESS);
                EXPECT_EQ(read->status(), STATUS_REQUEST_ABORTED);
                return answered;
            }
            EXPECT_EQ(read->status(), STATUS_SUCCESS);
            EXPECT_EQ(read->returned(), (std::vector<uint8_t>{3, static_cast<uint8_t>(answered)}))
                << "read " << answered << " got another event than the oldest kept";
            ++answered;
            if (answered > MAX_DEPTH)
            {
                ADD_FAILURE() << "more events kept than any depth allows";
                return answered;
            }
        }
    }
};

struct DepthCase
{
    const char* name;
    std::vector<uint8_t> input;
    NTSTATUS status;
    size_t depthAfter; // the depth set before the request is 2
};

void PrintTo(const DepthCase& row, std::ostream* out)
{
    *out << row.name;
}

class DepthInputTest : public DepthRulesTest, public ::testing::WithParamInterface<DepthCase>
{
};

TEST_P(DepthInputTest, SetsOnlyDepthsFromOneToOneHundred)
{
    const DepthCase& row = GetParam();
    File file = open();
    ASSERT_EQ(setDepth(file, 2), STATUS_SUCCESS);

    EXPECT_EQ(sendDepthInput(file, row.input), row.status);
    // Aborting sets the depth back to 0, so each probe measures what the request left.
    EXPECT_EQ(eventsKept(file, 101), row.depthAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DepthInputTest,
    ::testing::Values(DepthCase{"one", {1, 0, 0, 0}, STATUS_SUCCESS, 1},
                      DepthCase{"five", {5, 0, 0, 0}, STATUS_SUCCESS, 5},
                      DepthCase{"hundred", {100, 0, 0, 0}, STATUS_SUCCESS, 100},
                      DepthCase{"longer_input_uses_first_word",
                                {7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
                                STATUS_SUCCESS,
                                7},
                      DepthCase{"zero", {0, 0, 0, 0}, STATUS_INVALID_PARAMETER, 2},
                      DepthCase{"hundred_one", {101, 0, 0, 0}, STATUS_INVALID_PARAMETER, 2},
                      DepthCase{"high_bit_set", {1, 0, 0, 0x80}, STATUS_INVALID_PARAMETER, 2},
                      DepthCase{"all_ones", {0xFF, 0xFF, 0xFF, 0xFF}, STATUS_INVALID_PARAMETER, 2},
                      DepthCase{"three_bytes", {5, 0, 0}, STATUS_INVALID_PARAMETER, 2},
                      DepthCase{"no_input", {}, STATUS_INVALID_PARAMETER, 2}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

TEST_F(DepthRulesTest, NewHandleKeepsNoEvents)
{
    File file = open();
    EXPECT_EQ(eventsKept(file, 3), 0u);
}

TEST_F(DepthRulesTest, EventsBeyondTheDepthAreDroppedAndTheOldestAreKept)
{
    File file = open();
    ASSERT_EQ(setDepth(file, 2), STATUS_SUCCESS);
    // Events 0 and 1 stay, 2 is dropped: the first read gets 0.
    EXPECT_EQ(eventsKept(file, 3), 2u);
}

TEST_F(DepthRulesTest, SmallerDepthKeepsWhatIsQueuedButTakesNoMore)
{
    File file = open();
    ASSERT_EQ(setDepth(file, 3), STATUS_SUCCESS);
    for (uint8_t n = 0; n < 3; ++n)
    {
        deliverNumbered(n);
    }
    ASSERT_EQ(setDepth(file, 1), STATUS_SUCCESS);
    deliverNumbered(3);

    for (uint8_t n = 0; n < 3; ++n)
    {
        std::shared_ptr<Read> read = startRead(file);
        ASSERT_TRUE(read->done());
        EXPECT_EQ(read->returned(), (std::vector<uint8_t>{3, n}));
    }
    std::shared_ptr<Read> next = startRead(file);
    EXPECT_FALSE(next->done()) << "the event sent beyond the smaller depth was kept";
}

TEST_F(DepthRulesTest, EachHandleHasItsOwnDepth)
{
    File shallow = open();
    File deep = open();
    File none = open();
    ASSERT_EQ(setDepth(shallow, 1), STATUS_SUCCESS);
    ASSERT_EQ(setDepth(deep, 4), STATUS_SUCCESS);

    for (uint8_t n = 0; n < 4; ++n)
    {
        deliverNumbered(n);
    }
    // The probe sends no further events: measure what each kept.
    EXPECT_EQ(eventsKept(shallow, 0), 1u);
    EXPECT_EQ(eventsKept(deep, 0), 4u);
    EXPECT_EQ(eventsKept(none, 0), 0u);
}

TEST_F(DepthRulesTest, EventThatCannotBeCopiedIsDroppedForThatHandleOnly)
{
    File first = open();
    File second = open();
    ASSERT_EQ(setDepth(first, 2), STATUS_SUCCESS);
    ASSERT_EQ(setDepth(second, 2), STATUS_SUCCESS);

    // The copy for the first handle fails; the one for the second is made.
    km::failPoolAllocations(DRIVER_POOL_TAG, 0, 1);
    deliverNumbered(0);
    km::clearPoolFailures();

    EXPECT_FALSE(startRead(first)->done());
    std::shared_ptr<Read> read = startRead(second);
    ASSERT_TRUE(read->done());
    EXPECT_EQ(read->returned(), (std::vector<uint8_t>{3, 0}));
}

} // namespace
} // namespace events
