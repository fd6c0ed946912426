// QX::UIA::Font: one TrueType font file at one pixel size, rendered without hinting into 8-bit
// coverage. It measures and draws UTF-16 text whose lines are separated by line feeds. Faces and
// glyphs are shared through a FontManager (the default one unless the request names another).
#pragma once

#include "qx/gp/Rect.h"
#include "qx/gp/String.h"
#include "qx/gp/TextRef.h"
#include "qx/gp/Types.h"
#include "qx/uia/FontManager.h"

namespace QX::GP
{
class Stream;
}

namespace QX::UIA
{
class FontFace;
class Picture;

class Font
{
public:
    // The request: the font file's name, its resource id (0 = none), the pixel size, flags read
    // by the toolkit and the manager (null = the default one).
    struct tFontInfo
    {
        QX::GP::String name;
        QX::GP::s32 resourceId = 0;
        QX::GP::s32 pixelSize = 0;
        QX::GP::u32 flags = 0;
        FontManager* manager = nullptr;
    };

    // How advances are rounded to whole pixels.
    enum eRounding : QX::GP::u32
    {
        eRounding_Down = 0,
        eRounding_Nearest = 1,
        eRounding_Up = 2,
    };

    // drawText flags: vertical placement (top, bottom, else centred) and horizontal placement
    // (left, right, else centred).
    enum eDrawFlags : QX::GP::u32
    {
        eDraw_Right = 0x1,
        eDraw_Bottom = 0x10,
        eDraw_Top = 0x100,
        eDraw_Left = 0x1000,
    };

    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The face of the info's pixel size from the file read out of the stream (cached under the
    // info's name); only once per font.
    bool loadFromStream(QX::GP::Stream& stream, const tFontInfo& info);
    // The face from the application module's "TTFd" resource of the info's id (cached by id);
    // only once per font, and only with an id.
    bool loadFromResource(const tFontInfo& info);
    // Gives the face back.
    void unload();
    // A face is held (and still exists: a font system that stopped leaves its fonts empty).
    bool isLoaded() const;

    void setRoundingMode(QX::GP::u32 mode) { m_nRoundingMode = mode; }
    QX::GP::u32 getRoundingMode() const { return m_nRoundingMode; }

    // The face's line height; 10 without a face.
    int getLineHeight() const;
    // The face's ascent; 0 without a face.
    int getAscent() const;
    // The rounded advance of one character; 0 without a glyph.
    int getAdvance(QX::GP::u32 character) const;
    // Up to count characters (negative: no limit), stopping at NUL or a line feed.
    int getTextWidth(const char16_t* text, int count) const;
    // How many leading characters fit into width; without wholeOnly a character that is more
    // inside than outside counts too.
    int getCharCountForWidth(const char16_t* text, int width, bool wholeOnly) const;
    // The widest of the text's lines; 0 for an empty text.
    int getMultiLineWidth(const QX::GP::String& text) const;
    // Draws the text's lines into the rectangle, placed by the flags, lines lineSpacing apart.
    void drawText(Picture& picture, const QX::GP::Rect& rect, QX::GP::WideTextRef text,
                  QX::GP::u32 colour, QX::GP::u32 flags, int lineSpacing) const;

private:
    // The face, or null when none is held or the manager has shut down since it was loaded.
    FontFace* face() const;
    bool loadFace(FontManager& manager, FontManager::tFontFile* file, const tFontInfo& info);
    int roundAdvance(QX::GP::s32 advance) const;
    void drawGlyph(Picture& picture, QX::GP::u32 character, int penX, int baseline,
                   QX::GP::u32 colour) const;

    FontManager* m_pManager = nullptr;
    FontFace* m_pFace = nullptr;
    QX::GP::u64 m_nManagerGeneration = 0;
    QX::GP::u32 m_nRoundingMode = eRounding_Nearest;
};
} // namespace QX::UIA
