/*
 * Tests DPCLatencyCheck::latenessMicroseconds directly. It converts elapsed counter ticks at a
 * counter frequency to time, subtracts the expected interval, and returns whole microseconds. It
 * saturates when the result is too large, treats a backward counter as no time, and returns 0 with
 * no frequency.
 */
#include "DPCLatencyCheck.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{

// elapsedTicks and frequency give the time that passed, and expectedNanoseconds is the due
// interval, 1000000 being 1 ms.
struct LatenessCase
{
    const char* what;
    LONGLONG elapsedTicks;
    LONGLONG frequency;
    ULONG expectedNanoseconds;
    LONGLONG microseconds;
};

constexpr LONGLONG TEN_MHZ = 10000000;
constexpr LONGLONG MAX = std::numeric_limits<LONGLONG>::max();

TEST(LatenessArithmetic, TimeBeyondTheExpectedIntervalInMicroseconds)
{
    // At 10 MHz, 300000 ticks are 30000 us, less 1000 gives 29000. 10019 ticks are 1001.9 us,
    // leaving 1.9, cut to 1. MAX ticks are 922337203685477580.7 us, cut and less 1000 gives
    // 922337203685476580.
    const std::vector<LatenessCase> cases = {
        {"30 ms at a 1 ms resolution", 300000, TEN_MHZ, 1000000, 29000},
        {"on time", 10000, TEN_MHZ, 1000000, 0},
        {"early runs are negative", 5000, TEN_MHZ, 1000000, -500},
        {"no time at all", 0, TEN_MHZ, 1000000, -1000},
        {"a partial microsecond is dropped", 10019, TEN_MHZ, 1000000, 1},
        {"another counter frequency", 3579545, 3579545, 1000000, 999000},
        // Products of ticks and 10^9 beyond 64 bits.
        {"20 minutes at 10 MHz", 20 * 60 * TEN_MHZ, TEN_MHZ, 1000000, 1199999000},
        {"1000 s at 3 GHz", 1000 * 3000000000LL, 3000000000LL, 1000000, 999999000},
        {"the largest counter difference at 10 MHz", MAX, TEN_MHZ, 1000000, 922337203685476580LL},
        {"a result beyond 64 bits saturates", MAX, 1, 0, MAX},
        {"a counter that runs backwards counts as no time", -300000, TEN_MHZ, 1000000, -1000},
        {"no frequency", 300000, 0, 1000000, 0},
    };
    for (const LatenessCase& c : cases)
    {
        EXPECT_EQ(DPCLatencyCheck::latenessMicroseconds(c.elapsedTicks, c.frequency,
                                                        c.expectedNanoseconds),
                  c.microseconds)
            << c.what;
    }
}

} // namespace
