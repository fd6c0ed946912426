// Region operations against the bitmap reference, over many random rectangles (fixed seeds),
// with the band form checked after every operation.
#include "RegionOracle.h"

#include <string>

namespace QX::GP::Testing
{
namespace
{
// Trials per test and target; the seeds are fixed, so a reported trial number always points at the
// same input.
constexpr int kTrials = 300;
// RectSource::region draws 0 to this many rectangles, so empty regions come up too.
constexpr int kMaxRects = 7;

class RegionOracleTest : public RegionPoolFixture
{
};

TEST_F(RegionOracleTest, AddRectKeepsTheCanonicalFormAfterEveryRectangle)
{
    RectSource source(0x5eed0001);
    for (int trial = 0; trial < kTrials; ++trial)
    {
        Region region;
        Bitmap pixels;
        // Between 1 and 12 rectangles; empty ones still go to addRect but are kept out of the
        // pixels, since they cover nothing.
        const int n = source.number(1, 12);
        for (int i = 0; i < n; ++i)
        {
            const Rect rect = source.next();
            region.addRect(rect);
            if (!rect.isEmpty())
                pixels.fill(rect);
            // The form is checked after every rectangle, not only at the end, so the first addRect
            // that breaks links, count, bounds or band form is the one reported.
            ASSERT_TRUE(isCanonicalFormOf(region, pixels))
                << "trial " << trial << ", after adding " << rect;
        }
    }
}

// Where the result of a two-region operation is written.
enum class eTarget
{
    eFresh,            // a new region
    eStaleSingleRect,  // a region that held one rectangle
    eStaleList,        // a region that held a list
    eFirstOperand,     // out is a
    eSecondOperand,    // out is b
    eBothOperandsSame, // a and b are one object, out a fresh region
};

struct tTargetCase
{
    eTarget target;
    const char* name;
};

// Each operation runs against every one of these targets in turn.
const tTargetCase kTargets[] = {
    {eTarget::eFresh, "fresh"},
    {eTarget::eStaleSingleRect, "stale single rectangle"},
    {eTarget::eStaleList, "stale list"},
    {eTarget::eFirstOperand, "out is a"},
    {eTarget::eSecondOperand, "out is b"},
    {eTarget::eBothOperandsSame, "a is b"},
};

using tOperation = void (*)(Region&, const Region&, const Region&);

// For each target the source restarts from the same seed, so the first trial's operands are equal
// across targets; the stale targets draw extra numbers, so later trials differ. Each trial builds
// a and b with their pixels, computes the expected bitmap, prepares out, runs the operation, then
// checks the result and that every operand other than the target is unchanged.
void checkOperation(tOperation operation, bool isUnion, std::uint32_t seed)
{
    for (const tTargetCase& target : kTargets)
    {
        SCOPED_TRACE(target.name);
        RectSource source(seed);
        for (int trial = 0; trial < kTrials; ++trial)
        {
            Bitmap pixelsA;
            Bitmap pixelsB;
            Region a = source.region(kMaxRects, pixelsA);
            Region b = source.region(kMaxRects, pixelsB);
            if (target.target == eTarget::eBothOperandsSame)
            {
                // b is still drawn, to keep the random sequence, then emptied so its nodes go back
                // to the pool; with pixelsB copied from pixelsA the expected result is a op a,
                // which is a's own pixels.
                b.makeEmpty();
                pixelsB = pixelsA;
            }
            const Bitmap expected =
                isUnion ? pixelsA.unitedWith(pixelsB) : pixelsA.intersectedWith(pixelsB);

            Region out;
            Bitmap unusedPixels;
            switch (target.target)
            {
            // next() gives an empty rectangle about one time in 16; a fixed one then takes its
            // place so the target really holds one rectangle.
            case eTarget::eStaleSingleRect:
                out.setRect(source.next());
                if (out.isEmpty())
                    out.setRect(Rect(1, 2, 30, 40));
                break;
            // The rectangle at y 66..70 lies below anything RectSource draws, whose bottoms reach
            // at most 64, so the stale list always has at least two bands and two nodes.
            case eTarget::eStaleList:
                out = source.region(kMaxRects, unusedPixels);
                out.addRect(Rect(60, 60, 70, 64));
                out.addRect(Rect(50, 66, 54, 70));
                break;
            default:
                break;
            }

            switch (target.target)
            {
            // With out aliasing a, a must end as the result while b, read during the operation,
            // stays as it was.
            case eTarget::eFirstOperand:
                operation(a, a, b);
                ASSERT_TRUE(isCanonicalFormOf(a, expected)) << "trial " << trial;
                ASSERT_TRUE(isCanonicalFormOf(b, pixelsB)) << "b changed, trial " << trial;
                break;
            case eTarget::eSecondOperand:
                operation(b, a, b);
                ASSERT_TRUE(isCanonicalFormOf(b, expected)) << "trial " << trial;
                ASSERT_TRUE(isCanonicalFormOf(a, pixelsA)) << "a changed, trial " << trial;
                break;
            // Both operands are one object here, and it must come through unchanged.
            case eTarget::eBothOperandsSame:
                operation(out, a, a);
                ASSERT_TRUE(isCanonicalFormOf(out, expected)) << "trial " << trial;
                ASSERT_TRUE(isCanonicalFormOf(a, pixelsA)) << "a changed, trial " << trial;
                break;
            // Fresh and stale targets: out must be wholly replaced and neither operand may change.
            default:
                operation(out, a, b);
                ASSERT_TRUE(isCanonicalFormOf(out, expected)) << "trial " << trial;
                ASSERT_TRUE(isCanonicalFormOf(a, pixelsA)) << "a changed, trial " << trial;
                ASSERT_TRUE(isCanonicalFormOf(b, pixelsB)) << "b changed, trial " << trial;
                break;
            }
        }
    }
}

TEST_F(RegionOracleTest, UniteMatchesThePixelUnionIntoEveryKindOfTarget)
{
    // Each operation has its own seed, so the two tests draw different regions.
    checkOperation(&Region::unite, true, 0x5eed0002);
}

TEST_F(RegionOracleTest, IntersectMatchesThePixelIntersectionIntoEveryKindOfTarget)
{
    checkOperation(&Region::intersect, false, 0x5eed0003);
}

TEST_F(RegionOracleTest, ClassifyRectAgreesWithThePixelsItCovers)
{
    RectSource source(0x5eed0004);
    for (int trial = 0; trial < kTrials; ++trial)
    {
        Bitmap pixels;
        const Region region = source.region(kMaxRects, pixels);
        for (int i = 0; i < 40; ++i)
        {
            Rect rect = source.next();
            // Every eighth probe is one of the region's own rectangles, shrunk by 0 or 1 at the
            // left and bottom, so it usually stays wholly inside; a 1-wide one such as (5,5,6,9)
            // with left moved becomes (6,5,6,9), empty and so eOutside.
            if (i % 8 == 0 && !region.isEmpty())
            {
                // Rectangles drawn from the region's own rectangles are often wholly inside.
                const std::vector<Rect> rects = rectsOf(region);
                // number is inclusive at both ends, so any rectangle can be picked and the index
                // stays below size.
                rect = rects[static_cast<std::size_t>(source.number(0, int(rects.size()) - 1))];
                rect.left += source.number(0, 1);
                rect.bottom -= source.number(0, 1);
            }
            // An empty probe gives covered 0 and all 0; covered == 0 is tested first, so it
            // expects eOutside.
            const int covered = rect.isEmpty() ? 0 : pixels.countIn(rect);
            const int all = rect.isEmpty() ? 0 : rect.getWidth() * rect.getHeight();
            const int expected = covered == 0     ? Region::eOutside
                                 : covered == all ? Region::eInside
                                                  : Region::ePartlyInside;
            ASSERT_EQ(region.classifyRect(rect), expected)
                << "trial " << trial << ", rectangle " << rect << ", covered " << covered << " of "
                << all;
        }
    }
}

TEST_F(RegionOracleTest, TranslateMovesEveryPixel)
{
    RectSource source(0x5eed0005);
    for (int trial = 0; trial < kTrials; ++trial)
    {
        Bitmap pixels;
        Region region = source.region(kMaxRects, pixels);
        // Offsets of at most 20 keep every pixel in the bitmap: RectSource pixels lie in 0..63, so
        // moved ones lie in -20..83, inside [-24, 88).
        const s32 dx = source.number(-20, 20);
        const s32 dy = source.number(-20, 20);
        region.translate(dx, dy);
        ASSERT_TRUE(isCanonicalFormOf(region, pixels.translated(dx, dy)))
            << "trial " << trial << ", by " << dx << "," << dy;
    }
}

TEST_F(RegionOracleTest, CopyToGivesAnEqualRegionWhateverTheTargetHeld)
{
    RectSource source(0x5eed0006);
    for (int trial = 0; trial < kTrials; ++trial)
    {
        Bitmap pixels;
        const Region region = source.region(kMaxRects, pixels);
        Bitmap ignored;
        // Targets with fewer, as many and more nodes than the source, and single rectangles.
        Region target = source.region(kMaxRects + 3, ignored);
        // Every fifth trial the target is instead a single rectangle, the form that holds no node.
        if (trial % 5 == 0)
            target.setRect(Rect(3, 3, 9, 9));
        region.copyTo(target);
        ASSERT_TRUE(isCanonicalFormOf(target, pixels)) << "trial " << trial;
        ASSERT_TRUE(isCanonicalFormOf(region, pixels)) << "source changed, trial " << trial;
        // The copy must use as many nodes as the source, whatever node count the target had
        // before.
        ASSERT_EQ(target.getNodeCount(), region.getNodeCount());
    }
}

TEST_F(RegionOracleTest, MoveToHandsTheRegionOverAndEmptiesTheSource)
{
    RectSource source(0x5eed0007);
    for (int trial = 0; trial < kTrials; ++trial)
    {
        Bitmap pixels;
        Region region = source.region(kMaxRects, pixels);
        Bitmap ignored;
        Region target = source.region(kMaxRects, ignored);
        // The target's previous rectangles must not survive the move.
        region.moveTo(target);
        ASSERT_TRUE(isCanonicalFormOf(target, pixels)) << "trial " << trial;
        ASSERT_TRUE(region.isEmpty());
        // An empty bitmap has default bounds and no rectangles, so this requires null first and
        // last links, a zero count and default bounds.
        ASSERT_TRUE(isCanonicalFormOf(region, Bitmap()));
    }
}

TEST_F(RegionOracleTest, FindIntersectingVisitsExactlyTheOverlappingNodesInOrder)
{
    RectSource source(0x5eed0008);
    for (int trial = 0; trial < kTrials; ++trial)
    {
        Bitmap pixels;
        const Region region = source.region(kMaxRects, pixels);
        const Rect probe = source.next();
        // The expected list comes from a plain walk over all nodes, keeping those whose rectangle
        // intersects the probe; an empty probe therefore expects nothing.
        std::vector<Rect> expected;
        for (const Region::tNode* n = region.getFirstNode(); n; n = n->m_pNext)
            if (n->m_rect.intersects(probe))
                expected.push_back(n->m_rect);
        std::vector<Rect> found;
        // The search starts from nullptr and resumes after the node it last returned until it
        // returns null; it must visit the same nodes in the same order as the walk.
        for (const Region::tNode* n = region.findIntersecting(nullptr, probe); n;
             n = region.findIntersecting(n, probe))
            found.push_back(n->m_rect);
        ASSERT_EQ(found, expected) << "trial " << trial << ", probe " << probe;
    }
}
} // namespace
} // namespace QX::GP::Testing
