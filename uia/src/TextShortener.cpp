/*
 * Shortens a string to fit a pixel width in a given font, using the strategy stored as the
 * shortener's type. The strategies cut the end or the start, drop middle folders of a path, keep
 * both ends, abbreviate letters or words, or apply stored replacements. fitText copies the text
 * and returns it unchanged when there is no font, no or an unknown type, or when it already fits.
 * Otherwise it builds a Shortening for this one call. Every width test inside goes through the
 * font's measures.
 */
#include "qx/uia/TextShortener.h"

#include "KnownFolderNames.h"
#include "qx/uia/Font.h"

#include "win/CharCase.h"

#include <algorithm>
#include <vector>

namespace QX::UIA
{
using QX::GP::String;

namespace
{
constexpr char16_t kBlank = u' ';
constexpr char16_t kBackslash = u'\\';
// Path components are put back while the text is more than this far below the width.
constexpr int kPathSlack = 10;

bool isAsciiLetterOrDigit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool hasDigit(const String& word)
{
    return std::any_of(word.begin(), word.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

void removeIf(String& text, bool (*predicate)(char16_t))
{
    text.erase(std::remove_if(text.begin(), text.end(), predicate), text.end());
}

// Of each run of equal consecutive characters one stays.
void collapseRuns(String& text)
{
    text.erase(std::unique(text.begin(), text.end()), text.end());
}

// Every occurrence of what that does not start at the first character goes.
void removeAfterFirst(String& text, std::u16string_view what)
{
    // Searching from index 1 keeps an occurrence at the very start. After an erase, the search
    // resumes where the removed text was, so matches that close up are caught. Example: "beieie"
    // with "ie" becomes "beie" and then "be".
    std::size_t position = text.find(what, 1);
    while (position != String::npos)
    {
        text.erase(position, what.size());
        position = text.find(what, std::max<std::size_t>(position, 1));
    }
}

// One run of fitText: the measures bound to the font and the strategies on them.
class Shortening
{
public:
    // When even the separator is wider than maxWidth, it is left out everywhere: m_bSeparatorFits
    // is false, each strategy cuts without it, and its width counts as 0.
    Shortening(const Font& font, int maxWidth, const String& separator,
               const std::map<String, String>& replacements)
        : m_font(font), m_nMaxWidth(maxWidth), m_separator(separator), m_replacements(replacements)
    {
        const int separatorWidth = width(separator);
        m_bSeparatorFits = maxWidth >= separatorWidth;
        m_nSeparatorWidth = m_bSeparatorFits ? separatorWidth : 0;
    }

    int width(const String& text) const { return m_font.getTextWidth(text.c_str(), -1); }
    int fit(const String& text, int width) const
    {
        return m_font.getCharCountForWidth(text.c_str(), width, true);
    }
    bool fits(const String& text) const { return width(text) <= m_nMaxWidth; }

    String cutEnd(const String& text) const
    {
        // Starts from the character count the font fits into the width minus the separator, then
        // corrects by measuring. It steps back while text plus separator is too wide; otherwise it
        // steps forward while one more character still fits. n can reach 0, leaving only the
        // separator.
        int n = fit(text, m_nMaxWidth - m_nSeparatorWidth);
        if (!m_bSeparatorFits)
            return text.substr(0, static_cast<std::size_t>(n));
        bool decreased = false;
        while (n >= 1 && !fits(text.substr(0, static_cast<std::size_t>(n)) + m_separator))
        {
            --n;
            decreased = true;
        }
        if (!decreased)
        {
            while (static_cast<std::size_t>(n) < text.size() &&
                   fits(text.substr(0, static_cast<std::size_t>(n) + 1) + m_separator))
                ++n;
        }
        return text.substr(0, static_cast<std::size_t>(n)) + m_separator;
    }

    String cutStart(const String& text) const
    {
        // excess is the width to drop from the front, and fit turns it into a first character
        // count. Example: text 300 px, separator 20 px and maximum 200 px give 80 px. i then moves
        // right until separator plus tail fits.
        const int excess = width(text) - m_nSeparatorWidth - m_nMaxWidth;
        std::size_t i = static_cast<std::size_t>(fit(text, std::max(excess, 0)));
        if (!m_bSeparatorFits)
            return text.substr(std::min(i, text.size()));
        while (i < text.size() && !fits(m_separator + text.substr(i)))
            ++i;
        return m_separator + text.substr(std::min(i, text.size()));
    }

    String keepBothEnds(const String& text) const
    {
        if (!m_bSeparatorFits)
            return cutEnd(text);
        // The head takes half of the width left after the separator. The tail start is first
        // guessed from the text width, less half of the maximum plus the separator, then moved
        // right until head, separator and tail fit together.
        const String head =
            text.substr(0, static_cast<std::size_t>(
                               fit(text, std::max((m_nMaxWidth - m_nSeparatorWidth) / 2, 0))));
        std::size_t i = static_cast<std::size_t>(
            fit(text, std::max(width(text) - (m_nMaxWidth + m_nSeparatorWidth) / 2, 0)));
        while (i < text.size() && !fits(head + m_separator + text.substr(i)))
            ++i;
        return head + m_separator + text.substr(std::min(i, text.size()));
    }

    String keepBothEndsShrinking(const String& text) const
    {
        // Splits the text near the middle into head and rest, then lets removeOne take one
        // character at a time until head, separator and rest fit. Blanks at the joint are trimmed
        // only on the result that fits.
        const int maxWidth = std::max(m_nMaxWidth, 0);
        const int half = maxWidth / 2;
        const std::size_t length = text.size();
        const std::size_t leading =
            static_cast<std::size_t>(fit(text, std::max(width(text) - half, 1)));
        const std::size_t tail =
            std::min(length, std::max<std::size_t>(length > leading ? length - leading : 0, 4));
        // rest keeps at least 4 characters, or the whole text when it is shorter, and the head may
        // not eat into them.
        const std::size_t headLength =
            std::min(length - tail, static_cast<std::size_t>(fit(text, std::max(half, 1))));
        String head = text.substr(0, headLength);
        String rest = text.substr(headLength);
        String separator = m_separator;
        for (;;)
        {
            if (width(head + separator + rest) <= maxWidth)
            {
                head.trimRight(kBlank);
                while (!rest.empty() && rest.front() == kBlank)
                    rest.erase(0, 1);
                return head + separator + rest;
            }
            if (!removeOne(head, separator, rest))
                // Nothing is left to remove: the shortest text this strategy reaches.
                return head + separator + rest;
        }
    }

    // Keeps the first folder through its backslash and the last component, joined by the
    // separator. While the result stays more than kPathSlack pixels short, it widens alternately
    // from the end side and the start side, stopping at the first candidate that no longer fits.
    // Example with separator "...": "C:\a\b\c\file.txt" gives "C:\...\file.txt", then
    // "C:\...\c\file.txt", then "C:\a\...\c\file.txt".
    String path(const String& original, bool knownFolders, bool dropTrailingSlash) const
    {
        String text = original;
        if (knownFolders)
            nameKnownFolder(text);
        if (dropTrailingSlash && !text.empty() && text.back() == kBackslash)
            text.pop_back();
        if (fits(text))
            return text;
        if (!m_bSeparatorFits)
            return cutStart(text);
        std::size_t first = text.find(kBackslash);
        std::size_t last = text.rfind(kBackslash);
        // A trailing backslash is not taken as the cut point; the one before it is used, so
        // "C:\a\b\" keeps "\b\" as its end.
        if (last != String::npos && last + 1 == text.size())
            last = last > 0 ? text.rfind(kBackslash, last - 1) : String::npos;
        // With fewer than two usable backslashes there is no middle to drop, so the path is cut
        // from the start.
        if (first == String::npos || last == String::npos || last <= first)
            return cutStart(text);
        const auto candidateOf = [&](std::size_t from, std::size_t to)
        { return text.substr(0, from + 1) + m_separator + text.substr(to); };
        String kept = candidateOf(first, last);
        if (!fits(kept))
            return cutStart(text);
        bool endSide = true;
        while (width(kept) < m_nMaxWidth - kPathSlack)
        {
            if (endSide)
            {
                const std::size_t previous = text.rfind(kBackslash, last - 1);
                if (previous == String::npos || previous <= first)
                    break;
                last = previous;
            }
            else
            {
                const std::size_t next = text.find(kBackslash, first + 1);
                if (next == String::npos || next >= last)
                    break;
                first = next;
            }
            endSide = !endSide;
            const String candidate = candidateOf(first, last);
            if (!fits(candidate))
                break;
            kept = candidate;
        }
        return kept;
    }

    // Steps from mild to harsh and returns as soon as the text fits. It drops blanks, keeps only
    // ASCII letters and digits, collapses repeated characters, and removes later occurrences of
    // ei, ie, ou and ue. It then removes the lower-case vowels in the order e, a, i, o, u, never
    // at the first character. If the text is still too wide, it is cut at the end without a
    // separator.
    String abbreviate(const String& original) const
    {
        if (m_nMaxWidth < 1)
            return String();
        String text = original;
        removeIf(text, [](char16_t c) { return c == kBlank; });
        if (fits(text))
            return text;
        removeIf(text, [](char16_t c) { return !isAsciiLetterOrDigit(c); });
        if (fits(text))
            return text;
        collapseRuns(text);
        if (fits(text))
            return text;
        for (std::u16string_view pair : {u"ei", u"ie", u"ou", u"ue"})
        {
            removeAfterFirst(text, pair);
            if (fits(text))
                return text;
        }
        for (char16_t vowel : std::u16string_view(u"eaiou"))
        {
            removeAfterFirst(text, std::u16string_view(&vowel, 1));
            if (fits(text))
                return text;
        }
        return text.substr(0, static_cast<std::size_t>(fit(text, m_nMaxWidth)));
    }

    // Splits on blanks, dropping the empty pieces that repeated blanks leave. It upper-cases each
    // word's first character, strips non-alphanumerics, and joins the words without spaces. Until
    // the result fits, it then collapses runs and removes later lower-case vowels. Example: "Main
    // Menu Settings" gives "MainMenuSettings", then "MnMnStngs".
    String abbreviateWords(const String& text) const
    {
        const int maxWidth = std::max(m_nMaxWidth, 0);
        std::vector<String> words;
        std::size_t start = 0;
        while (start < text.size())
        {
            std::size_t end = text.find(kBlank, start);
            if (end == String::npos)
                end = text.size();
            if (end > start)
                words.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        const auto joined = [&words]
        {
            String all;
            for (const String& word : words)
                all += word;
            return all;
        };
        const auto fitsWidth = [&](const String& candidate)
        { return width(candidate) <= maxWidth; };
        for (String& word : words)
        {
            CharUpperBuffW(reinterpret_cast<LPWSTR>(word.data()), 1);
            removeIf(word, [](char16_t c) { return !isAsciiLetterOrDigit(c); });
        }
        if (String all = joined(); fitsWidth(all))
            return all;
        for (String& word : words)
            collapseRuns(word);
        if (String all = joined(); fitsWidth(all))
            return all;
        for (String& word : words)
            for (char16_t vowel : std::u16string_view(u"eaiou"))
                removeAfterFirst(word, std::u16string_view(&vowel, 1));
        if (String all = joined(); fitsWidth(all))
            return all;
        // Words without digits are cut to 5, 4, 3 and then 2 characters, and words with digits
        // keep their length. The size_t loop ends after n is 2, because the decrement makes n 1.
        for (std::size_t n = 5; n >= 2; --n)
        {
            for (String& word : words)
                if (!hasDigit(word) && word.size() > n)
                    word.resize(n);
            if (String all = joined(); fitsWidth(all))
                return all;
        }
        const String all = joined();
        return all.substr(0, static_cast<std::size_t>(fit(all, maxWidth)));
    }

    // Applies the replacements in the map's key order, one occurrence at a time, and measures
    // after each. The search resumes after the inserted value, so a value that contains its own
    // key is not replaced again. If no replacement makes the text fit, the replaced text goes on
    // to abbreviateWords.
    String replace(const String& original) const
    {
        String text = original;
        for (const auto& [key, value] : m_replacements)
        {
            std::size_t position = text.find(key);
            while (position != String::npos)
            {
                text.std::u16string::replace(position, key.size(), value);
                if (fits(text))
                    return text;
                position = text.find(key, position + value.size());
            }
        }
        return abbreviateWords(text);
    }

private:
    // One character less for type 11; false when there is none to take.
    static bool removeOne(String& head, String& separator, String& rest)
    {
        // With 8 or more characters, the longer side loses one: rest from its front, or head from
        // its end, with head on ties. With 4 to 7, the separator is shortened first, down to 2
        // characters. At 3 it goes down to 1, then rest shrinks. Below 3 the separator may vanish
        // entirely, then rest.
        const std::size_t count = head.size() + rest.size();
        if (count >= 8)
        {
            if (head.size() < rest.size())
                rest.erase(0, 1);
            else
                head.pop_back();
            return true;
        }
        if (count >= 4)
        {
            if (separator.size() > 2)
                separator.pop_back();
            else if (!head.empty())
                head.pop_back();
            else
                rest.erase(0, 1);
            return true;
        }
        if (count == 3)
        {
            if (separator.size() > 1)
                separator.pop_back();
            else if (!rest.empty())
                rest.erase(0, 1);
            else
                return false;
            return true;
        }
        if (!separator.empty())
            separator.pop_back();
        else if (!rest.empty())
            rest.erase(0, 1);
        else
            return false;
        return true;
    }

    // These are references, so a Shortening must not outlive the font, separator and map it was
    // given.
    const Font& m_font;
    int m_nMaxWidth;
    const String& m_separator;
    const std::map<String, String>& m_replacements;
    bool m_bSeparatorFits = true;
    int m_nSeparatorWidth = 0;
};
} // namespace

TextShortener::TextShortener()
{
    reset();
}

void TextShortener::reset()
{
    m_nType = eType_None;
    m_strSeparator.clear();
    m_replacements.clear();
}

bool TextShortener::addReplacement(const String& key, const String& value)
{
    // An empty key is refused; a key already present gets the new value.
    if (key.empty())
        return false;
    m_replacements[key] = value;
    return true;
}

String& TextShortener::fitText(String& out, QX::GP::WideTextRef text, const Font* font,
                               int maxWidth) const
{
    out = String(text.view());
    // Without a font nothing can be measured, so the text comes back as given. The same holds for
    // no type and for a value past the last type.
    if (!font || m_nType == eType_None || m_nType > eType_KeepBothEndsShrinking)
        return out;
    const Shortening run(*font, maxWidth, m_strSeparator, m_replacements);
    if (run.fits(out))
        return out;
    switch (m_nType)
    {
    case eType_CutEnd:
        out = run.cutEnd(out);
        break;
    case eType_CutStart:
        out = run.cutStart(out);
        break;
    // The four path types differ only in two switches: naming known folders and dropping a
    // trailing backslash.
    case eType_Path:
    case eType_PathKnownFolders:
    case eType_PathNoTrailingSlash:
    case eType_PathKnownFoldersNoSlash:
        out = run.path(
            out, m_nType == eType_PathKnownFolders || m_nType == eType_PathKnownFoldersNoSlash,
            m_nType == eType_PathNoTrailingSlash || m_nType == eType_PathKnownFoldersNoSlash);
        break;
    case eType_Abbreviate:
        out = run.abbreviate(out);
        break;
    case eType_AbbreviateWords:
        out = run.abbreviateWords(out);
        break;
    case eType_Replace:
        out = run.replace(out);
        break;
    case eType_KeepBothEnds:
        out = run.keepBothEnds(out);
        break;
    case eType_KeepBothEndsShrinking:
        out = run.keepBothEndsShrinking(out);
        break;
    default:
        break;
    }
    return out;
}
} // namespace QX::UIA
