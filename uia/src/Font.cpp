/*
 * Measures and draws UTF-16 text with a glyph face held from a FontManager. A font stores the
 * face, its manager and the manager's generation; face() checks that generation on every use, so
 * every measuring and drawing method treats a font whose manager has since shut down as empty.
 * Advances come in 64ths of a pixel and are rounded by the font's rounding mode. drawText splits
 * text at line feeds and blends each glyph's coverage into the picture inside the given rectangle.
 */
#include "qx/uia/Font.h"

#include "qx/gp/Stream.h"
#include "qx/uia/FontFace.h"
#include "qx/uia/Picture.h"
#include "qx/uia/PictureBlending.h"

#include <algorithm>
#include <cmath>

namespace QX::UIA
{
using QX::GP::Rect;
using QX::GP::u32;

namespace
{
constexpr int kLineHeightWithoutFace = 10;
constexpr char16_t kLineFeed = 10;
} // namespace

Font::Font() = default;

Font::~Font()
{
    unload();
}

FontFace* Font::face() const
{
    // A face belongs to the manager generation that made it: after a shutdown the face is
    // gone and the font counts as empty instead of reaching freed memory.
    if (!m_pFace || !m_pManager || m_pManager->getGeneration() != m_nManagerGeneration)
        return nullptr;
    return m_pFace;
}

bool Font::isLoaded() const
{
    return face() != nullptr;
}

bool Font::loadFace(FontManager& manager, FontManager::tFontFile* file, const tFontInfo& info)
{
    // The face is asked for at the requested pixel size; the font changes only when one is
    // returned.
    FontFace* loaded = manager.getFace(file, info.pixelSize);
    if (!loaded)
        return false;
    m_pManager = &manager;
    m_pFace = loaded;
    m_nManagerGeneration = manager.getGeneration();
    return true;
}

bool Font::loadFromStream(QX::GP::Stream& stream, const tFontInfo& info)
{
    // A font holding a live face refuses to load; unload then only clears pointers left from an
    // older generation.
    if (face())
        return false;
    unload();
    FontManager& manager = info.manager ? *info.manager : FontManager::getDefault();
    FontManager::tFontFile* file = manager.getFileByName(info.name, stream);
    return file && loadFace(manager, file, info);
}

bool Font::loadFromResource(const tFontInfo& info)
{
    // A resource id of 0 is refused.
    if (face() || info.resourceId == 0)
        return false;
    unload();
    FontManager& manager = info.manager ? *info.manager : FontManager::getDefault();
    FontManager::tFontFile* file = manager.getFileByResource(info.resourceId);
    return file && loadFace(manager, file, info);
}

void Font::unload()
{
    // Only a face of the current generation is handed back to its manager.
    if (FontFace* held = face())
        m_pManager->releaseFace(held);
    m_pFace = nullptr;
    m_pManager = nullptr;
}

int Font::getLineHeight() const
{
    const FontFace* held = face();
    return held ? held->getLineHeight() : kLineHeightWithoutFace;
}

int Font::getAscent() const
{
    const FontFace* held = face();
    return held ? held->getAscent() : 0;
}

int Font::roundAdvance(QX::GP::s32 advance) const
{
    // Nearest, or down or up by shifting half a pixel first: advance 400 is 6.25 pixels, giving 6,
    // 6 and 7. Under the default rounding mode exact halves go to the even neighbour, so 6.0 stays
    // 6 in every mode.
    double pixels = advance / 64.0;
    if (m_nRoundingMode == eRounding_Down)
        pixels -= 0.5;
    else if (m_nRoundingMode == eRounding_Up)
        pixels += 0.5;
    return static_cast<int>(std::nearbyint(pixels));
}

int Font::getAdvance(u32 character) const
{
    FontFace* held = face();
    if (!held)
        return 0;
    const FontFace::tGlyph* glyph = held->getGlyph(character);
    return glyph ? roundAdvance(glyph->advance) : 0;
}

int Font::getTextWidth(const char16_t* text, int count) const
{
    if (count == 0 || !text || !face())
        return 0;
    int width = 0;
    // A negative count measures up to the terminator; either way measuring stops at the first line
    // feed.
    for (int i = 0; (count < 0 || i < count) && text[i] != 0 && text[i] != kLineFeed; ++i)
        width += getAdvance(text[i]);
    return width;
}

int Font::getCharCountForWidth(const char16_t* text, int width, bool wholeOnly) const
{
    if (width <= 0 || !text || !face())
        return 0;
    int start = 0, count = 0;
    // Advances of 6 and width 15: the third character ends at 18; wholeOnly gives 2, otherwise 15
    // - 12 is not more than 18 - 15, still 2, while width 16 gives 3 since 4 > 2.
    for (; text[count] != 0 && text[count] != kLineFeed; ++count)
    {
        const int end = start + getAdvance(text[count]);
        if (end > width)
        {
            if (wholeOnly)
                return count;
            return (width - start) > (end - width) ? count + 1 : count;
        }
        start = end;
    }
    return count;
}

int Font::getMultiLineWidth(const QX::GP::String& text) const
{
    int widest = 0;
    std::size_t lineStart = 0;
    // Testing with <= gives text ending in a line feed a final empty line, and empty text one line
    // of width 0.
    while (lineStart <= text.size())
    {
        const std::size_t lineEnd = std::min(text.find(kLineFeed, lineStart), text.size());
        widest = std::max(
            widest, getTextWidth(text.c_str() + lineStart, static_cast<int>(lineEnd - lineStart)));
        lineStart = lineEnd + 1;
    }
    return widest;
}

void Font::drawGlyph(Picture& picture, u32 character, int penX, int baseline, u32 colour) const
{
    // Needs a live face; drawText checks for one before calling.
    const FontFace::tGlyph* glyph = face()->getGlyph(character);
    const Rect& clip = picture.getClip();
    if (!glyph || glyph->bits.empty() || clip.isEmpty())
        return;
    // Coverage is scaled by the colour's alpha: coverage 255 with alpha 128 gives k = 128, and a k
    // of 0 leaves the pixel as it is.
    const u32 alpha = colour >> 24;
    const int left = penX + glyph->bitmapLeft, top = baseline - glyph->bitmapTop;
    // Rows and columns are cut to the clip rectangle, so no pixel outside it is written.
    const int fromRow = std::max(0, clip.top - top);
    const int toRow = std::min(glyph->rows, clip.bottom - top);
    const int fromColumn = std::max(0, clip.left - left);
    const int toColumn = std::min(glyph->width, clip.right - left);
    for (int row = fromRow; row < toRow; ++row)
    {
        const QX::GP::u8* coverage =
            glyph->bits.data() + static_cast<std::size_t>(row) * glyph->pitch;
        u32* pixels =
            picture.getPixels() +
            static_cast<std::ptrdiff_t>(top + row + picture.getOriginY()) * picture.getWidth() +
            left + picture.getOriginX();
        for (int column = fromColumn; column < toColumn; ++column)
        {
            const u32 k = coverage[column] * alpha / 255;
            if (k > 0)
                pixels[column] = PictureBlending::coverage(pixels[column], colour, k);
        }
    }
}

void Font::drawText(Picture& picture, const Rect& rect, QX::GP::WideTextRef text, u32 colour,
                    u32 flags, int lineSpacing) const
{
    const FontFace* held = face();
    if (!held || !text.m_pText || text.m_nLength <= 0 || rect.getWidth() < 1 ||
        rect.getHeight() < 1 || !picture.getPixels())
        return;
    Picture::ClipScope scope(picture, rect);
    const std::u16string_view characters = text.view();
    const int lineHeight = held->getLineHeight();
    const int lineFeeds =
        static_cast<int>(std::count(characters.begin(), characters.end(), kLineFeed));
    // Three lines (two line feeds) of height 12 with spacing 2 make 2*2 + 3*12 = 40; centred in a
    // rect 100 high, the first baseline is the ascent plus top + 30.
    const int blockHeight = lineSpacing * lineFeeds + (lineFeeds + 1) * lineHeight;
    int baseline = held->getAscent();
    if (flags & eDraw_Bottom)
        baseline += rect.bottom - blockHeight;
    else if (flags & eDraw_Top)
        baseline += rect.top;
    else
        baseline += rect.top + (rect.getHeight() - blockHeight) / 2;

    std::size_t lineStart = 0;
    while (lineStart < characters.size() && baseline <= rect.bottom)
    {
        const std::size_t lineEnd =
            std::min(characters.find(kLineFeed, lineStart), characters.size());
        // Lines wholly above the rect are skipped but still move the baseline; the loop ends once
        // a baseline passes the bottom.
        if (baseline + lineHeight >= rect.top)
        {
            int x = rect.left;
            // The line is measured only until it reaches the rect width; a line that fits is moved
            // right or centred, width 37 in 100 centring at (63 + 1) / 2 = 32.
            if (!(flags & eDraw_Left))
            {
                int width = 0;
                for (std::size_t i = lineStart; i < lineEnd && width < rect.getWidth(); ++i)
                    width += getAdvance(characters[i]);
                if (width < rect.getWidth())
                    x += (flags & eDraw_Right) ? rect.getWidth() - width
                                               : (rect.getWidth() - width + 1) / 2;
            }
            // Glyphs are drawn until the pen reaches the right edge; the clip trims the last one.
            for (std::size_t i = lineStart; i < lineEnd && x < rect.right; ++i)
            {
                drawGlyph(picture, characters[i], x, baseline, colour);
                x += getAdvance(characters[i]);
            }
        }
        if (lineEnd >= characters.size())
            break;
        baseline += lineHeight + lineSpacing;
        lineStart = lineEnd + 1;
    }
}
} // namespace QX::UIA
