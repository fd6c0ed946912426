// Global memory blocks: fixed and movable blocks, lock counts, discarded blocks, and handles that
// are no longer blocks.
#include "win/GlobalMemory.h"
#include "win/Errors.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// GPTR gives a zeroed fixed block whose handle is also its address, so locking returns the handle
// itself.
TEST(GlobalMemoryTest, AFixedBlockIsItsOwnAddress)
{
    const int before = qxwin::liveGlobalBlockCount();
    HGLOBAL block = GlobalAlloc(GPTR, 24);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalLock(block), block);
    EXPECT_EQ(GlobalSize(block), 24u);
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(bytes[i], 0) << "zeroed at " << i;
    // A fixed block keeps no lock count, so unlocking returns FALSE.
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(qxwin::liveGlobalBlockCount(), before + 1);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(qxwin::liveGlobalBlockCount(), before);
}

// A movable block counts its locks. After two locks, the first unlock returns TRUE because one
// lock is left, and the second returns FALSE.
TEST(GlobalMemoryTest, AMovableBlockCountsItsLocks)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 5);
    ASSERT_NE(block, nullptr);
    void* address = GlobalLock(block);
    ASSERT_NE(address, nullptr);
    EXPECT_NE(address, block) << "a movable block's handle is not its address";
    std::memcpy(address, "abcde", 5);
    EXPECT_EQ(GlobalLock(block), address);
    EXPECT_TRUE(GlobalUnlock(block)) << "one lock is left";
    EXPECT_FALSE(GlobalUnlock(block));
    // Clearing the last error tells the final unlock apart from a failed one.
    EXPECT_EQ(GetLastError(), 0u) << "the last unlock is no error";
    EXPECT_EQ(std::memcmp(GlobalLock(block), "abcde", 5), 0);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemoryTest, DiscardedAndFreedBlocksCannotBeLocked)
{
    // A size of 0 gives a handle that cannot be locked, yet it still has a size of 0 and can be
    // freed.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalLock(empty), nullptr) << "a movable block of size 0 is discarded";
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_EQ(GlobalFree(empty), nullptr);

    for (UINT flags : {GMEM_FIXED, GMEM_MOVEABLE})
    {
        HGLOBAL block = GlobalAlloc(flags, 8);
        ASSERT_EQ(GlobalFree(block), nullptr);
        // Clears the last error, so the check below sees only GlobalLock's error.
        SetLastError(0);
        EXPECT_EQ(GlobalLock(block), nullptr) << flags;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(GlobalSize(block), 0u);
        EXPECT_FALSE(GlobalUnlock(block));
        // A failed GlobalFree returns the handle it was given, not null.
        EXPECT_EQ(GlobalFree(block), block) << "freeing twice fails";
    }
}
} // namespace
