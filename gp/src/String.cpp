/*
 * Members of a UTF-16 string built on std::u16string, whose members it calls directly, plus
 * conversion from ASCII and UTF-8 through the Windows conversion and case-mapping calls. Positions
 * and counts are ints checked against the length: an out-of-range position usually makes an edit
 * do nothing, and a count that is too large is clipped to the end. Case-insensitive comparisons
 * upper-case one character at a time.
 */
#include "qx/gp/String.h"

#include "win/CharCase.h"
#include "win/TextConversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace QX::GP
{
namespace
{
char16_t upperOf(char16_t c)
{
    CharUpperBuffW(&c, 1);
    return c;
}

// UTF-8 bytes (length -1 = up to the terminator) to UTF-16; false when the conversion fails.
bool decodeUtf8(const char* bytes, int length, std::u16string& out)
{
    // The first call only measures; when length is -1, the count includes the terminator.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, bytes, length, nullptr, 0);
    if (needed <= 0)
        return false;
    std::vector<char16_t> buffer(static_cast<size_t>(needed));
    if (MultiByteToWideChar(CP_UTF8, 0, bytes, length, buffer.data(), needed) != needed)
        return false;
    // Without the terminator (a measured conversion includes it).
    size_t size = buffer.size();
    if (length < 0 && size > 0)
        --size;
    out.assign(buffer.data(), size);
    return true;
}
} // namespace

String::String(const char16_t* text, int length)
{
    if (!text)
        return;
    if (length < 0)
        assign(text);
    else
        assign(text, static_cast<size_t>(length));
}

String String::fromAscii(NarrowTextRef text)
{
    String result;
    const std::string_view bytes = text.view();
    result.reserve(bytes.size());
    for (char c : bytes)
    {
        // Sign extension: bytes above 127 become 0xFF80-0xFFFF.
        result.push_back(static_cast<char16_t>(static_cast<signed char>(c)));
    }
    return result;
}

String String::fromUtf8(const char* text)
{
    String result;
    // Null or empty input gives an empty string without a conversion call, and so does a failed
    // decoding.
    if (text && *text && !decodeUtf8(text, -1, result))
        result.clear();
    return result;
}

String utf8ToString(NarrowTextRef text)
{
    // The referenced bytes, terminated, as fromUtf8 reads them.
    const std::string terminated(text.view());
    // Bytes after an embedded zero are dropped, because fromUtf8 stops at the terminator.
    return String::fromUtf8(terminated.c_str());
}

void String::assignUtf8(const char* bytes, int length)
{
    // Null input, or a failed decoding, leaves the string unchanged; only empty input clears it.
    if (!bytes)
        return;
    if (length == 0 || (length < 0 && *bytes == '\0'))
    {
        clear();
        return;
    }
    std::u16string decoded;
    if (decodeUtf8(bytes, length, decoded))
        assign(std::move(decoded));
}

std::string String::toAscii() const
{
    std::string result;
    result.reserve(size());
    for (char16_t c : *this)
    {
        // Any zero or non-ASCII character makes the whole result empty rather than partial.
        if (c < 1 || c > 127)
            return std::string();
        result.push_back(static_cast<char>(c));
    }
    return result;
}

void String::toLower()
{
    if (!empty())
        CharLowerBuffW(data(), static_cast<DWORD>(size()));
}

void String::toUpper(int start, int count)
{
    const int length = static_cast<int>(size());
    if (start < 0 || start >= length || count <= 0)
        return;
    // Example: with length 10, start 7 and count 5, three characters are upper-cased.
    count = std::min(count, length - start);
    CharUpperBuffW(data() + start, static_cast<DWORD>(count));
}

int String::commonPrefixLength(const String& other, int index, bool caseSensitive) const
{
    const int length = static_cast<int>(size());
    if (index < 0 || index >= length)
        return 0;
    // Example: "abcdef" at index 4 against "efg" gives a limit of 2 and a result of 2.
    const int limit = std::min(length - index, static_cast<int>(other.size()));
    int n = 0;
    for (; n < limit; ++n)
    {
        const char16_t a = (*this)[static_cast<size_t>(index + n)];
        const char16_t b = other[static_cast<size_t>(n)];
        if (caseSensitive ? a != b : upperOf(a) != upperOf(b))
            break;
    }
    return n;
}

int String::findNoCase(const String& what, int start) const
{
    const int length = static_cast<int>(size());
    const int needle = static_cast<int>(what.size());
    // A negative start counts as 0. An empty needle is found at start whenever start is no greater
    // than the length.
    if (start < 0)
        start = 0;
    for (int i = start; i + needle <= length; ++i)
    {
        int k = 0;
        while (k < needle && upperOf((*this)[static_cast<size_t>(i + k)]) ==
                                 upperOf(what[static_cast<size_t>(k)]))
            ++k;
        if (k == needle)
            return i;
    }
    return -1;
}

void String::removeChar(char16_t ch, int start, int count)
{
    const int length = static_cast<int>(size());
    if (start < 0 || start >= length)
        return;
    // A negative or oversized count runs to the end; only characters in [start, end) are removed.
    const int end = (count < 0 || count > length - start) ? length : start + count;
    const auto first = begin() + start;
    const auto last = begin() + end;
    erase(std::remove(first, last, ch), last);
}

void String::removeLeft(int n)
{
    if (n <= 0)
        return;
    if (static_cast<size_t>(n) >= size())
        clear();
    else
        erase(0, static_cast<size_t>(n));
}

void String::removeRight(int n)
{
    if (n <= 0)
        return;
    if (static_cast<size_t>(n) >= size())
        clear();
    else
        resize(size() - static_cast<size_t>(n));
}

void String::trimRight(char16_t ch)
{
    size_t keep = size();
    // At least one character is kept: "aaa" trimmed of 'a' becomes "a". An empty string stays
    // empty.
    while (keep > 1 && (*this)[keep - 1] == ch)
        --keep;
    resize(keep);
}

void String::removeRun(char16_t ch, int index)
{
    // Nothing happens unless the character at index is ch; then it and the run of ch that follows
    // are erased.
    if (index < 0 || static_cast<size_t>(index) >= size() || (*this)[index] != ch)
        return;
    size_t end = static_cast<size_t>(index);
    while (end < size() && (*this)[end] == ch)
        ++end;
    erase(static_cast<size_t>(index), end - static_cast<size_t>(index));
}

void String::replace(int pos, int count, const String& with)
{
    if (pos < 0 || static_cast<size_t>(pos) >= size())
        return;
    const size_t available = size() - static_cast<size_t>(pos);
    // A negative count erases nothing, so the call inserts at pos. Because pos must lie inside the
    // string, this cannot append at the end.
    const size_t erased = count < 0 ? 0 : std::min(static_cast<size_t>(count), available);
    std::u16string::replace(static_cast<size_t>(pos), erased, with);
}

void String::appendChar(char16_t ch)
{
    // A zero character is ignored.
    if (ch != 0)
        push_back(ch);
}

void String::truncate(int n)
{
    // n of 0 or less empties the string; n at or beyond the length leaves it as it is.
    if (n <= 0)
        clear();
    else if (static_cast<size_t>(n) < size())
        resize(static_cast<size_t>(n));
}
} // namespace QX::GP
