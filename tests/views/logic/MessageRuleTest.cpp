// While an error or the no-streaming message stands, only another error replaces it.
#include "cplviews/MessageRule.h"

#include <gtest/gtest.h>

namespace
{
// The cases trace the rule: a standing message of level 1, or one with id 14, accepts only a new
// level 1, so {1, 14, 2} and {0, 14, 0} are refused. Any other standing message accepts every
// level, as in {0, 0, 2} and {2, 9, 0}.
TEST(MessageRuleTest, AnErrorOrTheNoStreamingMessageRefusesAllButErrors)
{
    struct tCase
    {
        // level and id describe the message already shown, and newLevel the one offered; the rule
        // gets no id for the new message.
        int level, id, newLevel;
        bool accepted;
    };
    const tCase cases[] = {
        {1, 1, 0, false},  {1, 1, 2, false}, {1, 1, 1, true},   {1, 14, 0, false},
        {1, 14, 2, false}, {1, 14, 1, true}, {0, 14, 0, false}, {0, 14, 2, false},
        {0, 14, 1, true},  {0, 0, 2, true},  {0, 11, 0, true},  {2, 9, 0, true},
        {2, 9, 1, true},   {1, 7, 2, false}, {1, 10, 1, true},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.level << "/" << c.id << " <- " << c.newLevel);
        EXPECT_EQ(acceptsMessage(c.level, c.id, c.newLevel), c.accepted);
    }
}
} // namespace
