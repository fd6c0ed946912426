// Performance-counter timing and its conversion to milliseconds, overflow included.
#include "qx/gp/Timer.h"

#include "win/Performance.h"

#include <gtest/gtest.h>

#include <limits>

namespace QX::GP
{
namespace
{
// Ticks per second of the performance counter. TicksConvertExactlyWithoutOverflow asserts that it
// is positive before any case uses it.
s64 frequency()
{
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

// The exact value of ticks x 1000 / frequency rounded toward zero, clamped to 64 bits; the
// check is that the result r satisfies the division's definition, |r x f| <= |ticks x 1000|
// < (|r| + 1) x f, so the reference does not repeat the computation.
::testing::AssertionResult isExactMilliseconds(s64 result, __int128 ticks)
{
    const __int128 f = frequency();
    // __int128 holds ticks x 1000 for any 64-bit tick count, so the reference itself never
    // overflows. For example, s64 max x 1000 is about 9.2e21, beyond 64 bits but far within 128.
    const __int128 scaled = ticks * 1000;
    const __int128 magnitude = scaled < 0 ? -scaled : scaled;
    const __int128 r = result < 0 ? -__int128(result) : __int128(result);
    // Zero has no sign to compare. Any non-zero result must share the sign of the scaled product.
    const bool signOk = result == 0 || (result < 0) == (scaled < 0);
    constexpr s64 highest = std::numeric_limits<s64>::max();
    constexpr s64 lowest = std::numeric_limits<s64>::min();
    // When the true quotient does not fit in s64, the only accepted result is the limit on the
    // product's side. That limit is s64 max for a positive product and s64 min for a negative one.
    if (magnitude / f > highest) // beyond 64 bits: clamped
        return (result == (scaled < 0 ? lowest : highest))
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "not clamped: " << result;
    // Truncation toward zero makes r the largest magnitude whose product with f does not pass the
    // scaled value. For f = 3 and ticks = 1: r = 333, since 999 <= 1000 < 1002.
    if (signOk && r * f <= magnitude && magnitude < (r + 1) * f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "result " << result << " is not the exact quotient";
}

TEST(TimerTest, TicksConvertExactlyWithoutOverflow)
{
    const s64 f = frequency();
    ASSERT_GT(f, 0);
    // One second's worth of ticks must convert to exactly 1000 ms.
    EXPECT_EQ(ticksToMilliseconds(f), 1000);
    // The cases near s64 max / 1000 sit where ticks x 1000 first exceeds 64 bits, so a plain
    // multiply would overflow there. The negative cases check truncation toward zero.
    const s64 cases[] = {0,
                         1,
                         f / 2,
                         f - 1,
                         f,
                         f * 3 + f / 7,
                         -f,
                         -(f / 3),
                         std::numeric_limits<s64>::max() / 1000,
                         std::numeric_limits<s64>::max() / 1000 + 1,
                         std::numeric_limits<s64>::max() - 1,
                         std::numeric_limits<s64>::max(),
                         std::numeric_limits<s64>::min() + 1,
                         std::numeric_limits<s64>::min()};
    for (s64 ticks : cases)
    {
        SCOPED_TRACE(::testing::Message() << ticks << " ticks");
        const s64 ms = ticksToMilliseconds(ticks);
        EXPECT_TRUE(isExactMilliseconds(ms, ticks));
        // elapsedMilliseconds from a start of 0 must agree with the direct conversion of the same
        // tick count.
        EXPECT_EQ(elapsedMilliseconds(0, ticks), ms);
    }
}

TEST(TimerTest, ElapsedTimeSurvivesStampsFarApart)
{
    constexpr s64 lowest = std::numeric_limits<s64>::min();
    constexpr s64 highest = std::numeric_limits<s64>::max();
    const s64 f = frequency();
    // {lowest, highest} spans 2^64 - 1 ticks, a difference no s64 can hold. The reference forms
    // the difference in 128 bits, so the function must not wrap.
    const std::pair<s64, s64> cases[] = {{100, 100 + f},    {100 + f, 100},
                                         {lowest, highest}, {highest, lowest},
                                         {-5 * f, 5 * f},   {highest - f, highest}};
    for (const auto& [start, end] : cases)
    {
        SCOPED_TRACE(::testing::Message() << start << " to " << end);
        EXPECT_TRUE(
            isExactMilliseconds(elapsedMilliseconds(start, end), __int128(end) - __int128(start)));
    }
}

TEST(TimerTest, StampsStartAtZeroAndFollowTheCounter)
{
    Timer timer;
    // A timer that has not yet started reports zero for both stamps.
    EXPECT_EQ(timer.getStart(), 0);
    EXPECT_EQ(timer.getStop(), 0);
    const s64 before = getPerformanceCounter();
    const s64 start = timer.start();
    const s64 stop = timer.stop();
    const s64 after = getPerformanceCounter();
    EXPECT_EQ(timer.getStart(), start);
    EXPECT_EQ(timer.getStop(), stop);
    // The performance counter never goes backwards, so this chain shows the stamps come from that
    // counter, taken in call order.
    EXPECT_LE(before, start);
    EXPECT_LE(start, stop);
    EXPECT_LE(stop, after);
    EXPECT_GE(elapsedMilliseconds(start, stop), 0);
}
} // namespace
} // namespace QX::GP
