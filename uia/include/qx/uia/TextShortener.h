// Makes a text fit a width in pixels when drawn with a font: cutting at the end or the start
// with a separator, keeping both ends, shortening file paths component by component (naming
// well-known folders by a short bracketed name), or abbreviating words.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/TextRef.h"
#include "qx/gp/Types.h"

#include <map>

namespace QX::UIA
{
class Font;

class TextShortener
{
public:
    enum eType : QX::GP::u32
    {
        eType_None = 0,                    // the text as it is (also any type above 11)
        eType_CutEnd = 1,                  // leading characters and the separator
        eType_CutStart = 2,                // the separator and trailing characters
        eType_Path = 3,                    // drive\...\file, components put back while room
        eType_PathKnownFolders = 4,        // type 3 after naming known folders
        eType_PathNoTrailingSlash = 5,     // type 3 without a trailing backslash
        eType_PathKnownFoldersNoSlash = 6, // types 4 and 5
        eType_Abbreviate = 7,              // blanks, punctuation, doubles, pairs, vowels dropped
        eType_AbbreviateWords = 8,         // words capitalised and shortened one by one
        eType_Replace = 9,                 // the replacement map, then type 8
        eType_KeepBothEnds = 10,           // head, separator, tail
        eType_KeepBothEndsShrinking = 11,  // head, separator, tail; the separator shrinks too
    };

    TextShortener();

    // Type 0, no separator, no replacements.
    void reset();

    void setType(QX::GP::u32 type) { m_nType = type; }
    QX::GP::u32 getType() const { return m_nType; }
    void setSeparator(const QX::GP::String& separator) { m_strSeparator = separator; }
    const QX::GP::String& getSeparator() const { return m_strSeparator; }
    // Replaces key by value in type 9. An empty key is refused (false): it would match
    // everywhere and never be used up.
    bool addReplacement(const QX::GP::String& key, const QX::GP::String& value);
    void clearReplacements() { m_replacements.clear(); }

    // The text made to fit maxWidth pixels by the type's strategy (a text that fits stays as it
    // is), measured with the font; written to out, which is returned. Without a font the text
    // stays as it is.
    QX::GP::String& fitText(QX::GP::String& out, QX::GP::WideTextRef text, const Font* font,
                            int maxWidth) const;

private:
    QX::GP::u32 m_nType = eType_None;
    QX::GP::String m_strSeparator;
    std::map<QX::GP::String, QX::GP::String> m_replacements;
};
} // namespace QX::UIA
