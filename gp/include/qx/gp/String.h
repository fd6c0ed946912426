// QX::GP::String, the UTF-16 text type of all user-mode code: a standard UTF-16 string with the
// library's own operations. All positions and counts are in UTF-16 code units.
#pragma once

#include "qx/gp/TextRef.h"

#include <functional>
#include <string>

namespace QX::GP
{
class String : public std::u16string
{
public:
    using std::u16string::basic_string;
    using std::u16string::replace;

    String() = default;
    String(const std::u16string& text) : std::u16string(text) {}
    String(std::u16string&& text) noexcept : std::u16string(std::move(text)) {}
    // length -1 = up to the terminator; a null text gives an empty string.
    String(const char16_t* text, int length);

    // Every byte widened with sign extension (meant for ASCII text).
    static String fromAscii(NarrowTextRef text);
    // Terminated UTF-8; a failed conversion gives an empty string.
    static String fromUtf8(const char* text);

    // Replaces the contents with the UTF-8 decoding of length bytes (-1 = up to the
    // terminator); a null text or a failed conversion leaves the string unchanged.
    void assignUtf8(const char* bytes, int length = -1);

    // One byte per character; empty as soon as one character lies outside 1..127.
    std::string toAscii() const;

    void toLower();
    // Upper-cases start..start+count, clamped to the string.
    void toUpper(int start, int count);

    // Number of leading characters of other that equal this string's characters from index;
    // 0 when index is not inside the string.
    int commonPrefixLength(const String& other, int index, bool caseSensitive) const;
    // First occurrence of what at or after start, ignoring case; -1 when none.
    int findNoCase(const String& what, int start) const;

    // Erases every ch inside start..start+count (count -1 or past the end = to the end).
    void removeChar(char16_t ch, int start, int count = -1);
    void removeLeft(int n);
    void removeRight(int n);
    // Erases trailing ch characters, but never the first character.
    void trimRight(char16_t ch);
    // When the character at index is ch, erases the run of ch beginning there.
    void removeRun(char16_t ch, int index);
    // Erases min(count, size - pos) characters at pos and inserts with; nothing when
    // pos >= size.
    void replace(int pos, int count, const String& with);
    // Appends ch unless it is 0.
    void appendChar(char16_t ch);
    // Keeps the first n characters.
    void truncate(int n);

    operator WideTextRef() const { return WideTextRef(c_str(), static_cast<int>(size())); }
};

// fromUtf8 of the referenced text.
String utf8ToString(NarrowTextRef text);
} // namespace QX::GP

template <> struct std::hash<QX::GP::String> : std::hash<std::u16string>
{
};
