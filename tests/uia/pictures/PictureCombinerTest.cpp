// The combiner: frames, clipped rectangles, tiles anchored under a clip, nine regions by pixels,
// transparent regions skipped, and draws at any position staying inside both pictures.
#include "qx/uia/PictureCombiner.h"
#include "qx/uia/Picture.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using QX::GP::Rect;
using QX::GP::u32;
using QX::UIA::Picture;
using Copy = QX::UIA::PictureCombiner<QX::UIA::PictureCombinerFunctors::CopySource>;
using Dye = QX::UIA::PictureCombiner<QX::UIA::PictureCombinerFunctors::DyeUsingAlphaMask>;

// Every pixel names its own position: 0xFF00YYXX.
void paintPositions(Picture& picture)
{
    // Each pixel holds its x in the low byte and its y in the next. For pictures under 256 in each
    // dimension, a pixel read from a target then tells which source pixel landed there.
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            picture.getPixels()[y * picture.getWidth() + x] =
                0xFF000000u | static_cast<u32>(y << 8) | static_cast<u32>(x);
}

u32 position(int x, int y)
{
    // The value paintPositions writes at (x, y); for example (3, 2) gives 0xFF000203.
    return 0xFF000000u | static_cast<u32>(y << 8) | static_cast<u32>(x);
}

// A 30 x 30 skin with 10-pixel fixed borders on every side.
void makeBordered(Picture& skin)
{
    // Ten-pixel borders on a 30-pixel side leave a 10 x 10 middle, which nineRegionSource assumes.
    ASSERT_TRUE(skin.resize(30, 30, true));
    paintPositions(skin);
    skin.setFixedVertical(true);
    skin.setFixedHorizontal(true);
    skin.setFixedTop(10);
    skin.setFixedBottom(10);
    skin.setFixedLeft(10);
    skin.setFixedRight(10);
}

// The source pixel that the nine-region rule puts at (x, y) of a dest of that size.
u32 nineRegionSource(int x, int y, int width, int height)
{
    // Maps one coordinate of a dest of the given size to the skin. For width 100: 5 stays 5 in the
    // left border; 95 lies in the last ten and maps to 30 - 5 = 25; 37 lies in the middle and maps
    // to 10 + 27 % 10 = 17, so the middle strip repeats every ten pixels.
    const auto map = [](int v, int size)
    {
        if (v < 10)
            return v;
        if (v >= size - 10)
            return 30 - (size - v);
        return 10 + (v - 10) % 10;
    };
    return position(map(x, width), map(y, height));
}

TEST(PictureCombinerTest, NineRegionsTileEdgesAndCentre)
{
    Picture skin;
    makeBordered(skin);
    Picture target;
    ASSERT_TRUE(target.resize(100, 50, true));
    target.fill(0);
    target.drawPictureStretched(Rect(0, 0, 100, 50), skin, 0, nullptr);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(target.getPixel(x, y), nineRegionSource(x, y, 100, 50)) << x << "," << y;
    // The top edge repeats its 10-pixel strip eight times across 80 pixels.
    for (int repeat = 0; repeat < 8; ++repeat)
        EXPECT_EQ(target.getPixel(10 + repeat * 10, 0), position(10, 0));
    // The stretched draw leaves no clip set on the target afterwards.
    EXPECT_FALSE(target.isClipActive());
}

TEST(PictureCombinerTest, StretchingIntoTheSameSizeGivesThePicture)
{
    Picture skin;
    makeBordered(skin);
    Picture target;
    ASSERT_TRUE(target.resize(40, 40, true));
    target.fill(0);
    // A 30 x 30 dest equals the skin, so the mapping gives each region back at its own place;
    // pixels outside the rectangle keep the fill of 0.
    target.drawPictureStretched(Rect(5, 5, 35, 35), skin, 0, nullptr);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const bool inside = x >= 5 && x < 35 && y >= 5 && y < 35;
            ASSERT_EQ(target.getPixel(x, y), inside ? position(x - 5, y - 5) : 0u) << x << "," << y;
        }
}

TEST(PictureCombinerTest, WhollyTransparentRegionsAreNotDrawn)
{
    Picture skin;
    makeBordered(skin);
    skin.setHasAlpha(true);
    // The centre is wholly transparent: it must leave the target as it is.
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            skin.getPixels()[y * 30 + x] = 0x00123456;
    skin.updateTransparencyMasks();
    // Only the centre is transparent, and the test expects the mask of frame 0 to be exactly 0x10.
    ASSERT_EQ(skin.getTransparencyMask(0), 0x10u);

    Picture target;
    ASSERT_TRUE(target.resize(60, 60, true));
    target.setOpaque(true);
    target.fill(0xFFABCDEF);
    target.drawPictureStretched(Rect(0, 0, 60, 60), skin, 0, nullptr);
    // Dest point (30, 30) falls in the middle and keeps the fill, while the corner and the right
    // edge are drawn by the nine-region rule.
    EXPECT_EQ(target.getPixel(30, 30), 0xFFABCDEFu);
    EXPECT_EQ(target.getPixel(0, 0), position(0, 0));
    EXPECT_EQ(target.getPixel(59, 30), nineRegionSource(59, 30, 60, 60));
}

TEST(PictureCombinerTest, BordersOutsideTheFrameDrawNothingAndMakeNoMasks)
{
    // Skins set borders to any 32-bit value; a frame is 30 x 30.
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // The inner size on an axis is 30 minus its two borders. Borders of 10 and 19 leave 1 and
    // draw; 10 and 20 leave 0. Two largest values would overflow an int sum, and the smallest and
    // negative values lie outside the frame, so each of those rows expects no mask and no drawing.
    const struct
    {
        const char* name;
        int top, bottom, left, right;
        bool drawn;
    } rows[] = {
        {"inner size 1", 10, 10, 10, 19, true},
        {"inner size 0", 10, 10, 10, 20, false},
        {"largest left and right", 10, 10, kMax, kMax, false},
        {"largest top and bottom", kMax, kMax, 10, 10, false},
        {"smallest left", 10, 10, kMin, 10, false},
        {"smallest top", kMin, 10, 10, 10, false},
        {"negative left", 10, 10, -5, 10, false},
        {"negative bottom", 10, -1, 10, 10, false},
    };
    for (const auto& row : rows)
    {
        // Transparent but for its top-left pixel: a mask made has bits set.
        Picture skin;
        makeBordered(skin);
        skin.fill(0);
        skin.getPixels()[0] = 0x80FFFFFF;
        skin.setHasAlpha(true);
        skin.setFixedTop(row.top);
        skin.setFixedBottom(row.bottom);
        skin.setFixedLeft(row.left);
        skin.setFixedRight(row.right);
        skin.updateTransparencyMasks();
        // Both a non-zero mask and a touched target are expected to match the row's drawn flag.
        EXPECT_EQ(skin.getTransparencyMask(0) != 0, row.drawn) << row.name;

        Picture target;
        ASSERT_TRUE(target.resize(60, 60, true));
        target.setOpaque(true);
        target.fill(0xFFABCDEF);
        target.drawPictureStretched(Rect(0, 0, 60, 60), skin, 0, nullptr);
        bool touched = false;
        // Both loops stop at the first changed pixel.
        for (int y = 0; y < 60 && !touched; ++y)
            for (int x = 0; x < 60 && !touched; ++x)
                touched = target.getPixel(x, y) != 0xFFABCDEFu;
        EXPECT_EQ(touched, row.drawn) << row.name;
    }
}

TEST(PictureCombinerTest, AFrameBeyondTheLastDrawsTheLast)
{
    Picture strip;
    ASSERT_TRUE(strip.resize(4, 12, true));
    paintPositions(strip);
    strip.setAnimationCount(3);
    Picture target;
    ASSERT_TRUE(target.resize(4, 4, true));
    target.fill(0);
    // Three frames stacked in 12 rows are 4 rows each. Frame 5 lies past the last one, index 2, so
    // rows 8 to 11 are drawn: (0, 0) shows source (0, 8) and (3, 3) shows (3, 11).
    target.drawPicture(0, 0, strip, 5, nullptr);
    EXPECT_EQ(target.getPixel(0, 0), position(0, 8));
    EXPECT_EQ(target.getPixel(3, 3), position(3, 11));

    Picture row;
    ASSERT_TRUE(row.resize(12, 4, true));
    paintPositions(row);
    row.setAnimationsHorizontal(true);
    row.setAnimationCount(3);
    // With the frames side by side, frame 1 starts at source column 4.
    target.drawPicture(0, 0, row, 1, nullptr);
    EXPECT_EQ(target.getPixel(0, 0), position(4, 0));
    // A source rectangle moves with the frame; one outside the picture draws nothing.
    target.fill(0);
    const Rect part(1, 1, 3, 3);
    // Frame 2 starts at column 8, so the part (1, 1) to (3, 3) reads source columns 9 and 10 from
    // row 1. The part is 2 wide, so target column 2 stays 0.
    target.drawPicture(0, 0, row, 2, &part);
    EXPECT_EQ(target.getPixel(0, 0), position(9, 1));
    EXPECT_EQ(target.getPixel(2, 0), 0u);
    target.fill(0);
    const Rect outside(5, 0, 8, 2);
    // Columns 5 to 7 lie outside a 4-wide frame, so nothing is drawn.
    target.drawPicture(0, 0, row, 2, &outside);
    EXPECT_EQ(target.getPixel(0, 0), 0u);
}

// With 13 or more frames over 12 rows, each frame has no rows, so neither draw touches the target
// at any of these frames.
TEST(PictureCombinerTest, FramesOfNoSizeDrawNothing)
{
    // More frames than rows, up to the largest count, drawn at any frame a skin may name.
    for (const u32 count : {13u, 0x80000000u, 0xFFFFFFFFu})
        for (const u32 frame : {1u, 1000000000u, 0xFFFFFFFEu})
        {
            Picture strip;
            ASSERT_TRUE(strip.resize(4, 12, true));
            paintPositions(strip);
            strip.setAnimationCount(count);
            Picture target;
            ASSERT_TRUE(target.resize(4, 4, true));
            target.fill(0);
            target.drawPicture(0, 0, strip, frame, nullptr);
            target.drawPictureStretched(Rect(0, 0, 4, 4), strip, frame, nullptr);
            EXPECT_EQ(target.getPixel(0, 0), 0u) << count << " " << frame;
        }
}

TEST(PictureCombinerTest, DrawsAtNegativeAndOverhangingPositionsStayInside)
{
    Picture source;
    ASSERT_TRUE(source.resize(8, 8, true));
    paintPositions(source);
    Picture target;
    ASSERT_TRUE(target.resize(10, 10, true));
    target.fill(0);
    // At (-3, -2) the target's (0, 0) shows source (3, 2), and (4, 5) shows the last source pixel,
    // (7, 7). Column 5 lies past the source's right edge and stays 0.
    target.drawPicture(-3, -2, source, 0, nullptr);
    EXPECT_EQ(target.getPixel(0, 0), position(3, 2));
    EXPECT_EQ(target.getPixel(4, 5), position(7, 7));
    EXPECT_EQ(target.getPixel(5, 0), 0u);
    target.fill(0);
    // At (6, 7) only a 4 x 3 corner of the source fits, so (9, 9) shows source (3, 2).
    target.drawPicture(6, 7, source, 0, nullptr);
    EXPECT_EQ(target.getPixel(9, 9), position(3, 2));
    EXPECT_EQ(target.getPixel(5, 9), 0u);

    // A source rectangle reaching outside the source is cut to it.
    target.fill(0);
    const Rect beyond(6, 6, 20, 20);
    // The 14 x 14 request from source (6, 6) is cut to the 2 x 2 the source has, so (1, 1) shows
    // (7, 7) and (2, 2) stays 0.
    Copy(target).combineRect(0, 0, 14, 14, source, 6, 6);
    EXPECT_EQ(target.getPixel(1, 1), position(7, 7));
    EXPECT_EQ(target.getPixel(2, 2), 0u);
    // A source start of (-2, -3) is cut to (0, 0), and the dest start moves by the same amount, to
    // (2, 3).
    Copy(target).combineRect(0, 0, 5, 5, source, -2, -3);
    EXPECT_EQ(target.getPixel(2, 3), position(0, 0));
    EXPECT_EQ(target.getPixel(1, 3), 0u);
    target.fill(0);
    target.drawPicture(0, 0, source, 0, &beyond);
    EXPECT_EQ(target.getPixel(0, 0), position(6, 6));
    EXPECT_EQ(target.getPixel(2, 2), 0u);

    // Stretching far outside the target with no clip touches nothing outside.
    Picture skin;
    makeBordered(skin);
    target.fill(0);
    target.drawPictureStretched(Rect(-50, -40, 70, 60), skin, 0, nullptr);
    // The dest is 120 x 100 starting at (-50, -40), so the target's (0, 0) is dest (50, 40), which
    // maps to skin (10, 10).
    EXPECT_EQ(target.getPixel(0, 0), nineRegionSource(50, 40, 120, 100));
}

TEST(PictureCombinerTest, AClippedTileKeepsItsPhase)
{
    Picture tile;
    ASSERT_TRUE(tile.resize(4, 3, true));
    paintPositions(tile);
    Picture target;
    ASSERT_TRUE(target.resize(20, 20, true));
    target.fill(0);
    ASSERT_TRUE(target.setClip(Rect(5, 6, 15, 15)));
    // The tile's phase is anchored at the rectangle's corner (2, 1), shifted by the last two
    // arguments, not at the clip edge. For example, pixel (5, 6) shows tile ((5 - 2 + 1) % 4, (6 -
    // 1 + 2) % 3) = (0, 1).
    Copy(target).tileRect(2, 1, 16, 16, tile, 0, 0, 4, 3, 1, 2);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            const bool inside = x >= 5 && x < 15 && y >= 6 && y < 15;
            const u32 expected = inside ? position((x - 2 + 1) % 4, (y - 1 + 2) % 3) : 0u;
            ASSERT_EQ(target.getPixel(x, y), expected) << x << "," << y;
        }
    // A tile without area draws nothing.
    target.resetClip();
    target.fill(0);
    // A zero width here and a negative height below must both draw nothing.
    Copy(target).tileRect(0, 0, 10, 10, tile, 0, 0, 0, 3, 0, 0);
    Copy(target).tileRect(0, 0, 10, 10, tile, 0, 0, 4, -1, 0, 0);
    EXPECT_EQ(target.getPixel(0, 0), 0u);
}

TEST(PictureCombinerTest, AClipWithOriginCutsCombinedRectangles)
{
    Picture source;
    ASSERT_TRUE(source.resize(8, 8, true));
    paintPositions(source);
    Picture target;
    ASSERT_TRUE(target.resize(10, 10, true));
    target.fill(0);
    target.setOrigin(2, 2);
    ASSERT_TRUE(target.setClip(Rect(1, 1, 4, 4)));
    target.drawPicture(0, 0, source, 0, nullptr);
    // Drawing (1..3, 1..3) = raw (3..5, 3..5), showing source pixels (1..3, 1..3).
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
        {
            const bool inside = x >= 3 && x < 6 && y >= 3 && y < 6;
            ASSERT_EQ(target.getPixel(x, y), inside ? position(x - 2, y - 2) : 0u);
        }
}

TEST(PictureCombinerTest, DyePaintsThroughTheSourcesAlpha)
{
    Picture mask;
    ASSERT_TRUE(mask.resize(2, 1, true));
    mask.getPixels()[0] = 0x80000000;
    mask.getPixels()[1] = 0x00000000;
    Picture target;
    ASSERT_TRUE(target.resize(2, 1, true));
    target.fill(0xFFFFFFFF);
    // Dyeing with 0xFF00FF00 through alpha 0x80 is expected to move white's red and blue to 0x7E
    // and its green to 0xFE.
    Dye(target, {0xFF00FF00}).draw(0, 0, mask, 0, nullptr);
    EXPECT_EQ(target.getPixel(0, 0), 0xFF7EFE7Eu);
}
} // namespace
