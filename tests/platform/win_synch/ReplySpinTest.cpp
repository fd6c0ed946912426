// When a thread that waits for a driver's reply looks for it before sleeping: always while the
// replies come within the look, less and less often while they keep coming later.
#include "win/ReplySpin.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// A run of waits on one connection: the outcome of each look ('f' found, 'm' missed), and which
// waits looked ('L') or slept at once ('s').
struct tSpinCase
{
    const char* name;
    std::string outcomes;
    std::string expected;
};

std::string playOut(const std::string& outcomes)
{
    qxwin::ReplySpin spin;
    std::string seen;
    std::size_t next = 0;
    while (next < outcomes.size())
    {
        if (spin.shouldLook())
        {
            seen += 'L';
            spin.looked(outcomes[next++] == 'f');
        }
        else
        {
            seen += 's';
        }
    }
    return seen;
}

class ReplySpinTest : public ::testing::TestWithParam<tSpinCase>
{
};

TEST_P(ReplySpinTest, WaitsLookOrSleepAtOnceAsEarlierLooksFared)
{
    EXPECT_EQ(playOut(GetParam().outcomes), GetParam().expected);
}

// Looks with the given numbers of waits that sleep at once between them.
std::string looksApart(std::initializer_list<std::size_t> sleeps)
{
    std::string pattern = "L";
    for (const std::size_t n : sleeps)
        pattern += std::string(n, 's') + "L";
    return pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReplySpinTest,
    ::testing::Values(tSpinCase{"RepliesWithinTheLook", "ffff", "LLLL"},
                      tSpinCase{"LateRepliesNotInARow", "mmfmmfmm", "LLLLLLLL"},
                      tSpinCase{"ThreeLateRepliesInARow", "mmmff", "LLLsLL"},
                      // Each further look in vain doubles the waits that sleep at once.
                      tSpinCase{"LateRepliesBackOffDoubling", "mmmmmm",
                                "LL" + looksApart({1, 2, 4})},
                      // A reply found while looking ends the backing off.
                      tSpinCase{"AFoundReplyEndsTheBackOff", "mmmmfmmmf", "LLLsLssLLLLsL"},
                      // The backing off stops growing at 64 waits.
                      tSpinCase{"TheBackOffIsBounded", std::string(11, 'm'),
                                "LL" + looksApart({1, 2, 4, 8, 16, 32, 64, 64})}),
    [](const ::testing::TestParamInfo<tSpinCase>& info) { return std::string(info.param.name); });
} // namespace
