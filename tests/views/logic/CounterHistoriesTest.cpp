// The growth of the driver's counters over the last five polls: more than ten in a ring is a
// diagnosis, underruns before I/O errors before data errors; resets clear the named rings; a
// counter reset by someone else counts from zero instead of wrapping.
#include "cplviews/CounterHistories.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using QX::GP::u32;

// Builds a status in which only the three error counters and the underrun count vary, with the
// underruns in the record's last field.
tDriverStatus status(u32 underruns, u32 input = 0, u32 output = 0, u32 stream = 0)
{
    return tDriverStatus{0, 0, 1, input, output, stream, underruns};
}

// Growth is summed over the ring. Polls 3, 6, 9, 11 from a zero baseline grow by 3, 3, 3, 2, which
// makes 11 and so a diagnosis; 3, 6, 9, 10 makes exactly 10 and none. With six polls, the first
// growth of 6 has left the five-deep ring, leaving 0, 0, 0, 0, 5.
TEST(CounterHistoriesTest, MoreThanTenWithinFivePollsIsADiagnosis)
{
    struct tCase
    {
        const char* name;
        std::vector<tDriverStatus> polls;
        CounterHistories::eDiagnosis expected;
    };
    const std::vector<tCase> cases = {
        {"eleven underruns",
         {status(3), status(6), status(9), status(11)},
         CounterHistories::eDiagnosis_Underruns},
        {"ten underruns",
         {status(3), status(6), status(9), status(10)},
         CounterHistories::eDiagnosis_None},
        {"eleven, the first six polls ago",
         {status(6), status(6), status(6), status(6), status(6), status(11)},
         CounterHistories::eDiagnosis_None},
        {"input and output errors add up",
         {status(0, 6, 5)},
         CounterHistories::eDiagnosis_IOErrors},
        {"stream errors", {status(0, 0, 0, 11)}, CounterHistories::eDiagnosis_DataErrors},
        {"underruns before I/O errors",
         {status(11, 11, 0, 11)},
         CounterHistories::eDiagnosis_Underruns},
        {"I/O errors before data errors",
         {status(0, 11, 0, 11)},
         CounterHistories::eDiagnosis_IOErrors},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CounterHistories histories;
        for (const tDriverStatus& poll : c.polls)
            histories.push(poll);
        EXPECT_EQ(histories.check(), c.expected);
        // Even the six-poll case keeps the ring no deeper than kDepth.
        EXPECT_LE(histories.underruns().size(), CounterHistories::kDepth);
    }
}

TEST(CounterHistoriesTest, TheBaselineTakenAtStartIsNotCountedAsGrowth)
{
    CounterHistories histories;
    // Later growth is measured against these counts, so 500 to 505 adds 5 and not 505.
    histories.takeBaselines(status(500, 40, 40, 70));
    histories.push(status(505, 41, 40, 70));
    EXPECT_EQ(histories.underruns().back(), 5u);
    EXPECT_EQ(histories.ioErrors().back(), 1u);
    EXPECT_EQ(histories.dataErrors().back(), 0u);
    EXPECT_EQ(histories.check(), CounterHistories::eDiagnosis_None);
}

TEST(CounterHistoriesTest, ACounterResetElsewhereCountsFromZeroInsteadOfWrapping)
{
    CounterHistories histories;
    histories.push(status(5, 4, 0, 3));
    // A value below the previous one is taken as growth from zero, so the rings get 2, 1 and 0
    // rather than a wrapped difference.
    histories.push(status(2, 1, 0, 0));
    EXPECT_EQ(histories.underruns().back(), 2u);
    EXPECT_EQ(histories.ioErrors().back(), 1u);
    EXPECT_EQ(histories.dataErrors().back(), 0u);
    EXPECT_EQ(histories.check(), CounterHistories::eDiagnosis_None)
        << "2 - 5 as an unsigned difference would be billions";
    // growth takes the new value first, then the previous one.
    EXPECT_EQ(CounterHistories::growth(3, 100), 3u);
    EXPECT_EQ(CounterHistories::growth(100, 3), 97u);
}

// The growths are 2^31, 0 (counted from zero after the drop) and 2^31. Their sum, 2^32, would be 0
// in 32 bits, yet a diagnosis is still reported.
TEST(CounterHistoriesTest, SumsOfLargeGrowthDoNotWrap)
{
    CounterHistories histories;
    histories.push(status(0x80000000u));
    histories.push(status(0));
    histories.push(status(0x80000000u));
    EXPECT_EQ(histories.check(), CounterHistories::eDiagnosis_Underruns);
}

TEST(CounterHistoriesTest, AResetClearsOnlyTheRingsItsFlagsName)
{
    struct tCase
    {
        u32 flags;
        bool underrunsCleared, ioCleared, dataCleared;
    };
    // 0x10B clears underruns and I/O; 0x104 clears data; 15 clears all three; 0x1 and 0x2 each
    // clear only I/O; 0x100 clears none.
    const tCase cases[] = {
        {0x10B, true, true, false}, {0x104, false, false, true}, {15, true, true, true},
        {0x1, false, true, false},  {0x2, false, true, false},   {0x100, false, false, false},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.flags);
        CounterHistories histories;
        histories.push(status(4, 3, 2, 5));
        histories.reset(c.flags);
        EXPECT_EQ(histories.underruns().empty(), c.underrunsCleared);
        EXPECT_EQ(histories.ioErrors().empty(), c.ioCleared);
        EXPECT_EQ(histories.dataErrors().empty(), c.dataCleared);
        // A cleared counter's baseline is 0: the driver's counter restarts from there.
        histories.push(status(4, 3, 2, 5));
        // A ring that was not cleared keeps its baseline at the repeated values, so its growth is
        // 0. A cleared one counts from zero: 4 underruns, 3 + 2 = 5 I/O errors, 5 data errors.
        EXPECT_EQ(histories.underruns().back(), c.underrunsCleared ? 4u : 0u);
        EXPECT_EQ(histories.ioErrors().back(), c.ioCleared ? 5u : 0u);
        EXPECT_EQ(histories.dataErrors().back(), c.dataCleared ? 5u : 0u);
    }
}
} // namespace
