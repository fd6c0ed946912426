// Thread-local slots: per-thread values, fresh slots reading null everywhere, bad indices.
#include "win/Errors.h"
#include "win/Threads.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
TEST(ThreadLocalStorageTest, EachThreadSeesOnlyItsOwnValue)
{
    const DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    EXPECT_NE(slot, 0u) << "slot 0 is never handed out";
    int mine = 1;
    int theirs = 2;
    ASSERT_TRUE(TlsSetValue(slot, &mine));
    // seenBefore starts at &mine, so a null read proves the new thread saw its own empty slot and
    // not this thread's value.
    LPVOID seenBefore = &mine;
    LPVOID seenAfter = nullptr;
    std::thread(
        [&]
        {
            seenBefore = TlsGetValue(slot);
            TlsSetValue(slot, &theirs);
            seenAfter = TlsGetValue(slot);
        })
        .join();
    EXPECT_EQ(seenBefore, nullptr);
    EXPECT_EQ(seenAfter, &theirs);
    // The other thread's set left this thread's value alone, and the successful read leaves the
    // last error at ERROR_SUCCESS.
    EXPECT_EQ(TlsGetValue(slot), &mine);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(TlsFree(slot));
}

TEST(ThreadLocalStorageTest, AReusedSlotStartsEmptyInEveryThread)
{
    // The slot is given a value, freed, then allocated again until the same index returns, to show
    // that a reused slot does not keep the old value.
    const DWORD first = TlsAlloc();
    int value = 3;
    TlsSetValue(first, &value);
    TlsFree(first);
    // Allocate until the same index comes back (slots are reused lowest first).
    std::vector<DWORD> others;
    DWORD again = TlsAlloc();
    // The loop also stops on TLS_OUT_OF_INDEXES, so it ends even if first never comes back; the
    // ASSERT then fails.
    while (again != first && again != TLS_OUT_OF_INDEXES)
    {
        others.push_back(again);
        again = TlsAlloc();
    }
    ASSERT_EQ(again, first);
    EXPECT_EQ(TlsGetValue(again), nullptr);
    TlsFree(again);
    // Slots taken while searching are freed so later tests can get them.
    for (DWORD slot : others)
        TlsFree(slot);
}

TEST(ThreadLocalStorageTest, IndicesThatAreNotAllocatedFail)
{
    const DWORD freed = TlsAlloc();
    TlsFree(freed);
    // Each index is unallocated: 0 is never handed out and freed was just released; get, set and
    // free must all fail for every one of them.
    for (DWORD index : {0u, freed, 100000u, TLS_OUT_OF_INDEXES})
    {
        SCOPED_TRACE(::testing::Message() << "index " << index);
        SetLastError(0);
        EXPECT_EQ(TlsGetValue(index), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_FALSE(TlsSetValue(index, &index));
        EXPECT_FALSE(TlsFree(index));
    }
}
} // namespace
