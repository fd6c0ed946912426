// The node pool: growth by doubling up to the cap, release of emptied blocks (never the first),
// node layout on this build's pointer size, flags and allocation failures.
#include "qx/gp/RegularAllocator.h"
#include "qx/gp/Region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace QX::GP
{
namespace
{
// A pool that records its blocks and can be told to refuse the next one.
class RecordingPool : public DA::RegularAllocator
{
public:
    // How the next block request is answered: passed to the base pool, refused with a null
    // pointer, or refused by throwing std::bad_alloc.
    enum class eRefuse
    {
        eNo,
        eNull,
        eThrow
    };

    // Only blocks actually obtained are recorded, with their requested size, so a refused request
    // leaves m_blocks as it was.
    void* allocateBlock(std::size_t size) override
    {
        if (m_refuse == eRefuse::eNull)
            return nullptr;
        if (m_refuse == eRefuse::eThrow)
            throw std::bad_alloc();
        void* block = DA::RegularAllocator::allocateBlock(size);
        m_blocks.push_back({block, size});
        return block;
    }

    // The address is recorded before the base class releases the block.
    void freeBlock(void* block) override
    {
        m_freed.push_back(block);
        DA::RegularAllocator::freeBlock(block);
    }

    struct tBlock
    {
        void* address;
        std::size_t size;
    };
    // Every block ever obtained, in order of request; released blocks stay listed, so an index
    // here keeps naming the same block after releases.
    std::vector<tBlock> m_blocks;
    std::vector<void*> m_freed;
    // Stays in force until a test sets it back to eNo.
    eRefuse m_refuse = eRefuse::eNo;
};

// Allocates until the pool has asked for `blocks` blocks in all; returns the nodes.
std::vector<void*> allocateUntilBlocks(RecordingPool& pool, std::size_t blocks)
{
    std::vector<void*> nodes;
    // setup has already requested the first block, so asking for 3 fills the first two and puts at
    // least one node in the third; if the count is already reached, nothing is allocated.
    while (pool.m_blocks.size() < blocks)
        nodes.push_back(pool.allocate());
    return nodes;
}

// First-block and maximum block sizes in nodes, as passed to setup.
struct tGrowthCase
{
    u32 first;
    u32 max;
};

TEST(RegularAllocatorTest, EachNewBlockDoublesTheLargestSoFarUpToTheCap)
{
    const tGrowthCase cases[] = {{1, 1}, {1, 8}, {3, 5}, {4, 16}, {40, 640}};
    for (const tGrowthCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "first " << c.first << ", max " << c.max);
        RecordingPool pool;
        ASSERT_TRUE(pool.setup(16, c.first, c.max, 0));
        ASSERT_EQ(pool.m_blocks.size(), 1u);

        // The number of nodes each block served is its capacity.
        std::vector<std::size_t> capacities;
        std::size_t served = 0;
        u32 expected = c.first;
        for (int block = 0; block < 6; ++block)
        {
            const std::size_t before = pool.m_blocks.size();
            while (pool.m_blocks.size() == before)
            {
                pool.allocate();
                ++served;
            }
            // The allocation that asked for the new block was served by it.
            capacities.push_back(served - 1);
            served = 1;
        }
        for (std::size_t capacity : capacities)
        {
            EXPECT_EQ(capacity, expected);
            // Capacities double from first and are capped at max, or at first when max is smaller:
            // first 3, max 5 gives 3, 5, 5, 5, 5, 5; first 40, max 640 gives 40, 80, 160, 320,
            // 640, 640.
            expected = std::min(expected * 2, std::max(c.max, c.first));
        }
        // The set-up block plus the six opened in the loop; no node is freed, so no block is
        // released.
        EXPECT_EQ(pool.getBlockCount(), 7u);
    }
}

TEST(RegularAllocatorTest, NodesFitTheRealPointerSizeAndNeverOverlap)
{
    // Payload sizes of the library's nodes among others; a pool that reserved a 4-byte header
    // for a pointer would overwrite neighbours here.
    const std::size_t sizes[] = {1, 4, 24, 28, sizeof(Region::tNode), 40, 48};
    for (std::size_t size : sizes)
    {
        SCOPED_TRACE(::testing::Message() << "node size " << size);
        RecordingPool pool;
        ASSERT_TRUE(pool.setup(size, 5, 20, 0));
        // Each slot must hold the payload plus a whole pointer of this build, not a fixed four
        // bytes.
        EXPECT_GE(pool.getStride(), size + sizeof(void*));
        // With blocks of 5, 10 and 20 nodes this hands out 16 nodes, then four more, all of those
        // from the third block.
        std::vector<void*> nodes = allocateUntilBlocks(pool, 3);
        for (std::size_t i = 0; i < 4; ++i)
            nodes.push_back(pool.allocate());

        for (std::size_t i = 0; i < nodes.size(); ++i)
        {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(nodes[i]) % alignof(void*), 0u);
            // Each node gets its own byte, 0x40 plus its index; payloads that overlapped would
            // show a wrong byte in the check below.
            std::memset(nodes[i], int(0x40 + i), size);
        }
        // Every payload lies inside a block, and no two overlap.
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> spans;
        for (void* node : nodes)
        {
            const auto start = reinterpret_cast<std::uintptr_t>(node);
            const bool inside = std::any_of(
                pool.m_blocks.begin(), pool.m_blocks.end(),
                [&](const RecordingPool::tBlock& b)
                {
                    const auto base = reinterpret_cast<std::uintptr_t>(b.address);
                    // A payload must begin after the block header and end within the block's
                    // requested size.
                    return start >= base + sizeof(DETAIL::RegularAllocatorBase::tBlockHeader) &&
                           start + size <= base + b.size;
                });
            EXPECT_TRUE(inside);
            spans.emplace_back(start, start + size);
        }
        std::sort(spans.begin(), spans.end());
        // Sorted by start, each span must end at or before the next one begins.
        for (std::size_t i = 1; i < spans.size(); ++i)
            EXPECT_LE(spans[i - 1].second, spans[i].first);
        for (std::size_t i = 0; i < nodes.size(); ++i)
        {
            const auto* bytes = static_cast<const unsigned char*>(nodes[i]);
            EXPECT_TRUE(
                std::all_of(bytes, bytes + size, [&](unsigned char b) { return b == 0x40 + i; }));
        }

        // Freed in any order, the pool gives back every block but the first.
        std::shuffle(nodes.begin(), nodes.end(), std::mt19937(7));
        for (void* node : nodes)
            pool.free(node);
        EXPECT_EQ(pool.getNodesInUse(), 0u);
        EXPECT_EQ(pool.getBlockCount(), 1u);
        // Each block but the first was released once; getBytesInUse counts whole blocks, so only
        // the first block's size remains.
        EXPECT_EQ(pool.m_freed.size(), pool.m_blocks.size() - 1);
        EXPECT_EQ(pool.getBytesInUse(), pool.m_blocks.front().size);
    }
}

TEST(RegularAllocatorTest, AnEmptiedBlockIsReleasedButTheFirstStays)
{
    RecordingPool pool;
    // Blocks of 4 nodes, then 8 by doubling, with a cap of 64.
    ASSERT_TRUE(pool.setup(32, 4, 64, 0));
    std::vector<void*> first;
    for (int i = 0; i < 4; ++i)
        first.push_back(pool.allocate());
    std::vector<void*> second;
    for (int i = 0; i < 8; ++i)
        second.push_back(pool.allocate());
    ASSERT_EQ(pool.m_blocks.size(), 2u);
    const std::size_t bothBlocks = pool.getBytesInUse();
    EXPECT_EQ(bothBlocks, pool.m_blocks[0].size + pool.m_blocks[1].size);

    // Seven of block 1's eight nodes are freed; the one still in use keeps the block.
    for (std::size_t i = 0; i + 1 < second.size(); ++i)
        pool.free(second[i]);
    EXPECT_TRUE(pool.m_freed.empty()) << "a block with a node in use was released";
    pool.free(second.back());
    ASSERT_EQ(pool.m_freed.size(), 1u);
    // The last free empties block 1, which is released at once.
    EXPECT_EQ(pool.m_freed[0], pool.m_blocks[1].address);
    EXPECT_EQ(pool.getBytesInUse(), pool.m_blocks[0].size);

    // Emptying the first block releases nothing.
    for (void* node : first)
        pool.free(node);
    EXPECT_EQ(pool.m_freed.size(), 1u) << "the first block must stay until freeAll";
    EXPECT_EQ(pool.getBlockCount(), 1u);

    // The released block was the largest, so the next one has its size again.
    std::vector<void*> again;
    // Four allocations refill the first block and eight more need a new one; m_blocks keeps the
    // released entry, so the new block is entry 2.
    for (int i = 0; i < 4 + 8; ++i)
        again.push_back(pool.allocate());
    ASSERT_EQ(pool.m_blocks.size(), 3u);
    // The new block is the same size as the released one rather than doubled again.
    EXPECT_EQ(pool.m_blocks[2].size, pool.m_blocks[1].size);
    for (void* node : again)
        pool.free(node);

    pool.freeAll();
    // After freeAll every recorded block has been released, the pool is uninitialised, and
    // allocate throws std::bad_alloc instead of growing.
    EXPECT_EQ(pool.m_freed.size(), pool.m_blocks.size());
    EXPECT_FALSE(pool.isInitialised());
    EXPECT_EQ(pool.getBytesInUse(), 0u);
    EXPECT_THROW(pool.allocate(), std::bad_alloc);
}

TEST(RegularAllocatorTest, AFullBlockThatGetsANodeBackIsUsedBeforeGrowing)
{
    RecordingPool pool;
    // Every block holds exactly three nodes, since first and max are both 3.
    ASSERT_TRUE(pool.setup(8, 3, 3, 0));
    std::vector<void*> nodes = allocateUntilBlocks(pool, 2); // first block full, second begun
    pool.free(nodes[0]);                                     // first block has room again
    for (int i = 0; i < 3; ++i)
        pool.allocate(); // one into the first block, two finish the second
    // Reusing the freed slot lets the second block finish without a third being requested, and the
    // test expects no block left with free nodes.
    EXPECT_EQ(pool.m_blocks.size(), 2u);
    EXPECT_EQ(pool.getFreeBlockCount(), 0u);
}

TEST(RegularAllocatorTest, RefusedBlocksBecomeBadAllocation)
{
    struct tCase
    {
        const char* name;
        RecordingPool::eRefuse refuse;
        u32 flags;
    } cases[] = {
        {"null block", RecordingPool::eRefuse::eNull, 0},
        {"throwing block", RecordingPool::eRefuse::eThrow, 0},
        {"single block pool", RecordingPool::eRefuse::eNo,
         DETAIL::RegularAllocatorBase::eSingleBlock},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingPool pool;
        // Two allocations fill the two-node first block, so the next allocate needs growth.
        ASSERT_TRUE(pool.setup(16, 2, 8, c.flags));
        pool.allocate();
        pool.allocate();
        pool.m_refuse = c.refuse;
        // With the request refused, or growth barred by eSingleBlock, grow returns null rather
        // than throwing.
        EXPECT_EQ(pool.grow(), nullptr);
        try
        {
            // allocate turns the failed growth into std::bad_alloc, with the message checked
            // below.
            pool.allocate();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::bad_alloc& e)
        {
            EXPECT_STREQ(e.what(), "bad allocation");
        }
        // A failed growth adds no block.
        EXPECT_EQ(pool.getBlockCount(), 1u);
        pool.m_refuse = RecordingPool::eRefuse::eNo;
        // Once requests are accepted again a growing pool must get its next block; a single-block
        // pool cannot grow at all, so it is not asked.
        if (!(c.flags & DETAIL::RegularAllocatorBase::eSingleBlock))
        {
            EXPECT_NE(pool.allocate(), nullptr) << "the pool must recover";
        }
    }
}

TEST(RegularAllocatorTest, SetupFailsWhenTheFirstBlockCannotBeHad)
{
    RecordingPool pool;
    pool.m_refuse = RecordingPool::eRefuse::eThrow;
    // A throwing first request makes setup return false instead of propagating, leaving the pool
    // uninitialised; grow on it then returns null.
    EXPECT_FALSE(pool.setup(16, 4, 8, 0));
    EXPECT_FALSE(pool.isInitialised());
    EXPECT_EQ(pool.grow(), nullptr);
}

TEST(RegularAllocatorTest, AlignedPoolsStartEveryBlockOn32Bytes)
{
    RecordingPool pool;
    // 24-byte nodes with eAlignFirstNode, in blocks of 5, 10 and 20 nodes.
    ASSERT_TRUE(pool.setup(24, 5, 20, DETAIL::RegularAllocatorBase::eAlignFirstNode));
    std::vector<void*> nodes = allocateUntilBlocks(pool, 3);
    // The first two blocks are full, so their first nodes are among those handed out.
    for (std::size_t b = 0; b < 2; ++b)
    {
        const RecordingPool::tBlock& block = pool.m_blocks[b];
        const auto base = reinterpret_cast<std::uintptr_t>(block.address);
        std::uintptr_t lowest = UINTPTR_MAX;
        for (void* node : nodes)
        {
            const auto address = reinterpret_cast<std::uintptr_t>(node);
            // Only nodes inside this block's address range count; the lowest of them is the
            // block's first node, which must sit on a 32-byte boundary.
            if (address >= base && address < base + block.size)
                lowest = std::min(lowest, address);
        }
        EXPECT_EQ(lowest % 32, 0u);
    }
}

TEST(RegularAllocatorTest, FreeOfNullDoesNothing)
{
    RecordingPool pool;
    ASSERT_TRUE(pool.setup(16, 2, 8, 0));
    // Freeing null must change neither the node count nor the block count.
    pool.free(nullptr);
    EXPECT_EQ(pool.getNodesInUse(), 0u);
    EXPECT_EQ(pool.getBlockCount(), 1u);
}
} // namespace
} // namespace QX::GP
