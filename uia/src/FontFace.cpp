#include "qx/uia/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>

namespace QX::UIA
{
namespace
{
constexpr QX::GP::u32 kQuestionMark = 63;
} // namespace

FontFace::FontFace(FT_FaceRec_* face, QX::GP::s32 pixelSize, FontManager::tFontFile* owningFile)
    : m_pFace(face), m_nPixelSize(pixelSize), m_pOwningFile(owningFile)
{
}

FontFace::~FontFace()
{
    m_glyphs.clear();
    if (m_pFace)
        FT_Done_Face(m_pFace);
}

std::unique_ptr<FontFace::tGlyph> FontFace::render(QX::GP::u32 character)
{
    // FT_Load_Char does not fail for a character outside the character map: it renders glyph 0
    // (the font's box). Such a character counts as one the font cannot render.
    if (FT_Get_Char_Index(m_pFace, character) == 0)
        return nullptr;
    if (FT_Load_Char(m_pFace, character, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
        return nullptr;
    const FT_GlyphSlot slot = m_pFace->glyph;
    auto glyph = std::make_unique<tGlyph>();
    glyph->advance = static_cast<QX::GP::s32>(slot->advance.x);
    glyph->bitmapTop = slot->bitmap_top;
    glyph->bitmapLeft = slot->bitmap_left;
    glyph->width = static_cast<QX::GP::s32>(slot->bitmap.width);
    glyph->rows = static_cast<QX::GP::s32>(slot->bitmap.rows);
    // FreeType may hand rows bottom-up with a negative pitch: the copy takes rows x |pitch|
    // bytes and stores them top row first, so the glyph's pitch is never negative.
    const int pitch = std::abs(slot->bitmap.pitch);
    glyph->pitch = pitch;
    if (slot->bitmap.buffer && pitch > 0 && glyph->rows > 0)
    {
        glyph->bits.resize(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(glyph->rows));
        for (int row = 0; row < glyph->rows; ++row)
        {
            const int sourceRow = slot->bitmap.pitch < 0 ? glyph->rows - 1 - row : row;
            std::memcpy(glyph->bits.data() + static_cast<std::size_t>(row) * pitch,
                        slot->bitmap.buffer + static_cast<std::size_t>(sourceRow) * pitch, pitch);
        }
    }
    return glyph;
}

const FontFace::tGlyph* FontFace::getGlyph(QX::GP::u32 character)
{
    const auto cached = m_glyphs.find(character);
    if (cached != m_glyphs.end())
        return cached->second.get();
    std::unique_ptr<tGlyph> glyph = render(character);
    if (!glyph)
    {
        if (character != kQuestionMark)
            return getGlyph(kQuestionMark);
        m_glyphs.emplace(character, nullptr);
        return nullptr;
    }
    const tGlyph* result = glyph.get();
    m_glyphs.emplace(character, std::move(glyph));
    return result;
}
} // namespace QX::UIA
