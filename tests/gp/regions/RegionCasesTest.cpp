// Rectangle operations and the region cases that matter most: joining, coalescing, empty
// results, stale targets, holes.
#include "RegionOracle.h"

namespace QX::GP::Testing
{
namespace
{
// One case: the expected answers of a.intersects(b) and a.contains(b); intersects is checked both
// ways, contains only one way, because containment is not symmetric.
struct tRectCase
{
    Rect a;
    Rect b;
    bool overlap;
    bool aContainsB;
};

TEST(RectTest, OverlapContainmentAndInPlaceOperations)
{
    // A rectangle whose left equals its right, or whose top equals its bottom, is empty: {3, 3, 3,
    // 8} has width 0, so it lies inside a without sharing a pixel, and an empty a contains
    // nothing, not even itself.
    const tRectCase cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true, false},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false, false}, // touching edges share no pixel
        {{0, 0, 10, 10}, {2, 2, 8, 8}, true, true},
        {{0, 0, 10, 10}, {0, 0, 10, 10}, true, true},
        {{0, 0, 10, 10}, {3, 3, 3, 8}, false, true}, // empty other: contained, no overlap
        {{5, 5, 5, 9}, {5, 5, 5, 9}, false, false},  // empty this contains nothing
        {{-10, -10, -2, -2}, {-5, -20, 0, -8}, true, false},
    };
    for (const tRectCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.a << " and " << c.b);
        EXPECT_EQ(c.a.intersects(c.b), c.overlap);
        EXPECT_EQ(c.b.intersects(c.a), c.overlap);
        EXPECT_EQ(c.a.contains(c.b), c.aContainsB);

        // Intersect works on a copy so that c.a is still whole for the unite check below; its
        // return value must agree with intersects.
        Rect cut = c.a;
        EXPECT_EQ(cut.intersect(c.b), c.overlap);
        if (c.overlap)
        {
            // The clipped rectangle must equal the bounds of the pixel AND: (0,0,10,10) with
            // (5,5,15,15) leaves pixels 5..9 each way, so the bounds are (5,5,10,10).
            Bitmap both;
            both.fill(c.a);
            Bitmap other;
            other.fill(c.b);
            EXPECT_EQ(cut, both.intersectedWith(other).bounds());
        }
        else
        {
            // Without overlap the copy is reset to the default Rect rather than left partly
            // clipped, as with (0,0,10,10) against (10,0,20,10).
            EXPECT_EQ(cut, Rect());
        }

        Rect joined = c.a;
        joined.unite(c.b);
        // An empty operand leaves the other as it was; when both are empty, as in the {5,5,5,9}
        // case, the first branch applies and expects a. Otherwise only containment of both is
        // checked, not the exact bounds.
        if (c.b.isEmpty())
            EXPECT_EQ(joined, c.a);
        else if (c.a.isEmpty())
            EXPECT_EQ(joined, c.b);
        else
            EXPECT_TRUE(joined.contains(c.a) && joined.contains(c.b));
    }
}

// The fixture initialises the region pool in set-up and expects every node back in tear-down, so
// each test here also catches leaked nodes.
class RegionCasesTest : public RegionPoolFixture
{
};

// Adds the rectangles one by one in the given order, so each goes through addRect's merging rather
// than a single setRect.
Region regionOf(std::initializer_list<Rect> rects)
{
    Region r;
    for (const Rect& rect : rects)
        r.addRect(rect);
    return r;
}

// Rectangles sharing an edge must merge: (0,0,10,10) and (10,0,25,10) become one run in one band,
// (0,0,25,10), both through unite of two single-rectangle regions and through addRect onto a
// single rectangle.
TEST_F(RegionCasesTest, TouchingAndStackedRectanglesBecomeOne)
{
    struct tCase
    {
        const char* name;
        Rect a;
        Rect b;
    } cases[] = {
        {"side by side", {0, 0, 10, 10}, {10, 0, 25, 10}},
        {"stacked", {0, 0, 10, 10}, {0, 10, 10, 30}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Region a;
        a.setRect(c.a);
        Region b;
        b.setRect(c.b);
        Region out;
        Region::unite(out, a, b);
        Rect whole = c.a;
        whole.unite(c.b);
        EXPECT_EQ(rectsOf(out), std::vector<Rect>{whole});
        EXPECT_TRUE(out.isSingleRect());

        Region added;
        added.setRect(c.a);
        added.addRect(c.b);
        EXPECT_EQ(rectsOf(added), std::vector<Rect>{whole});
    }
}

TEST_F(RegionCasesTest, IntersectionOfDisjointRegionsWithOverlappingBoundsIsEmpty)
{
    // Two L shapes whose bounds overlap while their pixels do not.
    const Region a = regionOf({{0, 0, 10, 2}, {0, 2, 2, 10}});
    const Region b = regionOf({{8, 8, 20, 20}, {18, 3, 20, 8}});
    // Precondition: the bounds (0,0,10,10) and (8,3,20,20) do overlap, so an empty result cannot
    // come from comparing bounds alone.
    ASSERT_TRUE(a.getBounds().intersects(b.getBounds()));
    Region out;
    // Out starts with a rectangle far from both inputs; it must be dropped and the bounds reset to
    // the default Rect, not kept.
    out.setRect(Rect(100, 100, 200, 200));
    Region::intersect(out, a, b);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(out.getBounds(), Rect());
}

TEST_F(RegionCasesTest, ASweepIntoAFormerSingleRectangleKeepsNothingOfIt)
{
    const Region a = regionOf({{0, 0, 10, 10}, {20, 0, 30, 10}});
    const Region b = regionOf({{12, 0, 18, 10}, {0, 20, 5, 25}});
    struct tCase
    {
        const char* name;
        void (*operation)(Region&, const Region&, const Region&);
    } cases[] = {{"intersect", &Region::intersect}, {"unite", &Region::unite}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Region out;
        out.setRect(Rect(40, 40, 60, 60)); // far from both inputs
        c.operation(out, a, b);
        Bitmap expected = Bitmap::of(a);
        // The reference is chosen by comparing the function pointer. The rectangles of a and b
        // share no pixel, so the intersection is empty, while the union has three runs in band
        // 0..10 and one in band 20..25.
        expected = c.operation == &Region::unite ? expected.unitedWith(Bitmap::of(b))
                                                 : expected.intersectedWith(Bitmap::of(b));
        EXPECT_TRUE(isCanonicalFormOf(out, expected));
        // Whatever the operation, none of the old rectangle's pixels may remain.
        EXPECT_EQ(out.classifyRect(Rect(40, 40, 60, 60)), Region::eOutside);
    }
}

TEST_F(RegionCasesTest, AddRectOfCoveredOrEmptyRectangleChangesNothing)
{
    Region region = regionOf({{0, 0, 10, 10}, {5, 5, 20, 20}, {30, 0, 40, 4}});
    const std::vector<Rect> before = rectsOf(region);
    const Rect bounds = region.getBounds();
    // Each probe adds nothing: (1,1,9,9) and (12,12,20,20) lie inside existing rectangles,
    // (30,0,40,4) repeats one, (50,50,50,60) has zero width and (3,9,1,2) has right below left;
    // list and bounds must stay as they were.
    for (const Rect& r : {Rect(1, 1, 9, 9), Rect(12, 12, 20, 20), Rect(30, 0, 40, 4),
                          Rect(50, 50, 50, 60), Rect(3, 9, 1, 2)})
    {
        SCOPED_TRACE(::testing::Message() << r);
        region.addRect(r);
        EXPECT_EQ(rectsOf(region), before);
        EXPECT_EQ(region.getBounds(), bounds);
    }
}

TEST_F(RegionCasesTest, ClassifyRectOfARing)
{
    // A ring: 0..30 square with a 10..20 hole.
    const Region ring =
        regionOf({{0, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 30, 30}});
    struct tCase
    {
        Rect rect;
        int expected;
    } cases[] = {
        {{12, 12, 18, 18}, Region::eOutside},     // in the hole
        {{10, 10, 20, 20}, Region::eOutside},     // the whole hole
        {{25, 5, 35, 15}, Region::ePartlyInside}, // across the outer edge
        {{5, 5, 15, 15}, Region::ePartlyInside},  // across the inner edge
        {{0, 0, 30, 10}, Region::eInside},
        {{2, 2, 8, 28}, Region::eInside}, // down the left side, over three bands
        {{40, 40, 50, 50}, Region::eOutside},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.rect);
        // The hole cases expect eOutside although they lie within the ring's bounds, so
        // classification must look at the rectangles, not only the bounds.
        EXPECT_EQ(ring.classifyRect(c.rect), c.expected);
    }
}

TEST_F(RegionCasesTest, UniteIntoItsOwnOperandEqualsUniteIntoAFreshRegion)
{
    const Region b = regionOf({{5, 5, 25, 8}, {0, 30, 4, 40}});
    Region a = regionOf({{0, 0, 10, 10}, {20, 20, 30, 30}});
    Region fresh;
    // The reference is computed first, while a still holds its own rectangles; the aliased call
    // must read a while overwriting it and still end with the same list and bounds.
    Region::unite(fresh, a, b);
    Region::unite(a, a, b);
    EXPECT_EQ(rectsOf(a), rectsOf(fresh));
    EXPECT_EQ(a.getBounds(), fresh.getBounds());
}

TEST_F(RegionCasesTest, RemoveNodeUnlinksOneNodeAndReturnsItToThePool)
{
    // Three separate rectangles in one band, y 0..4, give three nodes.
    Region region = regionOf({{0, 0, 4, 4}, {10, 0, 14, 4}, {20, 0, 24, 4}});
    ASSERT_EQ(region.getNodeCount(), 3);
    const std::size_t inUse = DETAIL::getRegionPool().getNodesInUse();
    // All three pointers are taken before any removal: middle, then last, then first, so unlinking
    // is tried on an inner node and on both ends.
    for (Region::tNode* victim :
         {region.getFirstNode()->m_pNext, region.getLastNode(), region.getFirstNode()})
    {
        const Rect gone = victim->m_rect;
        region.removeNode(victim);
        for (const Rect& r : rectsOf(region))
            EXPECT_FALSE(r == gone);
    }
    EXPECT_EQ(region.getNodeCount(), 0);
    EXPECT_EQ(region.getFirstNode(), nullptr);
    EXPECT_EQ(region.getLastNode(), nullptr);
    // Each removal hands its node back to the pool, so the count in use drops by exactly three.
    EXPECT_EQ(DETAIL::getRegionPool().getNodesInUse(), inUse - 3);
    // The test only requires that a null node be accepted by the now empty region.
    region.removeNode(nullptr);
}

TEST_F(RegionCasesTest, TranslateLeavesAnEmptyRegionAlone)
{
    Region region;
    // Translating an empty region must not give it bounds at the offset.
    region.translate(5, 7);
    EXPECT_TRUE(region.isEmpty());
    EXPECT_EQ(region.getBounds(), Rect());
}
} // namespace
} // namespace QX::GP::Testing
