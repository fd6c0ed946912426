// Fonts measuring and drawing with DejaVu linked as "TTFd" resources: line metrics, the '?'
// stand-in, shared faces, character counts for a width, placement of lines by pixels, and
// fonts that failed to load or outlived the font system.
#include "qx/uia/Font.h"
#include "qx/uia/AppModule.h"
#include "qx/uia/FontFace.h"
#include "qx/uia/FontManager.h"
#include "qx/uia/Picture.h"
#include "qx/uia/PictureBlending.h"

#include "LinkedFonts.h"
#include "win/Libraries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using QX::GP::Rect;
using QX::GP::u32;
using QX::UIA::Font;
using QX::UIA::Picture;

constexpr int kSansId = 201;
constexpr int kMonoId = 202;

class FontTestModule final : public QX::UIA::AppModule
{
public:
    bool init() override { return true; }
    void exit(int) override {}
};

// The only instance of this module, constructed before any test runs and kept for the whole
// program.
FontTestModule g_module;

class FontTest : public testing::Test
{
protected:
    // Registers the running executable as the module instance, then links both DejaVu files into
    // it under the two ids. ASSERT_TRUE ends the test at once if a font cannot be linked.
    void SetUp() override
    {
        m_program = GetModuleHandleW(nullptr);
        QX::UIA::setModuleInstance(m_program);
        ASSERT_TRUE(QX::UIATest::linkFont(m_program, kSansId, "DejaVuSans.ttf"));
        ASSERT_TRUE(QX::UIATest::linkFont(m_program, kMonoId, "DejaVuSansMono.ttf"));
    }
    // Stops the font system before removing the linked resources from the executable, so each test
    // begins with no loaded faces and freshly linked fonts.
    void TearDown() override
    {
        QX::UIA::stopFontSystem();
        qxwin::removeResources(m_program);
    }

    // Builds a font for a resource id and pixel size. A failed load is only reported through
    // EXPECT_TRUE, so the test goes on, and the unloaded font is still returned.
    static std::unique_ptr<Font> load(int id, int size)
    {
        auto font = std::make_unique<Font>();
        Font::tFontInfo info;
        info.resourceId = id;
        info.pixelSize = size;
        EXPECT_TRUE(font->loadFromResource(info));
        return font;
    }

    // Clears the picture to 0 after resizing, so any non-zero pixel afterwards was drawn by the
    // test.
    static void prepare(Picture& picture, int width, int height)
    {
        ASSERT_TRUE(picture.resize(width, height, true));
        picture.fill(0);
    }

    HMODULE m_program = nullptr;
};

// Compares a with b moved by (shiftX, shiftY): with a shift of (5, 0), a(0, 0) is compared with
// b(5, 0). Where the moved position falls outside b, a must be 0 there. Only a's area is walked,
// so ink that b has outside that moved area is never compared.
bool samePixels(const Picture& a, const Picture& b, int shiftX, int shiftY)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const int bx = x + shiftX, by = y + shiftY;
            const bool inside = bx >= 0 && by >= 0 && bx < b.getWidth() && by < b.getHeight();
            if (a.getPixel(x, y) != (inside ? b.getPixel(bx, by) : 0u))
                return false;
        }
    return true;
}

int inkedPixels(const Picture& picture)
{
    int count = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            count += picture.getPixel(x, y) != 0;
    return count;
}

// At 12 pixels, DejaVu Sans gives a line height of 20, an ascent of 15, and a '?' that is 6 pixels
// wide; later tests reuse these numbers.
TEST_F(FontTest, DejaVuSansTwelvePixelMetrics)
{
    auto font = load(kSansId, 12);
    EXPECT_TRUE(font->isLoaded());
    EXPECT_EQ(font->getLineHeight(), 20);
    EXPECT_EQ(font->getAscent(), 15);
    EXPECT_EQ(font->getTextWidth(u"?", -1), 6);
    // U+E000 is not in the font: it is measured as '?', not as the font's box (7 pixels).
    EXPECT_EQ(font->getTextWidth(u"\uE000", -1), 6);
    EXPECT_EQ(font->getTextWidth(u"a\uE000b", -1), font->getTextWidth(u"a?b", -1));
}

TEST_F(FontTest, WidthsStopAtTheCountALineFeedOrTheEnd)
{
    // Each monospaced character is 10 pixels wide at 17 pixels, so every expected width below is
    // 10 times the number of characters measured.
    auto font = load(kMonoId, 17);
    ASSERT_EQ(font->getAdvance(u'a'), 10);
    // A count of -1 measures up to the end. A count of 2 gives 20. A line feed stops the
    // measurement, so "ab\ncd" gives 20. A count of 10, past the end, stops at the end and gives
    // 30.
    const struct
    {
        const char16_t* text;
        int count;
        int width;
    } cases[] = {{u"abc", -1, 30},    {u"abc", 2, 20}, {u"abc", 0, 0},
                 {u"ab\ncd", -1, 20}, {u"", -1, 0},    {u"abc", 10, 30}};
    for (const auto& c : cases)
        EXPECT_EQ(font->getTextWidth(c.text, c.count), c.width) << c.count;
    // Takes the widest line: the lines hold 2, 4 and 1 characters, so the result is 4 x 10 = 40.
    EXPECT_EQ(font->getMultiLineWidth(u"ab\nabcd\nc"), 40);
    EXPECT_EQ(font->getMultiLineWidth(u""), 0);
}

TEST_F(FontTest, RoundingModesOfAdvances)
{
    // DejaVu Sans Mono's advance is 1233/2048 em: 10.23 pixels at 17 pixels.
    auto font = load(kMonoId, 17);
    const struct
    {
        u32 mode;
        int advance;
    } cases[] = {{0, 10}, {1, 10}, {2, 11}};
    for (const auto& c : cases)
    {
        // The mode is changed on the font that is already loaded, and the next getAdvance reflects
        // it without a reload. Modes 0 and 1 truncate 10.23 to 10, while mode 2 gives 11.
        font->setRoundingMode(c.mode);
        EXPECT_EQ(font->getAdvance(u'x'), c.advance) << c.mode;
    }
}

TEST_F(FontTest, CharacterCountsForAWidth)
{
    auto font = load(kMonoId, 17);
    ASSERT_EQ(font->getTextWidth(u"abc", -1), 30);
    // The third character covers pixels 20 to 30. In whole-only mode it counts only if it fits
    // completely. Otherwise it counts only when more of it lies inside than outside, so a 5/5 tie
    // at width 25 leaves it out and 6/4 at width 26 takes it in. Width 9 fits no whole character,
    // width 6 takes one partial character, and widths of 0 or below give 0.
    const struct
    {
        const char16_t* text;
        int width;
        bool wholeOnly;
        int count;
    } cases[] = {
        {u"abc", 25, true, 2},  {u"abc", 25, false, 2}, // 5 inside, 5 outside
        {u"abc", 26, true, 2},  {u"abc", 26, false, 3}, // 6 inside, 4 outside
        {u"abc", 30, true, 3},  {u"abc", 100, true, 3},    {u"abc", 0, false, 0},
        {u"abc", -5, false, 0}, {u"ab\ncd", 100, true, 2}, {u"abc", 9, true, 0},
        {u"abc", 6, false, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(font->getCharCountForWidth(c.text, c.width, c.wholeOnly), c.count)
            << c.width << (c.wholeOnly ? " whole" : "");
}

// Two fonts with the same id and size share one face, which the manager keeps under that pixel
// size with a reference count of 2. Unloading one font leaves the face in place for the other. A
// destroyed font also gives up its reference, and once both fonts are gone the face is removed.
TEST_F(FontTest, AShareFaceSurvivesOneUnload)
{
    auto first = load(kSansId, 12);
    auto second = load(kSansId, 12);
    QX::UIA::FontManager& manager = QX::UIA::FontManager::getDefault();
    QX::UIA::FontManager::tFontFile* file = manager.getFileByResource(kSansId);
    ASSERT_EQ(file->faces.count(12), 1u);
    EXPECT_EQ(file->faces.at(12)->getReferenceCount(), 2);
    first->unload();
    EXPECT_FALSE(first->isLoaded());
    // An unloaded font reports the same fallback line height of 10 as a font that never loaded.
    EXPECT_EQ(first->getLineHeight(), 10);
    ASSERT_EQ(file->faces.count(12), 1u);
    EXPECT_EQ(second->getLineHeight(), 20);
    EXPECT_EQ(second->getTextWidth(u"?", -1), 6);
    // A font loads only once while it holds a face.
    Font::tFontInfo info;
    info.resourceId = kSansId;
    info.pixelSize = 12;
    // A font that already holds a face refuses a second load. The unloaded font, by contrast, can
    // load again.
    EXPECT_FALSE(second->loadFromResource(info));
    EXPECT_TRUE(first->loadFromResource(info));
    second.reset();
    first.reset();
    // The face for size 12 disappears only after both fonts are destroyed.
    EXPECT_EQ(file->faces.count(12), 0u);
}

TEST_F(FontTest, AFailedLoadMeasuresTenAndDrawsNothing)
{
    // A missing id, an unknown id (999) and a pixel size of 0 are each refused. The font then
    // stays in the failed state: line height 10, width 0, no characters fit any width, and drawing
    // leaves every pixel at 0.
    Font font;
    Font::tFontInfo info;
    info.pixelSize = 12;
    EXPECT_FALSE(font.loadFromResource(info)); // no id
    info.resourceId = 999;
    EXPECT_FALSE(font.loadFromResource(info));
    info.resourceId = kSansId;
    info.pixelSize = 0;
    EXPECT_FALSE(font.loadFromResource(info));
    EXPECT_FALSE(font.isLoaded());
    EXPECT_EQ(font.getLineHeight(), 10);
    EXPECT_EQ(font.getTextWidth(u"abc", -1), 0);
    EXPECT_EQ(font.getCharCountForWidth(u"abc", 100, false), 0);
    Picture picture;
    prepare(picture, 40, 40);
    font.drawText(picture, Rect(0, 0, 40, 40), u"abc", 0xFFFFFFFF, 0, 0);
    EXPECT_EQ(inkedPixels(picture), 0);
}

TEST_F(FontTest, ASizeWhoseEmSquareOutgrowsTheLargestPictureIsRefused)
{
    // Skins ask for any 32-bit size. The largest size whose em square fits in a picture loads;
    // above it the font is refused like one that failed, before any glyph is rendered.
    const int largest = static_cast<int>(std::sqrt(static_cast<double>(Picture::kMaxPixels)));
    // The square root is truncated, so this assertion only holds when kMaxPixels is a perfect
    // square; largest x largest then equals the limit exactly. The product is taken in 64 bits so
    // that it cannot overflow int.
    ASSERT_EQ(QX::GP::s64(largest) * largest, Picture::kMaxPixels);
    const struct
    {
        int size;
        bool loads;
    } rows[] = {
        {largest, true},
        {largest + 1, false},
        {65536, false}, // beyond what FreeType sets
        {std::numeric_limits<int>::max(), false},
    };
    for (const auto& row : rows)
    {
        Font font;
        Font::tFontInfo info;
        info.resourceId = kSansId;
        info.pixelSize = row.size;
        EXPECT_EQ(font.loadFromResource(info), row.loads) << row.size;
        // A loaded font has a line height larger than its pixel size, as 12 gives 20. A refused
        // font shows the fallback height of 10.
        if (row.loads)
            EXPECT_GT(font.getLineHeight(), row.size) << row.size;
        else
            EXPECT_EQ(font.getLineHeight(), 10) << row.size;
    }
}

TEST_F(FontTest, AFontOutlivingTheFontSystemBecomesEmpty)
{
    // Stopping the font system while a font is still loaded turns that font into the failed state:
    // not loaded, line height 10, width 0, and nothing drawn.
    auto font = load(kSansId, 12);
    ASSERT_TRUE(font->isLoaded());
    QX::UIA::stopFontSystem();
    EXPECT_FALSE(font->isLoaded());
    EXPECT_EQ(font->getLineHeight(), 10);
    EXPECT_EQ(font->getTextWidth(u"abc", -1), 0);
    Picture picture;
    prepare(picture, 40, 40);
    font->drawText(picture, Rect(0, 0, 40, 40), u"abc", 0xFFFFFFFF, 0, 0);
    EXPECT_EQ(inkedPixels(picture), 0);
    // It can be loaded again (the manager starts itself) and destroyed without harm.
    Font::tFontInfo info;
    info.resourceId = kSansId;
    info.pixelSize = 12;
    // Loading again after the stop succeeds, and resetting the pointer then destroys the font.
    EXPECT_TRUE(font->loadFromResource(info));
    font.reset();
}

TEST_F(FontTest, AGlyphIsBlendedByItsCoverage)
{
    auto font = load(kSansId, 12);
    QX::UIA::FontFace* face =
        QX::UIA::FontManager::getDefault().getFileByResource(kSansId)->faces.at(12);
    const QX::UIA::FontFace::tGlyph* glyph = face->getGlyph(u'W');
    ASSERT_NE(glyph, nullptr);
    Picture picture;
    prepare(picture, 30, 30);
    picture.fill(0x20102030);
    const u32 colour = 0xC0FF8040;
    font->drawText(picture, Rect(3, 2, 30, 30), u"W", colour, Font::eDraw_Left | Font::eDraw_Top,
                   0);
    // The glyph bitmap starts bitmapLeft to the right of the rectangle's left edge (3). Its top is
    // the baseline, rect top 2 plus ascent 15, minus bitmapTop.
    const int left = 3 + glyph->bitmapLeft, top = 2 + 15 - glyph->bitmapTop;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
        {
            u32 expected = 0x20102030;
            const int gx = x - left, gy = y - top;
            if (gx >= 0 && gy >= 0 && gx < glyph->width && gy < glyph->rows)
            {
                // The glyph's coverage is scaled by the colour's alpha 0xC0: a bitmap value of 255
                // gives 192, and 128 gives 128 x 192 / 255 = 96. A result of 0 leaves the
                // background unchanged.
                const u32 k = glyph->bits[gy * glyph->pitch + gx] * 0xC0u / 255;
                if (k > 0)
                    expected = QX::UIA::PictureBlending::coverage(expected, colour, k);
            }
            ASSERT_EQ(picture.getPixel(x, y), expected) << x << "," << y;
        }
    // Drawing must not leave a clip active on the picture.
    EXPECT_FALSE(picture.isClipActive());
}

TEST_F(FontTest, AlignmentsPlaceTheLineByItsWidth)
{
    auto font = load(kSansId, 12);
    // The rectangle is 60 x 50 pixels and "Hi" fills one 20-pixel line. Each alignment must
    // reproduce the top-left drawing moved by a whole number of pixels.
    const int width = font->getTextWidth(u"Hi", -1);
    const Rect rect(4, 6, 64, 56); // 60 x 50
    Picture topLeft;
    prepare(topLeft, 80, 70);
    font->drawText(topLeft, rect, u"Hi", 0xFFFFFFFF, Font::eDraw_Left | Font::eDraw_Top, 0);
    ASSERT_GT(inkedPixels(topLeft), 0);
    // Right alignment moves the text by 60 - width. With no horizontal flag the line is centred,
    // and (60 - width + 1) / 2 rounds an odd remainder up: a width of 13 gives 48 / 2 = 24. Bottom
    // alignment moves it by 50 - 20 = 30, and vertical centring by 15.
    const struct
    {
        u32 flags;
        int shiftX;
        int shiftY;
    } cases[] = {
        {Font::eDraw_Right | Font::eDraw_Top, 60 - width, 0},
        {Font::eDraw_Top, (60 - width + 1) / 2, 0},
        {Font::eDraw_Left | Font::eDraw_Bottom, 0, 50 - 20},
        {Font::eDraw_Left, 0, (50 - 20) / 2},
        {0, (60 - width + 1) / 2, (50 - 20) / 2},
    };
    for (const auto& c : cases)
    {
        Picture placed;
        prepare(placed, 80, 70);
        font->drawText(placed, rect, u"Hi", 0xFFFFFFFF, c.flags, 0);
        EXPECT_TRUE(samePixels(topLeft, placed, c.shiftX, c.shiftY)) << std::hex << c.flags;
    }
}

TEST_F(FontTest, TwoCentredLinesFormOneCentredBlock)
{
    // Two 20-pixel lines with a spacing of 3 are centred as one block. The expected picture draws
    // 'A' at top 18 and 'B' at 18 + 20 + 3 = 41, both centred horizontally.
    auto font = load(kSansId, 12);
    const int spacing = 3;
    const Rect rect(0, 0, 60, 80);
    Picture block;
    prepare(block, 60, 80);
    font->drawText(block, rect, u"A\nB", 0xFFFFFFFF, 0, spacing);
    // Block: 2 x 20 + 3 = 43 pixels, starting at (80 - 43) / 2 = 18.
    const int firstTop = (80 - 43) / 2;
    Picture expected;
    prepare(expected, 60, 80);
    font->drawText(expected, Rect(0, firstTop, 60, 80), u"A", 0xFFFFFFFF, Font::eDraw_Top, 0);
    font->drawText(expected, Rect(0, firstTop + 20 + spacing, 60, 80), u"B", 0xFFFFFFFF,
                   Font::eDraw_Top, 0);
    EXPECT_TRUE(samePixels(block, expected, 0, 0));
    EXPECT_GT(inkedPixels(block), 0);
}

TEST_F(FontTest, DrawingStaysInsideTheRectangle)
{
    // The text is far larger than the rectangle. Ink may appear only in x 10 to 21 and y 10 to 29,
    // because the right and bottom edges are exclusive.
    auto font = load(kSansId, 12);
    Picture picture;
    prepare(picture, 50, 50);
    const Rect rect(10, 10, 22, 30);
    font->drawText(picture, rect, u"WWWWWW\nWWWW\nWW", 0xFFFFFFFF, 0, 0);
    int inside = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
        {
            if (picture.getPixel(x, y) == 0)
                continue;
            ASSERT_TRUE(x >= 10 && x < 22 && y >= 10 && y < 30) << x << "," << y;
            ++inside;
        }
    EXPECT_GT(inside, 0);
    // A rectangle without area, an empty text: nothing.
    picture.fill(0);
    // Nothing is drawn for a zero-width rectangle, for a text of length 0, or for a rectangle
    // lying wholly outside the picture.
    font->drawText(picture, Rect(5, 5, 5, 40), u"W", 0xFFFFFFFF, 0, 0);
    font->drawText(picture, Rect(0, 0, 50, 50), QX::GP::WideTextRef(u"", 0), 0xFFFFFFFF, 0, 0);
    font->drawText(picture, Rect(-100, -100, -60, -60), u"W", 0xFFFFFFFF, 0, 0);
    EXPECT_EQ(inkedPixels(picture), 0);
}
} // namespace
