/*
 * Draws the text of frames and menus through FreeType and blends it onto 0xAARRGGBB pixels of a
 * tPixels target. Each FrameText loads one face at a fixed pixel size when it is built. draw
 * renders each glyph to 8-bit coverage and blends it pixel by pixel. measure runs the same draw
 * against an empty target, so surrogate pairs, '&' marks and advances count the same way in both.
 * The face's mutex lets only one draw or measure use it at a time.
 */
#include "FrameText.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>

namespace qxui::x11
{
namespace
{
constexpr const char* kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
} // namespace

// The area is first cut to the target's bounds, so rows and columns outside the pixels are never
// written.
void tPixels::fill(const tRect& area, std::uint32_t colour)
{
    const tRect r = area.intersected(tRect{0, 0, width, height});
    for (int y = r.top; y < r.bottom; ++y)
        std::fill(data + std::size_t(y) * stride + r.left, data + std::size_t(y) * stride + r.right,
                  colour);
}

// Each channel is mixed linearly, and the +127 rounds: old 0, new 255, coverage 128 gives (0*127 +
// 255*128 + 127) / 255 = 128. The result is always opaque, and points outside the target or with
// no coverage change nothing.
void tPixels::blend(int x, int y, std::uint32_t colour, unsigned coverage)
{
    if (x < 0 || y < 0 || x >= width || y >= height || coverage == 0)
        return;
    std::uint32_t& p = data[std::size_t(y) * stride + x];
    auto mix = [coverage](std::uint32_t a, std::uint32_t b)
    { return (a * (255 - coverage) + b * coverage + 127) / 255; };
    const std::uint32_t r = mix((p >> 16) & 0xFF, (colour >> 16) & 0xFF);
    const std::uint32_t g = mix((p >> 8) & 0xFF, (colour >> 8) & 0xFF);
    const std::uint32_t b = mix(p & 0xFF, colour & 0xFF);
    p = 0xFF000000u | (r << 16) | (g << 8) | b;
}

// ascent and height are whole pixels; they stay 0 when loading fails.
struct FrameText::tFace
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // FreeType faces are not for several threads at once.
    std::mutex lock;
    int ascent = 0;
    int height = 0;
};

// On any failure face stays null, so draw returns x unchanged and measure returns 0; the library
// may still be open, and the destructor frees whichever of the two was made.
FrameText::FrameText(int pixelSize, bool bold) : m_face(std::make_unique<tFace>())
{
    if (FT_Init_FreeType(&m_face->library) != 0)
        return;
    if (FT_New_Face(m_face->library, bold ? kBoldFont : kRegularFont, 0, &m_face->face) != 0)
    {
        m_face->face = nullptr;
        return;
    }
    FT_Set_Pixel_Sizes(m_face->face, 0, pixelSize);
    // FreeType metrics are 26.6 fixed point; the shift drops the fraction, so 832 becomes 13.
    m_face->ascent = int(m_face->face->size->metrics.ascender >> 6);
    m_face->height = int(m_face->face->size->metrics.height >> 6);
}

FrameText::~FrameText()
{
    if (m_face->face)
        FT_Done_Face(m_face->face);
    if (m_face->library)
        FT_Done_FreeType(m_face->library);
}

int FrameText::ascent() const
{
    return m_face->ascent;
}

int FrameText::height() const
{
    return m_face->height;
}

// With top 0, an area 22 high, a line height of 15 and an ascent of 12, this gives 0 + (22 - 15) /
// 2 + 12 = 15.
int FrameText::centredBaseline(const tRect& area) const
{
    return area.top + (area.height() - height()) / 2 + ascent();
}

// The empty target has no data, so nothing is blended and the returned end x, counted from 0, is
// the width.
int FrameText::measure(std::u16string_view text, bool withMnemonic) const
{
    tPixels none;
    return draw(none, tRect{}, 0, 0, text, 0, withMnemonic);
}

int FrameText::draw(tPixels& target, const tRect& clip, int x, int baseline,
                    std::u16string_view text, std::uint32_t colour, bool withMnemonic) const
{
    if (!m_face->face)
        return x;
    std::lock_guard guard(m_face->lock);
    FT_Face face = m_face->face;
    const tRect limit = clip.intersected(tRect{0, 0, target.width, target.height});
    bool underlineNext = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        // A high surrogate and the unit after it make one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (withMnemonic && c == u'&' && !underlineNext)
        {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                ++i; // "&&" draws one '&'
            else
            {
                underlineNext = true;
                continue;
            }
        }
        // A glyph that fails to load is skipped with no advance, and a pending underline passes on
        // to the next glyph that loads.
        if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
            continue;
        const FT_GlyphSlot glyph = face->glyph;
        // The advance is rounded to the nearest pixel: 450/64 is about 7.03, and (450 + 32) >> 6 =
        // 7.
        const int advance = int((glyph->advance.x + 32) >> 6);
        if (target.data)
        {
            const FT_Bitmap& bitmap = glyph->bitmap;
            const int left = x + glyph->bitmap_left;
            // bitmap_top counts up from the baseline to the bitmap's first row.
            const int top = baseline - glyph->bitmap_top;
            for (unsigned row = 0; row < bitmap.rows; ++row)
            {
                const int py = top + int(row);
                if (py < limit.top || py >= limit.bottom)
                    continue;
                for (unsigned col = 0; col < bitmap.width; ++col)
                {
                    const int px = left + int(col);
                    if (px < limit.left || px >= limit.right)
                        continue;
                    target.blend(px, py, colour, bitmap.buffer[row * bitmap.pitch + col]);
                }
            }
            if (underlineNext)
            {
                // The mnemonic underline is one row two pixels below the baseline, as wide as the
                // glyph's advance.
                const int uy = baseline + 2;
                for (int ux = x; ux < x + advance; ++ux)
                {
                    if (uy >= limit.top && uy < limit.bottom && ux >= limit.left &&
                        ux < limit.right)
                        target.blend(ux, uy, colour, 255);
                }
            }
        }
        underlineNext = false;
        x += advance;
    }
    return x;
}
} // namespace qxui::x11
