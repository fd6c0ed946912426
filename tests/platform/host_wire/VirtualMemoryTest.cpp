// VirtualAlloc and VirtualFree: committed regions over sealed memfds, whole pages, zeroed, and
// the calls that are refused.
#include "win/VirtualMemory.h"
#include "win/Errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace
{
TEST(VirtualMemoryTest, CommittedMemoryIsZeroedWholePagesThatCanBeReleasedOnce)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Each size is rounded up to whole pages: with 4096-byte pages, page + 1 = 4097 gives rounded
    // = 8192.
    for (const std::size_t size : {std::size_t{1}, page, page + 1, 5 * page})
    {
        auto* memory =
            static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(memory, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % page, 0u);
        const std::size_t rounded = (size + page - 1) / page * page;
        for (std::size_t i = 0; i < rounded; ++i)
            ASSERT_EQ(memory[i], 0) << i;
        std::memset(memory, 0x5A, rounded); // every byte of the rounded size is there
        // An address inside the region is not its base, so the release is refused and the region
        // is left intact for the next call.
        EXPECT_FALSE(VirtualFree(memory + 1, 0, MEM_RELEASE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
        EXPECT_TRUE(VirtualFree(memory, 0, MEM_RELEASE));
        // A second release of the same base fails with the same error as an address that was never
        // allocated.
        EXPECT_FALSE(VirtualFree(memory, 0, MEM_RELEASE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    }
}

// These are the arguments passed to VirtualAlloc and the GetLastError value expected when it
// refuses them.
struct tAllocCase
{
    const char* name;
    void* address;
    std::size_t size;
    DWORD type;
    DWORD protect;
    DWORD error;
};

class RefusedAllocTest : public ::testing::TestWithParam<tAllocCase>
{
};

TEST_P(RefusedAllocTest, WhatIsNotCommittingANewRegionIsRefused)
{
    const tAllocCase& c = GetParam();
    EXPECT_EQ(VirtualAlloc(c.address, c.size, c.type, c.protect), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
}

// Only a commit at an address the call chooses is accepted. A chosen address, a reserve alone, a
// zero size and PAGE_NOACCESS are each refused, and SIZE_MAX reports that there is not enough
// memory.
INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedAllocTest,
    ::testing::Values(
        tAllocCase{"ChosenAddress", reinterpret_cast<void*>(0x10000), 4096, MEM_COMMIT,
                   PAGE_READWRITE, ERROR_INVALID_ADDRESS},
        tAllocCase{"ReserveOnly", nullptr, 4096, MEM_RESERVE, PAGE_READWRITE,
                   ERROR_INVALID_PARAMETER},
        tAllocCase{"ZeroSize", nullptr, 0, MEM_COMMIT, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        tAllocCase{"NoAccess", nullptr, 4096, MEM_COMMIT, PAGE_NOACCESS, ERROR_INVALID_PARAMETER},
        tAllocCase{"HugeSize", nullptr, SIZE_MAX, MEM_COMMIT, PAGE_READWRITE,
                   ERROR_NOT_ENOUGH_MEMORY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualMemoryTest, OnlyAWholeReleaseFrees)
{
    // MEM_COMMIT together with MEM_RESERVE is accepted, unlike MEM_RESERVE alone.
    void* memory = VirtualAlloc(nullptr, 8192, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(memory, nullptr);
    // A release with a nonzero size and any MEM_DECOMMIT are both refused as bad parameters.
    EXPECT_FALSE(VirtualFree(memory, 4096, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(VirtualFree(memory, 0, MEM_DECOMMIT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Still there after the refusals.
    static_cast<std::uint8_t*>(memory)[8191] = 1;
    EXPECT_TRUE(VirtualFree(memory, 0, MEM_RELEASE));
}
} // namespace
