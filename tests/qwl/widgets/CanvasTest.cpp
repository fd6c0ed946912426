// The off-screen canvas and the painting context: sizes and clearing, reads outside the buffer,
// clipping of pixels, fills and outlines per damaged rectangle, transparent colours, pictures
// with and without fixed borders, and vertical text.
#include "WidgetFixture.h"

#include "qx/gp/MemoryStorage.h"
#include "qx/gp/Stream.h"
#include "qx/uia/Font.h"
#include "qx/uia/FontManager.h"

#include <fstream>
#include <iterator>
#include <map>

namespace
{
using namespace qwltest;
using QX::GP::Region;
using QX::QWL::BackgroundDrawingCanvas;
using QX::QWL::PaintContext;
using QX::UIA::Font;
using QX::UIA::Picture;

// Regions take their nodes from the foundation's pool.
class CanvasTest : public ::testing::Test
{
protected:
    // Regions take nodes from the pool, so it must be set up before any Region is made and shut
    // down after the last one is gone.
    void SetUp() override { ASSERT_TRUE(QX::GP::initRegionPool()); }
    void TearDown() override { QX::GP::exitRegionPool(); }
};

// Builds an update region as the union of the given rectangles.
Region regionOf(std::initializer_list<Rect> rects)
{
    Region region;
    for (const Rect& r : rects)
        region.addRect(r);
    return region;
}

TEST_F(CanvasTest, SetSizeClearsOnlyWhenTheSizeChanges)
{
    BackgroundDrawingCanvas canvas;
    canvas.setSize(Point(4, 3));
    ASSERT_EQ(canvas.getPicture()->getWidth(), 4);
    // The whole 4 x 3 canvas is filled, so any pixel can show whether a later setSize kept the
    // contents.
    canvas.fillRect(Rect(0, 0, 4, 3), 0xFF112233);
    canvas.setSize(Point(4, 3));
    EXPECT_EQ(canvas.getPixel(Point(3, 2)), 0xFF112233u) << "the same size keeps the pixels";
    canvas.setSize(Point(5, 3));
    EXPECT_EQ(canvas.getPicture()->getWidth(), 5);
    // 5 x 3 gives 15 pixels, all checked.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(canvas.getBits()[i], 0u) << "a new size clears to transparent black";
}

TEST_F(CanvasTest, ReadsOutsideTheBufferAnswerZeroAndPixelsStayInsideTheClip)
{
    BackgroundDrawingCanvas canvas;
    canvas.setSize(Point(4, 4));
    canvas.fillRect(Rect(0, 0, 4, 4), 0xFF0000FF);
    // Negative coordinates, coordinates one past the width or height, and very large ones all read
    // as 0.
    const Point outside[] = {{-1, 0}, {0, -1}, {4, 0}, {0, 4}, {100000, 100000}};
    for (const Point& p : outside)
        EXPECT_EQ(canvas.getPixel(p), 0u) << p.x << "," << p.y;
    // The origin shifts every coordinate, so (1, 1) reads buffer pixel (3, 3) and (2, 0) reads (4,
    // 2), which is outside the 4-pixel-wide buffer.
    canvas.setOrigin(Point(2, 2));
    EXPECT_EQ(canvas.getOrigin(), Point(2, 2));
    EXPECT_EQ(canvas.getPixel(Point(1, 1)), 0xFF0000FFu);
    EXPECT_EQ(canvas.getPixel(Point(2, 0)), 0u) << "moved by the origin, outside the buffer";
    // The clip is relative to the origin, so only buffer pixel (2, 2) may be written; (1, 1) maps
    // to (3, 3), outside the clip, and (5, 5) maps to (7, 7), outside the buffer.
    EXPECT_TRUE(canvas.setClip(Rect(0, 0, 1, 1)));
    canvas.setPixel(Point(0, 0), 0xFFFF0000);
    canvas.setPixel(Point(1, 1), 0xFFFF0000);
    canvas.setPixel(Point(5, 5), 0xFFFF0000);
    canvas.resetClip();
    canvas.resetOrigin();
    EXPECT_EQ(canvas.getPixel(Point(2, 2)), 0xFFFF0000u);
    EXPECT_EQ(canvas.getPixel(Point(3, 3)), 0xFF0000FFu) << "outside the clip";
    // setClip returns false when the rectangle does not overlap the buffer.
    EXPECT_FALSE(canvas.setClip(Rect(10, 10, 20, 20))) << "a clip outside the buffer is empty";
}

TEST_F(CanvasTest, FillColoursWithAlphaZeroDrawNothing)
{
    // Each row gives a fill colour, a border colour and the expected pixels inside the rectangle
    // at (3, 3) and on its edge at (1, 1); (0, 0) lies outside the rectangle and must stay 0.
    const struct
    {
        u32 fill;
        u32 border;
        u32 inside;
        u32 edge;
    } rows[] = {
        {0x00FFFFFF, 0, 0, 0},
        {0x01000000, 0, 0x01000000, 0x01000000},
        {0xFFC0C0C0, 0x00808080, 0xFFC0C0C0, 0xFFC0C0C0},
        {0, 0xFF808080, 0, 0xFF808080},
        {0xFFC0C0C0, 0xFF808080, 0xFFC0C0C0, 0xFF808080},
    };
    // Each row uses a new canvas, so one row's pixels cannot affect the next.
    for (const auto& row : rows)
    {
        BackgroundDrawingCanvas canvas;
        canvas.setSize(Point(8, 8));
        const Region update = regionOf({Rect(0, 0, 8, 8)});
        // The context is made from the canvas, the region to paint and the widget's clip
        // rectangle.
        PaintContext context(canvas, update, Rect(0, 0, 8, 8));
        EXPECT_FALSE(context.drawRect(Rect(1, 1, 7, 7), row.fill, row.border));
        EXPECT_EQ(canvas.getPixel(Point(3, 3)), row.inside) << std::hex << row.fill;
        EXPECT_EQ(canvas.getPixel(Point(1, 1)), row.edge) << std::hex << row.fill;
        EXPECT_EQ(canvas.getPixel(Point(0, 0)), 0u);
    }
}

TEST_F(CanvasTest, AnOutlineIsClippedToEachRectangleOfTheUpdateRegion)
{
    BackgroundDrawingCanvas canvas;
    canvas.setSize(Point(20, 20));
    // Two strips, x 0..6 and x 14..20; the outline's left edge at x = 2 and right edge at x = 17
    // fall inside them, while its top and bottom at x = 10 fall in the gap.
    const Region update = regionOf({Rect(0, 0, 6, 20), Rect(14, 0, 20, 20)});
    PaintContext context(canvas, update, Rect(0, 0, 20, 20));
    context.drawRect(Rect(2, 2, 18, 18), 0, 0xFF808080);
    EXPECT_EQ(canvas.getPixel(Point(2, 10)), 0xFF808080u) << "left edge inside the first part";
    EXPECT_EQ(canvas.getPixel(Point(17, 10)), 0xFF808080u) << "right edge inside the second";
    EXPECT_EQ(canvas.getPixel(Point(4, 2)), 0xFF808080u);
    EXPECT_EQ(canvas.getPixel(Point(10, 2)), 0u) << "the top edge between the parts";
    EXPECT_EQ(canvas.getPixel(Point(10, 17)), 0u);
    EXPECT_EQ(canvas.getPixel(Point(5, 5)), 0u) << "an outline is not a fill";
    // The clip set for each part of the region is reset after drawing, so the canvas can be used
    // again unclipped.
    EXPECT_FALSE(canvas.getPicture()->isClipActive()) << "the clip is reset after drawing";
}

TEST_F(CanvasTest, TheContextStaysInsideTheWidgetClipAndMovesWithTheOrigin)
{
    BackgroundDrawingCanvas canvas;
    canvas.setSize(Point(20, 20));
    const Region update = regionOf({Rect(0, 0, 20, 20)});
    // A widget at (5, 5) of 10 x 10, cut to (5, 5, 12, 12) by its parent.
    PaintContext context(canvas, update, Rect(5, 5, 12, 12));
    // With the origin at the widget's corner, widget-local coordinates are used from here on.
    canvas.setOrigin(Point(5, 5));
    // The clip (5, 5, 12, 12) moved by the origin (5, 5) gives the local part (0, 0, 7, 7).
    const std::vector<Rect> parts = context.clipTo(Rect(0, 0, 10, 10));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0], Rect(0, 0, 7, 7));
    // The 10 x 10 fill lands only on buffer pixels 5..11, as (12, 12) and (4, 5) show.
    context.drawRect(Rect(0, 0, 10, 10), 0xFF00FF00, 0);
    canvas.resetOrigin();
    EXPECT_EQ(canvas.getPixel(Point(5, 5)), 0xFF00FF00u);
    EXPECT_EQ(canvas.getPixel(Point(11, 11)), 0xFF00FF00u);
    EXPECT_EQ(canvas.getPixel(Point(12, 12)), 0u);
    EXPECT_EQ(canvas.getPixel(Point(4, 5)), 0u);
}

TEST_F(CanvasTest, APictureWithFixedBordersStretchesAndOneWithoutKeepsItsSize)
{
    // A 4 x 4 blue picture is drawn into the 10 x 10 rectangle at (2, 2): without fixed borders it
    // keeps its size and covers 2..5, so (11, 11) stays empty; with 1-pixel fixed borders it
    // stretches over 2..11.
    for (const bool fixed : {false, true})
    {
        SCOPED_TRACE(fixed);
        Picture picture;
        ASSERT_TRUE(picture.resize(4, 4, true));
        picture.fill(0xFF0000FF);
        if (fixed)
        {
            picture.setFixedHorizontal(true);
            picture.setFixedVertical(true);
            picture.setFixedLeft(1);
            picture.setFixedRight(1);
            picture.setFixedTop(1);
            picture.setFixedBottom(1);
        }
        BackgroundDrawingCanvas canvas;
        canvas.setSize(Point(16, 16));
        const Region update = regionOf({Rect(0, 0, 16, 16)});
        PaintContext context(canvas, update, Rect(0, 0, 16, 16));
        context.drawPicture(Rect(2, 2, 12, 12), picture, 0);
        EXPECT_EQ(canvas.getPixel(Point(2, 2)), 0xFF0000FFu);
        EXPECT_EQ(canvas.getPixel(Point(5, 5)), 0xFF0000FFu);
        EXPECT_EQ(canvas.getPixel(Point(11, 11)), fixed ? 0xFF0000FFu : 0u);
        EXPECT_EQ(canvas.getPixel(Point(12, 12)), 0u);
    }
}

TEST_F(CanvasTest, ADyedPictureTakesTheColourThroughItsAlpha)
{
    Picture mask;
    ASSERT_TRUE(mask.resize(2, 1, true));
    // The first mask pixel is opaque and the second has alpha 0; setHasAlpha makes the alpha
    // channel count.
    mask.getPixels()[0] = 0xFF000000;
    mask.getPixels()[1] = 0x00000000;
    mask.setHasAlpha(true);
    BackgroundDrawingCanvas canvas;
    canvas.setSize(Point(4, 4));
    canvas.fillRect(Rect(0, 0, 4, 4), 0xFF000000);
    const Region update = regionOf({Rect(0, 0, 4, 4)});
    PaintContext context(canvas, update, Rect(0, 0, 4, 4));
    // The 2 x 1 rectangle at (1, 1) maps mask pixel 0 to (1, 1) and mask pixel 1 to (2, 1).
    context.drawDyedPicture(Rect(1, 1, 3, 2), 0xFFFF0000, mask, 0);
    const u32 dyed = canvas.getPixel(Point(1, 1));
    // Where the mask is opaque the red dye shows almost fully: red at 0xF0 or more, green and blue
    // 0.
    EXPECT_GE((dyed >> 16) & 0xFF, 0xF0u) << std::hex << dyed;
    EXPECT_EQ(dyed & 0xFFFF, 0u) << std::hex << dyed;
    // Where the mask's alpha is 0, the black background stays.
    EXPECT_EQ(canvas.getPixel(Point(2, 1)), 0xFF000000u);
}

class CanvasTextTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        ASSERT_TRUE(m_manager.init());
        // Reads the font from the system's DejaVu path; if the file is missing, the bytes are
        // empty and the ASSERT stops the test.
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(m_bytes.empty());
        // The storage reads m_bytes in place, so the bytes must outlive the storage, the stream
        // and the font; members are destroyed in reverse order, so the font goes first and the
        // bytes after it.
        ASSERT_TRUE(m_storage.attachReadOnly(m_bytes.data(), static_cast<u32>(m_bytes.size())));
        m_stream.setStorage(&m_storage);
        Font::tFontInfo info;
        info.name = u"DejaVuSans.ttf";
        info.pixelSize = 16;
        info.manager = &m_manager;
        ASSERT_TRUE(m_font.loadFromStream(m_stream, info));
    }
    void TearDown() override
    {
        // The font is unloaded before the region pool is shut down.
        m_font.unload();
        CanvasTest::TearDown();
    }

    // The bounding box of the pixels that are not the background.
    static Rect ink(const BackgroundDrawingCanvas& canvas, u32 background)
    {
        const Picture& p = *canvas.getPicture();
        // The box starts inverted, so each ink pixel shrinks left and top and grows right and
        // bottom; with no ink it stays inverted.
        Rect box(p.getWidth(), p.getHeight(), 0, 0);
        for (int y = 0; y < p.getHeight(); ++y)
        {
            for (int x = 0; x < p.getWidth(); ++x)
            {
                if (p.getPixel(x, y) == background)
                    continue;
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
        return box;
    }
    // Counts the pixels in column x that differ from the background.
    static int inkInColumn(const BackgroundDrawingCanvas& canvas, int x, u32 background)
    {
        int n = 0;
        for (int y = 0; y < canvas.getPicture()->getHeight(); ++y)
            n += canvas.getPicture()->getPixel(x, y) != background;
        return n;
    }

    QX::UIA::FontManager m_manager;
    std::vector<unsigned char> m_bytes;
    QX::GP::MemoryStorage m_storage;
    QX::GP::Stream m_stream;
    Font m_font;
};

TEST_F(CanvasTextTest, VerticalTextReadsFromBottomToTopWithTurnedAlignment)
{
    constexpr u32 kBackground = 0xFFFFFFFF;
    const Rect rect(10, 10, 80, 110); // 70 wide, 100 high
    const u32 alignments[] = {Font::eDraw_Bottom, Font::eDraw_Top, Font::eDraw_Left,
                              Font::eDraw_Right};
    std::map<u32, Rect> boxes;
    for (const u32 alignment : alignments)
    {
        SCOPED_TRACE(alignment);
        BackgroundDrawingCanvas canvas;
        canvas.setSize(Point(90, 130));
        canvas.fillRect(Rect(0, 0, 90, 130), kBackground);
        // One upper-case T is drawn vertically with each alignment in turn, on a fresh white
        // canvas.
        canvas.drawText(u"T", rect, m_font, 0xFF000000, alignment, true);
        const Rect box = ink(canvas, kBackground);
        ASSERT_FALSE(box.isEmpty());
        // All ink stays inside the target rectangle.
        EXPECT_TRUE(rect.contains(box));
        boxes[alignment] = box;
        // The bar of the T lies towards the left: turned counter-clockwise, it reads upwards.
        EXPECT_GT(inkInColumn(canvas, box.left + 1, kBackground),
                  inkInColumn(canvas, box.right - 1, kBackground));
    }
    // Bottom and top move the text along the reading direction, left and right across it.
    EXPECT_EQ(boxes[Font::eDraw_Bottom].bottom, rect.bottom);
    // Top-aligned text ends above where bottom-aligned text begins, and it starts at the
    // rectangle's top.
    EXPECT_LE(boxes[Font::eDraw_Top].bottom, boxes[Font::eDraw_Bottom].top);
    EXPECT_EQ(boxes[Font::eDraw_Top].top, rect.top);
    // Left-aligned text ends before right-aligned text begins; each lies nearer its own side of
    // the rectangle.
    EXPECT_LE(boxes[Font::eDraw_Left].right, boxes[Font::eDraw_Right].left);
    EXPECT_LT(boxes[Font::eDraw_Left].left - rect.left, rect.right - boxes[Font::eDraw_Left].right);
    EXPECT_LT(rect.right - boxes[Font::eDraw_Right].right,
              boxes[Font::eDraw_Right].left - rect.left);
}

TEST_F(CanvasTextTest, VerticalTextNearTheCanvasEdgeReadsAndWritesOnlyInside)
{
    BackgroundDrawingCanvas canvas;
    canvas.setSize(Point(20, 20));
    canvas.fillRect(Rect(0, 0, 20, 20), 0xFFFFFFFF);
    // A rectangle reaching far outside the buffer on every side.
    canvas.drawText(u"Vertical text", Rect(-30, -40, 50, 60), m_font, 0xFF000000, 0, true);
    const Rect box = ink(canvas, 0xFFFFFFFF);
    // Any ink lies inside the 20 x 20 buffer, and drawing does not change the canvas size.
    EXPECT_TRUE(Rect(0, 0, 20, 20).contains(box) || box.isEmpty());
    EXPECT_EQ(canvas.getPicture()->getWidth(), 20);
}

TEST_F(CanvasTextTest, TextWithATransparentColourIsNotDrawn)
{
    BackgroundDrawingCanvas canvas;
    canvas.setSize(Point(60, 30));
    const Region update = regionOf({Rect(0, 0, 60, 30)});
    PaintContext context(canvas, update, Rect(0, 0, 60, 30));
    // The canvas was never filled, so it is all 0; text with alpha 0 leaves it that way, while the
    // opaque drawing that follows leaves ink.
    context.drawText(u"Text", Rect(0, 0, 60, 30), m_font, 0x00000000, Font::eDraw_Left, false);
    EXPECT_TRUE(ink(canvas, 0).isEmpty());
    context.drawText(u"Text", Rect(0, 0, 60, 30), m_font, 0xFF000000, Font::eDraw_Left, false);
    EXPECT_FALSE(ink(canvas, 0).isEmpty());
}
} // namespace
