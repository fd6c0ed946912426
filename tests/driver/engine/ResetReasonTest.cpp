// Reset reasons piling up for a client that has not read the last one.
#include "ResetReason.h"

#include <gtest/gtest.h>

namespace
{

// One row: the reason already waiting, the reason posted on top of it, and what a single take must
// return.
struct MergeCase
{
    ULONG pending;
    ULONG arriving;
    ULONG read;
};

TEST(ResetReason, ADifferentUnreadReasonBecomesReasonAll)
{
    const MergeCase cases[] = {
        {RESET_REASON_NONE, RESET_REASON_BUFFER_SIZE, RESET_REASON_BUFFER_SIZE},
        {RESET_REASON_NONE, RESET_REASON_ALL, RESET_REASON_ALL},
        {RESET_REASON_BUFFER_SIZE, RESET_REASON_BUFFER_SIZE, RESET_REASON_BUFFER_SIZE},
        {RESET_REASON_BUFFER_SIZE, RESET_REASON_ALL, RESET_REASON_ALL},
        {RESET_REASON_ALL, RESET_REASON_BUFFER_SIZE, RESET_REASON_ALL},
        {RESET_REASON_ALL, RESET_REASON_ALL, RESET_REASON_ALL},
    };
    for (const MergeCase& c : cases)
    {
        // A fresh word per row. Posting onto NONE or onto the same reason keeps the arriving
        // reason; a different one reads as RESET_REASON_ALL. Each take leaves the word at
        // RESET_REASON_NONE.
        volatile ULONG word = c.pending;
        postResetReason(&word, c.arriving);
        EXPECT_EQ(takeResetReason(&word), c.read) << c.pending << " then " << c.arriving;
        EXPECT_EQ(word, RESET_REASON_NONE);
    }
}

} // namespace
