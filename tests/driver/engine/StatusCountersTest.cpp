// The engine's error counters and the statistics flags that clear them.
#include "StatusCounters.h"

#include <gtest/gtest.h>

namespace
{

// Returns counters with each of the four at exactly one, so a reset shows per counter whether it
// was cleared.
StatusCounters countedOnce()
{
    StatusCounters counters;
    counters.countInputError();
    counters.countOutputError();
    counters.countStreamError();
    counters.countClientUnderrun();
    return counters;
}

tDriverStatus read(const StatusCounters& counters)
{
    // Value-initialised, so the status starts at all zeros before fill writes the counters into
    // it.
    tDriverStatus status{};
    counters.fill(status);
    return status;
}

TEST(StatusCounters, EachFlagClearsItsCounterOnly)
{
    struct Case
    {
        ULONG flags;
        ULONG input, output, stream, underruns;
    };
    // Each row lists the counts left after reset: a flag zeroes only its own counter, flags
    // combine by OR, STATISTICS_RECOVER_NOW clears none, and STATISTICS_ALL_COUNTERS clears all
    // four.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {STATISTICS_INPUT_ERRORS, 0, 1, 1, 1},
        {STATISTICS_OUTPUT_ERRORS, 1, 0, 1, 1},
        {STATISTICS_STREAM_ERRORS, 1, 1, 0, 1},
        {STATISTICS_CLIENT_UNDERRUNS, 1, 1, 1, 0},
        {STATISTICS_INPUT_ERRORS | STATISTICS_CLIENT_UNDERRUNS, 0, 1, 1, 0},
        {STATISTICS_RECOVER_NOW, 1, 1, 1, 1},
        {STATISTICS_ALL_COUNTERS, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        StatusCounters counters = countedOnce();
        counters.reset(c.flags);
        const tDriverStatus status = read(counters);
        EXPECT_EQ(status.inputErrors, c.input) << std::hex << c.flags;
        EXPECT_EQ(status.outputErrors, c.output) << std::hex << c.flags;
        EXPECT_EQ(status.streamErrors, c.stream) << std::hex << c.flags;
        EXPECT_EQ(status.clientUnderruns, c.underruns) << std::hex << c.flags;
    }
}

} // namespace
