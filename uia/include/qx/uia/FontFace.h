// One face of a font file at one pixel size, shared by the fonts that asked for it, with the
// glyphs it has rendered so far.
#pragma once

#include "qx/gp/Types.h"
#include "qx/uia/FontManager.h"

#include <memory>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;

namespace QX::UIA
{
class FontFace
{
public:
    // A rendered character: 8-bit coverage rows, top row first.
    struct tGlyph
    {
        QX::GP::s32 advance = 0; // horizontal, 26.6 fixed point
        QX::GP::s32 bitmapTop = 0;
        QX::GP::s32 bitmapLeft = 0;
        QX::GP::s32 width = 0;
        QX::GP::s32 rows = 0;
        QX::GP::s32 pitch = 0;        // bytes from one row to the next, never negative here
        std::vector<QX::GP::u8> bits; // rows x pitch bytes; empty for a blank glyph
    };

    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace();

    // The cached glyph of the character, rendering it on first use. A character the font cannot
    // render answers the glyph of '?'; null only when '?' cannot be rendered either.
    const tGlyph* getGlyph(QX::GP::u32 character);

    QX::GP::s32 getPixelSize() const { return m_nPixelSize; }
    QX::GP::s32 getLineHeight() const { return m_nLineHeight; }
    QX::GP::s32 getAscent() const { return m_nAscent; }
    int getReferenceCount() const { return m_nReferences; }

private:
    friend class FontManager;
    FontFace(FT_FaceRec_* face, QX::GP::s32 pixelSize, FontManager::tFontFile* owningFile);

    // Renders a character into a new glyph; null when FreeType has no glyph for it.
    std::unique_ptr<tGlyph> render(QX::GP::u32 character);

    FT_FaceRec_* m_pFace;
    QX::GP::s32 m_nPixelSize;
    QX::GP::s32 m_nLineHeight = 0;
    QX::GP::s32 m_nAscent = 0;
    int m_nReferences = 1;
    FontManager::tFontFile* m_pOwningFile;
    // Null entries record a character that could not be rendered ('?' only).
    std::unordered_map<QX::GP::u32, std::unique_ptr<tGlyph>> m_glyphs;
};
} // namespace QX::UIA
