// The region pool: reference-counted set-up and tear-down, and growth by region nodes.
#include "RegionOracle.h"

namespace QX::GP::Testing
{
namespace
{
TEST(RegionPoolTest, SetUpByTheFirstInitAndReleasedByTheLastExit)
{
    const DA::RegularAllocator& pool = DETAIL::getRegionPool();
    exitRegionPool(); // with no reference: nothing happens
    ASSERT_FALSE(pool.isInitialised());

    ASSERT_TRUE(initRegionPool());
    EXPECT_TRUE(pool.isInitialised());
    EXPECT_GE(pool.getNodeSize(), sizeof(Region::tNode));
    EXPECT_EQ(pool.getBlockCount(), 1u);
    ASSERT_TRUE(initRegionPool());
    exitRegionPool();
    EXPECT_TRUE(pool.isInitialised()) << "one reference is left";
    {
        Region region;
        region.addRect(Rect(0, 0, 5, 5));
        region.addRect(Rect(10, 0, 15, 5));
        EXPECT_EQ(pool.getNodesInUse(), 2u);
    }
    EXPECT_EQ(pool.getNodesInUse(), 0u);
    exitRegionPool();
    EXPECT_FALSE(pool.isInitialised());
    EXPECT_EQ(pool.getBytesInUse(), 0u);
}

TEST(RegionPoolTest, RegionsNeedThePool)
{
    ASSERT_FALSE(DETAIL::getRegionPool().isInitialised());
    Region region;
    region.setRect(Rect(0, 0, 4, 4)); // the one-rectangle form takes no node
    EXPECT_THROW(region.addRect(Rect(10, 10, 12, 12)), std::bad_alloc);
    EXPECT_EQ(rectsOf(region), std::vector<Rect>{Rect(0, 0, 4, 4)});
}

class RegionPoolGrowthTest : public RegionPoolFixture
{
};

// Bands of one rectangle each, every other row from firstRow on, so nothing merges: one node
// per row.
void addRows(Region& region, int firstRow, int count)
{
    for (int row = firstRow; row < firstRow + count; ++row)
        region.addRect(Rect(0, 2 * row, 1, 2 * row + 1));
}

TEST_F(RegionPoolGrowthTest, TheFirstBlockHolds8192NodesAndTheSecondTwiceAsMany)
{
    const DA::RegularAllocator& pool = DETAIL::getRegionPool();
    const std::size_t firstBlockBytes = pool.getBytesInUse();
    Region full;
    addRows(full, 0, 8192);
    ASSERT_EQ(full.getNodeCount(), 8192);
    EXPECT_EQ(pool.getNodesInUse(), 8192u);
    EXPECT_EQ(pool.getBlockCount(), 1u);
    {
        Region next;
        addRows(next, 0, 2); // nodes 8193 and 8194
        EXPECT_EQ(pool.getBlockCount(), 2u);
        const std::size_t secondBlockBytes = pool.getBytesInUse() - firstBlockBytes;
        EXPECT_GE(secondBlockBytes, 16384 * (sizeof(Region::tNode) + sizeof(void*)));

        // The second block holds 16384 nodes: 2 + 8192 + 8190 fill it, one more needs a third.
        Region copy = full;
        Region rest;
        addRows(rest, 0, 8190);
        EXPECT_EQ(pool.getBlockCount(), 2u);
        rest.addRect(Rect(0, 2 * 8190, 1, 2 * 8190 + 1));
        EXPECT_EQ(pool.getBlockCount(), 3u);
        rest.makeEmpty();
        EXPECT_EQ(pool.getBlockCount(), 2u) << "an emptied third block is released";
    }
    EXPECT_EQ(pool.getBlockCount(), 1u) << "an emptied second block is released";
    full.makeEmpty();
    EXPECT_EQ(pool.getBlockCount(), 1u) << "the first block stays";
    EXPECT_EQ(pool.getBytesInUse(), firstBlockBytes);
}
} // namespace
} // namespace QX::GP::Testing
