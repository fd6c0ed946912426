/*
 * Checks the pool allocator's tag accounting. Every allocation is charged to its tag until it is
 * freed with the matching tag. Frees with the wrong tag and double frees are recorded and refused.
 * Paged pool is refused at DISPATCH_LEVEL. A failure plan can make chosen allocations return null.
 * Each test uses a fresh VirtualKernel because shutting one down discards all pool state.
 */
#include <km/DebugLog.h>
#include <km/Kernel.h>
#include <km/Nt.h>
#include <km/PoolAudit.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr ULONG TAG_A = km::makePoolTag("QXKC");
constexpr ULONG TAG_B = km::makePoolTag("Test");

TEST(PoolTagTest, TagValueReadsAsItsCharactersInMemory)
{
    ULONG tag = km::makePoolTag("QXKC");
    // The tag's bytes in memory spell the four characters in order, so a memory dump shows the tag
    // as readable text.
    const auto* bytes = reinterpret_cast<const char*>(&tag);
    EXPECT_EQ(std::string(bytes, 4), "QXKC");
    EXPECT_EQ(km::poolTagName(tag), "QXKC");
}

TEST(PoolTest, ChargesEachTagUntilItsBlocksReturn)
{
    km::VirtualKernel kernel;
    struct Step
    {
        ULONG tag;
        size_t size;
    };
    const std::vector<Step> steps = {{TAG_A, 16}, {TAG_B, 100}, {TAG_A, 1}, {TAG_A, 4096}};
    std::vector<void*> blocks;
    for (const Step& step : steps)
    {
        blocks.push_back(ExAllocatePoolWithTag(NonPagedPoolNx, step.size, step.tag));
        ASSERT_NE(blocks.back(), nullptr);
    }
    EXPECT_EQ(km::poolUsage(TAG_A).blocks, 3u);
    // The three TAG_A blocks add up to 16 + 1 + 4096 = 4113 bytes. Outstanding pool lists one
    // entry per tag that still holds blocks, which is two here.
    EXPECT_EQ(km::poolUsage(TAG_A).bytes, 16u + 1u + 4096u);
    EXPECT_EQ(km::poolUsage(TAG_B).blocks, 1u);
    EXPECT_EQ(km::outstandingPool().size(), 2u);

    for (size_t i = 0; i < steps.size(); ++i)
    {
        ExFreePoolWithTag(blocks[i], steps[i].tag);
    }
    EXPECT_TRUE(km::outstandingPool().empty()) << km::describeOutstandingPool();
    // The total counts every allocation ever made under the tag, so it stays at 3 after all blocks
    // are freed.
    EXPECT_EQ(km::poolUsage(TAG_A).total, 3u);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST(PoolTest, ReturningABlockWronglyStopsTheSystem)
{
    km::VirtualKernel kernel;
    void* block = ExAllocatePoolWithTag(NonPagedPoolNx, 8, TAG_A);

    ExFreePoolWithTag(block, TAG_B); // wrong tag: refused, block stays charged
    EXPECT_TRUE(km::bugCheckSeen(km::BAD_POOL_CALLER));
    EXPECT_EQ(km::poolUsage(TAG_A).blocks, 1u);

    // Freeing without a tag succeeds. Bug checks are cleared next so that the check below can only
    // come from the second free.
    ExFreePool(block);
    km::clearBugChecks();
    ExFreePool(block); // second return
    EXPECT_TRUE(km::bugCheckSeen(km::BAD_POOL_CALLER));
    EXPECT_EQ(km::poolUsage(TAG_A).blocks, 0u);
}

TEST(PoolTest, PagedPoolIsRefusedAtDispatchLevel)
{
    km::VirtualKernel kernel;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // Paged pool at DISPATCH_LEVEL returns null and is recorded as an IRQL bug check, while
    // non-paged pool is still granted.
    EXPECT_EQ(ExAllocatePoolWithTag(PagedPool, 8, TAG_A), nullptr);
    void* nonPaged = ExAllocatePoolWithTag(NonPagedPoolNx, 8, TAG_A);
    KeLowerIrql(old);
    EXPECT_TRUE(km::bugCheckSeen(km::IRQL_NOT_LESS_OR_EQUAL));
    ASSERT_NE(nonPaged, nullptr);
    ExFreePoolWithTag(nonPaged, TAG_A);
}

TEST(PoolTest, InjectedFailuresHitTheChosenAllocations)
{
    struct Case
    {
        ULONG planTag;
        uint32_t skip;
        uint32_t count;
        std::vector<ULONG> tags;       // allocation order
        std::vector<bool> expectFails; // per allocation
    };
    // A plan tag of 0 matches any tag. The plan skips that many matching allocations, then fails
    // the next count of them. In case two, allocations 2 and 3 fail. In case three, only TAG_B
    // allocations count: index 1 is skipped, index 3 fails and index 4 succeeds.
    const std::vector<Case> cases = {
        {0, 0, 1, {TAG_A, TAG_A}, {true, false}},
        {0, 2, 2, {TAG_A, TAG_B, TAG_A, TAG_B, TAG_A}, {false, false, true, true, false}},
        {TAG_B, 1, 1, {TAG_A, TAG_B, TAG_A, TAG_B, TAG_B}, {false, false, false, true, false}},
    };
    for (const Case& c : cases)
    {
        // A new kernel per case keeps one case's failure plan from carrying over into the next.
        km::VirtualKernel kernel;
        km::failPoolAllocations(c.planTag, c.skip, c.count);
        for (size_t i = 0; i < c.tags.size(); ++i)
        {
            void* block = ExAllocatePoolWithTag(NonPagedPoolNx, 4, c.tags[i]);
            EXPECT_EQ(block == nullptr, c.expectFails[i]) << "allocation " << i;
            if (block != nullptr)
            {
                ExFreePoolWithTag(block, c.tags[i]);
            }
        }
        EXPECT_TRUE(km::outstandingPool().empty());
    }
}

TEST(PoolTest, ShutdownForgetsEverything)
{
    {
        km::VirtualKernel kernel;
        ExAllocatePoolWithTag(NonPagedPoolNx, 8, TAG_A);
    }
    km::VirtualKernel kernel;
    EXPECT_EQ(km::poolUsage(TAG_A).blocks, 0u);
}

} // namespace
