// Pictures: the blending rules by value, fills and lines under clip and origin, frame sizes,
// the properties' stream form, block sizes and transparency masks.
#include "qx/uia/Picture.h"
#include "qx/gp/MemoryStorage.h"
#include "qx/gp/Stream.h"
#include "qx/uia/PictureBlending.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

namespace
{
using QX::GP::Rect;
using QX::GP::u32;
using QX::UIA::Picture;

// Resizes exactly to the given size and fills every pixel; because ASSERT_TRUE sits in a void
// helper, a failed resize only returns from here, and the test goes on with an unfilled picture.
void prepare(Picture& picture, int width, int height, u32 colour)
{
    ASSERT_TRUE(picture.resize(width, height, true));
    picture.fill(colour);
}

// The raw positions of every pixel that differs from the background.
std::set<std::pair<int, int>> changedPixels(const Picture& picture, u32 background)
{
    // Compares raw 32-bit values, so a change in the alpha byte alone counts as a change.
    std::set<std::pair<int, int>> changed;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (picture.getPixel(x, y) != background)
                changed.insert({x, y});
    return changed;
}

// Each case fills a fresh 2 x 2 picture with the colour below, sets the opaque flag, writes pixel
// (1, 1) and checks it against the expected value; (0, 0) must keep the colour below, so setPixel
// touches one pixel only.
TEST(PictureBlendingTest, SetPixelFollowsRuleP)
{
    const struct
    {
        bool opaque;
        u32 below;
        u32 colour;
        u32 expected;
    } cases[] = {
        // Opaque picture: (c x 128 + d x 128) >> 8 per channel, alpha byte 0.
        {true, 0xFF0000FF, 0x80FF0000, 0x007F007F},
        {false, 0x00000000, 0x80FF0000, 0x80FF0000},
        {false, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00},
        {false, 0xFF0000FF, 0x0000FF00, 0xFF0000FF},
        {true, 0xFF0000FF, 0x0000FF00, 0xFF0000FF},
        // Half over opaque blue: out = 128 + (127 x 255 + 127) / 255 = 255.
        {false, 0xFF0000FF, 0x80FF0000, 0xFF80007F},
    };
    // Worked case: 0x80FF0000 over 0xFF0000FF on a non-opaque picture gives red 0x80 and blue
    // 0x7F, the half-alpha source and the opaque blue below sharing the 255; a source alpha of 0
    // leaves the colour below as it was, whether or not the picture is opaque.
    for (const auto& c : cases)
    {
        Picture picture;
        prepare(picture, 2, 2, c.below);
        // The flag is set after prepare, so the fill itself writes the colour below unchanged.
        picture.setOpaque(c.opaque);
        picture.setPixel(1, 1, c.colour);
        EXPECT_EQ(picture.getPixel(1, 1), c.expected)
            << std::hex << c.colour << " over " << c.below;
        EXPECT_EQ(picture.getPixel(0, 0), c.below);
    }
}

// Each case blends source columns 1 and 2 of a 3 x 1 source into target row 1 at columns 1 and 2;
// column 3 and row 0 must keep the target colour, so blendFrom stays inside its rectangle.
TEST(PictureBlendingTest, BlendFromFollowsRuleC)
{
    const struct
    {
        bool sourceHasAlpha;
        bool targetOpaque;
        u32 source;
        u32 target;
        u32 expected;
    } cases[] = {
        // Without alpha the row is copied, alpha byte included.
        {false, false, 0x12345678, 0xFFFFFFFF, 0x12345678},
        {true, true, 0x80FF0000, 0xFF0000FF, 0x807F007E},
        {true, true, 0x00FF0000, 0xFF0000FF, 0xFF0000FF},
        {true, true, 0xFFFF0000, 0xFF0000FF, 0xFFFF0000},
        {true, false, 0x80FF0000, 0x00000000, 0x80FF0000},
        {true, false, 0x80FF0000, 0xFF0000FF, 0xFF80007F},
    };
    // On an opaque target, blendFrom gives 0x807F007E for a half-alpha red over blue, keeping the
    // source alpha byte, while setPixel's rule gives 0x007F007F for the same pair.
    for (const auto& c : cases)
    {
        Picture source;
        prepare(source, 3, 1, c.source);
        source.setHasAlpha(c.sourceHasAlpha);
        Picture target;
        prepare(target, 4, 2, c.target);
        target.setOpaque(c.targetOpaque);
        target.blendFrom(1, 1, 2, 1, source, 1, 0);
        EXPECT_EQ(target.getPixel(1, 1), c.expected) << std::hex << c.source;
        EXPECT_EQ(target.getPixel(2, 1), c.expected);
        EXPECT_EQ(target.getPixel(3, 1), c.target);
        EXPECT_EQ(target.getPixel(1, 0), c.target);
    }
}

TEST(PictureBlendingTest, DyeAndGlyphCoverage)
{
    // dye of white with weight 0 keeps the alpha byte 0x40 and yields 0xFE in each colour channel,
    // not 0xFF.
    EXPECT_EQ(QX::UIA::PictureBlending::dye(0xFFFFFFFF, 0xFF00FF00, 128), 0xFF7EFE7Eu);
    EXPECT_EQ(QX::UIA::PictureBlending::dye(0x40FFFFFF, 0xFF00FF00, 0), 0x40FEFEFEu);
    // k = 255: the colour's channels ((d x 1 + c x 255) >> 8), alpha saturates.
    EXPECT_EQ(QX::UIA::PictureBlending::coverage(0x80000000, 0xFFFFFFFF, 255), 0xFFFEFEFEu);
    // With k = 100 the same rule gives (0 x 156 + 255 x 100) >> 8 = 99, that is 0x63, in each
    // channel, and alpha 0x64 equals k, since the colour below has alpha 0.
    EXPECT_EQ(QX::UIA::PictureBlending::coverage(0x00000000, 0xFFFFFFFF, 100), 0x64636363u);
}

TEST(PictureTest, FillsAreClippedToTheClipOrThePicture)
{
    Picture picture;
    prepare(picture, 6, 4, 0);
    // Width 4 from x = -2 covers -2 to 1, so only columns 0 and 1 (and rows 0 and 1) are inside
    // the picture: 4 pixels.
    picture.fillRect(-2, -2, 4, 4, 0xFF112233);
    EXPECT_EQ(changedPixels(picture, 0),
              (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    picture.fill(0);
    // Rect holds left, top, right and bottom with right and bottom excluded, so this clip covers x
    // 2 to 3 and y 1 to 2: the 4 pixels counted below.
    ASSERT_TRUE(picture.setClip(Rect(2, 1, 4, 3)));
    picture.fillRect(0, 0, 100, 100, 0xFF112233);
    EXPECT_EQ(changedPixels(picture, 0).size(), 4u);
    EXPECT_EQ(picture.getPixel(2, 1), 0xFF112233u);
    EXPECT_EQ(picture.getPixel(3, 2), 0xFF112233u);
    picture.fill(0);
    // The clip from above is still active; the outline's edges lie at x and y = -1 and 98, all
    // outside it, so nothing is drawn.
    picture.drawRect(-1, -1, 100, 100, 0xFFFFFFFF);
    EXPECT_TRUE(changedPixels(picture, 0).empty());
}

TEST(PictureTest, DrawRectDrawsEachCornerOnce)
{
    Picture picture;
    prepare(picture, 6, 5, 0);
    // The outline covers x 1 to 4 and y 1 to 3: 4 pixels on the top row, 4 on the bottom row and 2
    // side pixels on row 2 make the 10 counted below, with (2, 2) and (3, 2) left empty.
    picture.drawRect(1, 1, 4, 3, 0x80FF0000);
    // A corner drawn twice would have a higher alpha than the edges.
    const u32 edge = picture.getPixel(2, 1);
    EXPECT_EQ(edge, 0x80FF0000u);
    for (auto [x, y] : {std::pair{1, 1}, {4, 1}, {1, 3}, {4, 3}, {1, 2}, {4, 2}, {3, 3}})
        EXPECT_EQ(picture.getPixel(x, y), edge) << x << "," << y;
    EXPECT_EQ(picture.getPixel(2, 2), 0u);
    EXPECT_EQ(changedPixels(picture, 0).size(), 10u);
}

// Each case draws one white line on an 8 x 8 picture and expects its exact pixel set; in (0, 0) to
// (4, 2) the row steps up half way, giving (2, 1), and a line from a point to itself draws
// nothing.
TEST(PictureTest, LinesLeaveOutTheirLastPoint)
{
    const struct
    {
        int x0, y0, x1, y1;
        std::set<std::pair<int, int>> pixels;
    } cases[] = {
        {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},         {3, 0, 0, 0, {{3, 0}, {2, 0}, {1, 0}}},
        {0, 0, 0, 3, {{0, 0}, {0, 1}, {0, 2}}},         {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}}, {2, 2, 2, 2, {}},
    };
    for (const auto& c : cases)
    {
        Picture picture;
        prepare(picture, 8, 8, 0);
        picture.drawLine(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF);
        EXPECT_EQ(changedPixels(picture, 0), c.pixels)
            << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
    }
}

TEST(PictureTest, AClippedLineKeepsTheUnclippedLinesPixels)
{
    // A fixed seed makes every round, and so any failing round, repeatable.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-20, 40);
    for (int round = 0; round < 300; ++round)
    {
        const int x0 = coordinate(random), y0 = coordinate(random);
        const int x1 = coordinate(random), y1 = coordinate(random);
        Picture whole;
        prepare(whole, 100, 100, 0);
        whole.setOrigin(30, 30);
        whole.drawLine(x0, y0, x1, y1, 0xFFFFFFFF);
        Picture clipped;
        prepare(clipped, 100, 100, 0);
        clipped.setOrigin(30, 30);
        // The clip is given in drawing coordinates; with origin (30, 30) it covers raw x 30 to 46
        // and y 35 to 54, the same bounds the filter below applies to the unclipped picture.
        ASSERT_TRUE(clipped.setClip(Rect(0, 5, 17, 25)));
        clipped.drawLine(x0, y0, x1, y1, 0xFFFFFFFF);
        std::set<std::pair<int, int>> expected;
        for (auto [x, y] : changedPixels(whole, 0))
            if (x >= 30 && x < 47 && y >= 35 && y < 55)
                expected.insert({x, y});
        // ASSERT_EQ stops the test at the first round that differs, and the message gives that
        // round's endpoints.
        ASSERT_EQ(changedPixels(clipped, 0), expected) << x0 << "," << y0 << " " << x1 << "," << y1;
    }
}

TEST(PictureTest, ALineFarOutsideDrawsNothingAndCostsNothing)
{
    Picture picture;
    prepare(picture, 10, 10, 0);
    // Row -5 lies above the picture, so only the second line, across the whole 10-pixel row 5,
    // adds pixels; its endpoints lie far beyond both sides, so leaving out the last point changes
    // nothing here.
    picture.drawLine(-2000000000, -5, 2000000000, -5, 0xFFFFFFFF);
    picture.drawLine(-2000000000, 5, 2000000000, 5, 0xFFFFFFFF);
    EXPECT_EQ(changedPixels(picture, 0).size(), 10u);
}

// A line reaching far beyond the picture draws there exactly what a short stretch of the same
// line, from just outside the picture, draws.
TEST(PictureTest, AVeryLongLineDrawsWhatItsStretchInsideThePictureDraws)
{
    // The short line in each case lies on the long line: in the second case both have slope 2 / 3
    // and pass through (0, 0), as in (-30, -20) to (90, 60).
    const struct
    {
        int long0x, long0y, long1x, long1y;
        int short0x, short0y, short1x, short1y;
    } cases[] = {
        {-2100000000, -2100000000, 2100000000, 2100000000, -10, -10, 100, 100},
        {-2100000000, -1400000000, 2100000000, 1400000000, -30, -20, 90, 60},
        {1400000000, 2100000000, -1400000000, -2100000000, 60, 90, -20, -30},
        {2100000000, -2100000000, -2100000000, 2100000000, 100, -100, -10, 10},
    };
    for (const auto& c : cases)
    {
        Picture far, near;
        prepare(far, 32, 32, 0);
        prepare(near, 32, 32, 0);
        far.drawLine(c.long0x, c.long0y, c.long1x, c.long1y, 0xFFFFFFFF);
        near.drawLine(c.short0x, c.short0y, c.short1x, c.short1y, 0xFFFFFFFF);
        const auto expected = changedPixels(near, 0);
        // A non-empty expected set keeps the comparison below from passing on two empty pictures.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(changedPixels(far, 0), expected) << c.long0x << "," << c.long0y;
    }
}

TEST(PictureTest, AVeryLongAntialiasedLineDrawsWhatItsStretchInsideThePictureDraws)
{
    const struct
    {
        float long0x, long0y, long1x, long1y;
        float short0x, short0y, short1x, short1y;
    } cases[] = {
        // Far beyond any coordinate a picture can have.
        {-1e20f, 10.5f, 1e20f, 10.5f, -10.0f, 10.5f, 100.0f, 10.5f},
        {5.5f, 1e30f, 5.5f, -1e30f, 5.5f, 100.0f, 5.5f, -10.0f},
        // Within that range, but with fixed-point positions beyond 64 bits.
        {-1073741824.0f, -1073741824.0f, 1073741824.0f, 1073741824.0f, -10.0f, -10.0f, 100.0f,
         100.0f},
        {-1073741824.0f, 536870912.0f, 1073741824.0f, -536870912.0f, -10.0f, 5.0f, 100.0f, -50.0f},
    };
    for (const auto& c : cases)
    {
        Picture far, near;
        prepare(far, 32, 32, 0);
        prepare(near, 32, 32, 0);
        // The first two cases give coordinates beyond the int range, so they must be handled in
        // float before any pixel position is formed.
        far.drawLineAntialiased(c.long0x, c.long0y, c.long1x, c.long1y, 0xFFFFFFFF);
        near.drawLineAntialiased(c.short0x, c.short0y, c.short1x, c.short1y, 0xFFFFFFFF);
        const auto expected = changedPixels(near, 0);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(changedPixels(far, 0), expected) << c.long0x << "," << c.long0y;
        // The alpha of an antialiased pixel depends on where the line passes, so equal pixel sets
        // are not enough and each value is compared as well.
        for (auto [x, y] : expected)
            EXPECT_EQ(far.getPixel(x, y), near.getPixel(x, y)) << x << "," << y;
    }
}

TEST(PictureTest, AntialiasedLinesStayInsideAndWeighTwoPixelsPerColumn)
{
    Picture picture;
    prepare(picture, 20, 20, 0);
    picture.drawLineAntialiased(2.0f, 5.5f, 12.0f, 5.5f, 0xFFFFFFFF);
    // Half way between two rows: each column's two pixels share the alpha.
    const u32 upper = picture.getPixel(6, 5), lower = picture.getPixel(6, 6);
    EXPECT_GT(upper >> 24, 100u);
    EXPECT_GT(lower >> 24, 100u);
    // An even count follows from each column from x 2 to 12 adding one pixel on row 5 and one on
    // row 6.
    EXPECT_EQ(changedPixels(picture, 0).size() % 2, 0u);
    for (auto [x, y] : changedPixels(picture, 0))
    {
        EXPECT_GE(x, 2);
        EXPECT_LE(x, 12);
        EXPECT_TRUE(y == 5 || y == 6);
    }

    Picture clipped;
    prepare(clipped, 20, 20, 0);
    // Columns 5 to 7 only: a steep line from far left to far right may change no pixel outside
    // them.
    ASSERT_TRUE(clipped.setClip(Rect(5, 0, 8, 20)));
    clipped.drawLineAntialiased(-1000.0f, -3.0f, 1000.0f, 40.0f, 0xFFFFFFFF);
    for (auto [x, y] : changedPixels(clipped, 0))
        EXPECT_TRUE(x >= 5 && x < 8) << x;
    // A line lying wholly left of the clip runs here without any check on its result.
    clipped.drawLineAntialiased(0.0f, 0.0f, 3.0f, 3.0f, 0xFFFFFFFF);
    Picture empty;
    prepare(empty, 4, 4, 0);
    empty.drawLineAntialiased(1.0f, 1.0f, 1.0f, 1.0f, 0xFFFFFFFF);
    EXPECT_TRUE(changedPixels(empty, 0).empty());
}

TEST(PictureTest, ClipAndOriginCoverTheSamePixels)
{
    Picture picture;
    prepare(picture, 10, 8, 0);
    // Raw position = drawing position + origin, so drawing position (-3, -2) is raw (0, 0).
    picture.setOrigin(3, 2);
    // Drawing coordinates start at -3, -2, but a clip keeps left and top at 0 or more.
    EXPECT_TRUE(picture.setClip(Rect(-5, -5, 4, 3)));
    EXPECT_EQ(picture.getClip(), Rect(0, 0, 4, 3));
    // The clip (0, 0) to (4, 3) in drawing coordinates is raw x 3 to 6 and y 2 to 4: 4 x 3 = 12
    // pixels, with raw (2, 2) outside.
    picture.fillRect(-3, -2, 20, 20, 0xFFFFFFFF);
    EXPECT_EQ(changedPixels(picture, 0).size(), 12u);
    EXPECT_EQ(picture.getPixel(3, 2), 0xFFFFFFFFu);
    EXPECT_EQ(picture.getPixel(6, 4), 0xFFFFFFFFu);
    EXPECT_EQ(picture.getPixel(2, 2), 0u);

    // Moving the origin moves the clip with it: it covers the same pixels.
    picture.setOrigin(1, 1);
    // Same raw pixels, x 3 to 6 and y 2 to 4, minus the new origin (1, 1) give drawing Rect(2, 1,
    // 6, 4).
    EXPECT_EQ(picture.getClip(), Rect(2, 1, 6, 4));
    picture.fill(0);
    picture.fillRect(-10, -10, 40, 40, 0xFFFFFFFF);
    EXPECT_EQ(changedPixels(picture, 0).size(), 12u);
    EXPECT_EQ(picture.getPixel(3, 2), 0xFFFFFFFFu);

    // A clip wholly outside the picture is refused, and the clip already set stays active.
    EXPECT_FALSE(picture.setClip(Rect(20, 20, 30, 30)));
    EXPECT_TRUE(picture.isClipActive());
    picture.resetClip();
    EXPECT_FALSE(picture.isClipActive());
    // After reset the whole picture, 10 x 8, is reported, although the origin is still (1, 1).
    EXPECT_EQ(picture.getClip(), Rect(0, 0, 10, 8));
}

TEST(PictureTest, AClipScopeRestoresOriginThenClip)
{
    Picture picture;
    prepare(picture, 10, 10, 0);
    {
        // The scope turns on the clip for its lifetime; the origin changed inside it must be
        // undone when it ends.
        Picture::ClipScope scope(picture, Rect(2, 2, 5, 5));
        EXPECT_TRUE(picture.isClipActive());
        picture.setOrigin(1, 1);
    }
    EXPECT_FALSE(picture.isClipActive());
    EXPECT_EQ(picture.getOriginX(), 0);
    ASSERT_TRUE(picture.setClip(Rect(1, 1, 6, 6)));
    {
        // Inside an active clip the scope's rectangle is cut down to it: (4, 0, 9, 9) and (1, 1,
        // 6, 6) meet in (4, 1, 6, 6).
        Picture::ClipScope scope(picture, Rect(4, 0, 9, 9));
        EXPECT_EQ(picture.getClip(), Rect(4, 1, 6, 6));
        picture.setOrigin(2, 0);
    }
    EXPECT_TRUE(picture.isClipActive());
    // The old clip comes back unshifted with origin 0; moving the origin shifts the reported clip
    // (see above), so the origin has to be back before the clip is.
    EXPECT_EQ(picture.getClip(), Rect(1, 1, 6, 6));
    EXPECT_EQ(picture.getOriginX(), 0);
}

// Layout 1 divides the height by the count and layout 2 the width, rounding down as in 91 / 2 =
// 45; counts of 0 and 1 keep the whole picture.
TEST(PictureTest, FrameSizes)
{
    const struct
    {
        int width, height;
        u32 layout, count;
        int frameWidth, frameHeight;
    } cases[] = {
        {30, 90, 1, 3, 30, 30},
        {30, 90, 1, 0, 30, 90},
        {30, 90, 1, 1, 30, 90},
        {90, 30, 2, 3, 30, 30},
        {90, 30, 2, 0, 90, 30},
        {91, 30, 2, 2, 45, 30},
        // More frames than pixels, up to the largest count (a skin's "animations: -1"): frames
        // of no size.
        {30, 90, 1, 91, 30, 0},
        {90, 30, 2, 0x80000000u, 0, 30},
        {30, 90, 1, 0xFFFFFFFFu, 30, 0},
        {90, 30, 2, 0xFFFFFFFFu, 0, 30},
    };
    for (const auto& c : cases)
    {
        Picture picture;
        prepare(picture, c.width, c.height, 0);
        picture.setAnimationLayout(c.layout);
        picture.setAnimationCount(c.count);
        EXPECT_EQ(picture.getAnimationWidth(), c.frameWidth);
        EXPECT_EQ(picture.getAnimationHeight(), c.frameHeight);
    }
}

// The same properties go out and come back in each byte order; 33 bytes are written.
TEST(PictureTest, PropertiesRoundTripInBothByteOrders)
{
    for (int byteOrder : {QX::GP::Stream::eByteOrder_Native, QX::GP::Stream::eByteOrder_Swapped})
    {
        Picture written;
        written.setHasAlpha(true);
        // Horizontal animations come back as layout 2, the layout that divides the width in the
        // frame size test.
        written.setAnimationsHorizontal(true);
        written.setAnimationCount(4);
        written.setFixedVertical(true);
        written.setFixedHorizontal(true);
        // Clearing the horizontal flag again leaves only the vertical flag, read back as flags 1.
        written.setFixedHorizontal(false);
        written.setFixedTop(3);
        written.setFixedBottom(-4);
        written.setFixedLeft(5);
        // Four different bytes make a value whose reading in the wrong byte order could not match.
        written.setFixedRight(0x01020304);
        QX::GP::MemoryStorage storage;
        ASSERT_TRUE(storage.create(0, 64, 0.0f));
        QX::GP::Stream stream;
        stream.setStorage(&storage);
        stream.setByteOrder(byteOrder);
        ASSERT_TRUE(written.write(stream));
        ASSERT_EQ(storage.getPosition64(), 33);
        // The first byte of the leading word depends on the byte order, so the word is written in
        // the order asked for.
        const QX::GP::u8 versionFirstByte = byteOrder == 1 ? 1 : 0;
        EXPECT_EQ(storage.getData()[0], versionFirstByte);
        EXPECT_EQ(storage.getData()[4], 1);

        // The same stream is read after moving its storage back to the start.
        storage.seek64(0, QX::GP::IStorage::eWhence_Start);
        Picture read;
        ASSERT_TRUE(read.read(stream));
        EXPECT_TRUE(read.hasAlpha());
        EXPECT_EQ(read.getAnimationLayout(), 2u);
        EXPECT_EQ(read.getAnimationCount(), 4u);
        EXPECT_EQ(read.getFixedFlags(), 1u);
        EXPECT_EQ(read.getFixedTop(), 3);
        EXPECT_EQ(read.getFixedBottom(), -4);
        EXPECT_EQ(read.getFixedLeft(), 5);
        EXPECT_EQ(read.getFixedRight(), 0x01020304);
    }
}

// The ten setters each end in one onChanged call; a read of a 33-byte buffer, the size written
// above, adds exactly one more, not one per field.
TEST(PictureTest, EverySetterAndReadEndInOnChanged)
{
    struct CountingPicture : Picture
    {
        int changes = 0;
        void onChanged() override { ++changes; }
    } picture;
    picture.setHasAlpha(true);
    picture.setAnimationsHorizontal(false);
    picture.setAnimationLayout(2);
    picture.setAnimationCount(2);
    picture.setFixedVertical(true);
    picture.setFixedHorizontal(true);
    picture.setFixedTop(1);
    picture.setFixedBottom(1);
    picture.setFixedLeft(1);
    picture.setFixedRight(1);
    EXPECT_EQ(picture.changes, 10);
    const QX::GP::u8 bytes[33] = {};
    QX::GP::MemoryStorage storage;
    ASSERT_TRUE(storage.attachReadOnly(bytes, sizeof(bytes)));
    QX::GP::Stream stream;
    stream.setStorage(&storage);
    EXPECT_TRUE(picture.read(stream));
    EXPECT_EQ(picture.changes, 11);
}

TEST(PictureTest, BlocksGrowOnlyWhenNeededOrAskedAndRefuseImpossibleSizes)
{
    Picture picture;
    EXPECT_EQ(picture.getBlock(), nullptr);
    ASSERT_TRUE(picture.resize(4, 4, false));
    // A 40-byte part comes before the pixels: 4 x 4 pixels of 4 bytes each add 64.
    EXPECT_EQ(picture.getBlockSize(), 40u + 64u);
    EXPECT_EQ(reinterpret_cast<QX::GP::u8*>(picture.getPixels()), picture.getBlock() + 40);
    QX::GP::u8* block = picture.getBlock();
    // Shrinking without asking for an exact size keeps the block and its 104 bytes; the exact
    // resize below cuts it to 40 + 2 x 2 x 4 = 56, and 0 x 0 leaves 40.
    ASSERT_TRUE(picture.resize(2, 2, false));
    EXPECT_EQ(picture.getBlock(), block);
    EXPECT_EQ(picture.getBlockSize(), 104u);
    EXPECT_EQ(picture.getWidth(), 2);
    ASSERT_TRUE(picture.resize(2, 2, true));
    EXPECT_EQ(picture.getBlockSize(), 56u);
    ASSERT_TRUE(picture.resize(0, 0, true));
    EXPECT_EQ(picture.getBlockSize(), 40u);

    // 65535 x 65535 wraps in 32 bits; such sizes and negative ones are refused.
    EXPECT_FALSE(picture.resize(65535, 65535, true));
    EXPECT_FALSE(picture.resize(-1, 4, true));
    EXPECT_FALSE(picture.resize(4, -1, true));
    EXPECT_FALSE(picture.resize(0x7FFFFFFF, 2, true));
}

TEST(PictureTest, APictureSharingPixelsKeepsThemAndItsOwnLayout)
{
    auto source = std::make_unique<Picture>();
    ASSERT_TRUE(source->resize(2, 6, true));
    source->fill(0x80102030);
    source->setHasAlpha(true);
    Picture view;
    // The view's own frame count, 3, stays after sharing: 6 rows / 3 give frames of height 2,
    // while the source, with no count set, keeps 6.
    view.setAnimationCount(3);
    ASSERT_TRUE(view.resize(1, 1, true));
    ASSERT_TRUE(view.setClip(QX::GP::Rect(0, 0, 1, 1)));
    // The view takes the source's pixels, size and alpha flag, and its clip is turned off.
    view.sharePixels(*source);
    EXPECT_EQ(view.getPixels(), source->getPixels());
    EXPECT_EQ(view.getWidth(), 2);
    EXPECT_EQ(view.getHeight(), 6);
    EXPECT_TRUE(view.hasAlpha());
    EXPECT_FALSE(view.isClipActive());
    EXPECT_EQ(view.getAnimationHeight(), 2);
    EXPECT_EQ(source->getAnimationHeight(), 6);

    // The pixels live on with the view after the picture that decoded them is gone.
    source.reset();
    EXPECT_EQ(view.getPixel(1, 5), 0x80102030u);
    // A new size gives the view a block of its own, a smaller one too (which would fit in the
    // shared block) and one that is not asked to be exact.
    for (const bool exact : {true, false})
    {
        SCOPED_TRACE(exact ? "exact" : "not exact");
        Picture other;
        other.sharePixels(view);
        // Even a smaller or non-exact size gives the other picture its own pixels, so filling it
        // leaves the view's pixels as they were.
        ASSERT_TRUE(other.resize(1, 2, exact));
        EXPECT_NE(other.getPixels(), view.getPixels());
        other.fill(0xFFFFFFFF);
        EXPECT_EQ(view.getPixel(0, 0), 0x80102030u);
    }
}

TEST(PictureTest, FlipVerticallySwapsRows)
{
    Picture picture;
    ASSERT_TRUE(picture.resize(2, 3, true));
    // Pixel i sits at x = i % 2 and y = i / 2, so rows hold (0, 1), (2, 3) and (4, 5); flipping
    // swaps the first and last and leaves the middle one in place.
    for (int i = 0; i < 6; ++i)
        picture.getPixels()[i] = static_cast<u32>(i);
    picture.flipVertically();
    EXPECT_EQ(picture.getPixel(0, 0), 4u);
    EXPECT_EQ(picture.getPixel(1, 0), 5u);
    EXPECT_EQ(picture.getPixel(0, 1), 2u);
    EXPECT_EQ(picture.getPixel(1, 2), 1u);
}

TEST(PictureTest, TransparencyMasksMarkWhollyTransparentRegions)
{
    // Two frames of 9 x 9 side by side with 3-pixel borders; frame 0 holds visible pixels in
    // its top-left corner and centre, frame 1 only in its bottom edge.
    Picture picture;
    // 18 x 9 in two frames of 9 x 9; borders of 3 split each frame into a 3 x 3 grid of regions,
    // bit row x 3 + column, nine bits in all, 0x1FF.
    prepare(picture, 18, 9, 0);
    picture.setAnimationLayout(2);
    picture.setAnimationCount(2);
    picture.setHasAlpha(true);
    picture.setFixedVertical(true);
    picture.setFixedHorizontal(true);
    for (auto setter : {&Picture::setFixedTop, &Picture::setFixedBottom, &Picture::setFixedLeft,
                        &Picture::setFixedRight})
        (picture.*setter)(3);
    // Alpha 1 is enough to make the top-left region, bit 0, count as visible.
    picture.getPixels()[0] = 0x01000000;
    picture.getPixels()[4 * 18 + 4] = 0xFF000000;
    // Raw (13, 8) is frame 1's (4, 8), the bottom-middle region, bit 7 (0x80); the pixel at (4, 4)
    // above is frame 0's centre, bit 4 (0x10).
    picture.getPixels()[8 * 18 + 9 + 4] = 0x10000000;
    picture.updateTransparencyMasks();
    EXPECT_EQ(picture.getTransparencyMask(0), 0x1FFu & ~0x1u & ~0x10u);
    EXPECT_EQ(picture.getTransparencyMask(1), 0x1FFu & ~0x80u);
    // Frame 2 does not exist and gets 0.
    EXPECT_EQ(picture.getTransparencyMask(2), 0u);

    // Without alpha, without fixed flags or without inner size: no masks.
    picture.setHasAlpha(false);
    picture.updateTransparencyMasks();
    EXPECT_EQ(picture.getTransparencyMask(0), 0u);
    picture.setHasAlpha(true);
    // Left 5 and right 4 use up all 9 columns, leaving no inner width.
    picture.setFixedLeft(5);
    picture.setFixedRight(4);
    picture.updateTransparencyMasks();
    EXPECT_EQ(picture.getTransparencyMask(0), 0u);
    // Left and right count only with their flag: without it the whole width is the middle.
    picture.setFixedHorizontal(false);
    picture.updateTransparencyMasks();
    // With one column region, frame 0's pixels at (0, 0) and (4, 4) fall in the middle regions of
    // the top and centre rows, bits 1 and 4.
    EXPECT_EQ(picture.getTransparencyMask(0), 0x1FFu & ~0x2u & ~0x10u);
}
} // namespace
