// The per-thread cache of OVERLAPPED blocks: one entry per thread, made once, with events in the
// blocks the flags ask for.
#include "../support/Qhl2TestKernel.h"

#include "qx/qhl2/detail/OverlappedCache.h"

#include "win/Handles.h"
#include "win/Synch.h"

#include <thread>

namespace qhl2test
{
namespace
{
using QX::QHL2::DETAIL::OverlappedCache;

// Only the foundation parts are needed; the cache is built by each test.
class OverlappedCacheTest : public ::testing::Test, protected FoundationScope
{
};

// Flag bit 1 gives overlappedA an event and bit 2 gives overlappedB one; the four cases cover
// every combination.
struct tFlagsCase
{
    std::uint32_t flags;
    bool eventA;
    bool eventB;
};

class OverlappedCacheFlagsTest : public OverlappedCacheTest,
                                 public ::testing::WithParamInterface<tFlagsCase>
{
};

TEST_P(OverlappedCacheFlagsTest, GivesEventsToTheBlocksTheFlagsName)
{
    OverlappedCache cache(GetParam().flags);
    // 7 is just the key the entry is made under.
    OverlappedCache::tEntry* entry = cache.get(7);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->hEventA != nullptr, GetParam().eventA);
    EXPECT_EQ(entry->hEventB != nullptr, GetParam().eventB);
    // Each block's hEvent is the entry's handle, or null when its flag was not given.
    EXPECT_EQ(entry->overlappedA.hEvent, entry->hEventA);
    EXPECT_EQ(entry->overlappedB.hEvent, entry->hEventB);
    for (HANDLE event : {entry->hEventA, entry->hEventB})
    {
        if (!event)
            continue;
        // Manual-reset and not signalled.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        SetEvent(event);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        // Still signalled after a satisfied wait, which an auto-reset event would not be.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, OverlappedCacheFlagsTest,
                         ::testing::Values(tFlagsCase{0, false, false}, tFlagsCase{1, true, false},
                                           tFlagsCase{2, false, true}, tFlagsCase{3, true, true}));

// Asking again with the same id returns the same entry, with the same event; a second id adds a
// second entry and leaves the first in place.
TEST_F(OverlappedCacheTest, EachThreadKeepsItsOneEntry)
{
    OverlappedCache cache(OverlappedCache::kEventB);
    OverlappedCache::tEntry* first = cache.get(11);
    EXPECT_EQ(cache.get(11), first);
    EXPECT_EQ(cache.get(11)->hEventB, first->hEventB);
    EXPECT_EQ(cache.getEntryCount(), 1u);

    OverlappedCache::tEntry* other = nullptr;
    std::thread thread([&] { other = cache.get(12); });
    thread.join();
    EXPECT_NE(other, first);
    EXPECT_NE(other->hEventB, first->hEventB);
    EXPECT_EQ(cache.get(11), first); // still where it was
    EXPECT_EQ(cache.getEntryCount(), 2u);
}

// After teardown the count is 0 and CloseHandle fails on both handles, showing that teardown had
// already closed them.
TEST_F(OverlappedCacheTest, TeardownClosesTheEventsAndEmptiesTheMap)
{
    OverlappedCache cache(OverlappedCache::kEventA | OverlappedCache::kEventB);
    const HANDLE a = cache.get(1)->hEventA;
    const HANDLE b = cache.get(2)->hEventB;
    cache.teardown();
    EXPECT_EQ(cache.getEntryCount(), 0u);
    EXPECT_FALSE(CloseHandle(a));
    EXPECT_FALSE(CloseHandle(b));
}
} // namespace
} // namespace qhl2test
