/*
 * Reduces path and resource names to one key text per file, by resolving a path the way the file
 * layer reads it or by folding a resource name's separators and ASCII case.
 */
#include "ResourceNames.h"

#include "qx/gp/FilePath.h"

#include <vector>

namespace QX::QWL
{
namespace
{
bool isSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}
} // namespace

QX::GP::String resolvedText(const QX::GP::String& text)
{
    QX::GP::String out;
    std::size_t at = 0;
    // A drive prefix keeps its letter in capitals, e.g. "c:" becomes "C:".
    if (text.size() >= 2 && text[1] == u':')
    {
        const char16_t letter = text[0];
        out +=
            letter >= u'a' && letter <= u'z' ? static_cast<char16_t>(letter - u'a' + u'A') : letter;
        out += u':';
        at = 2;
    }
    const bool rooted = at < text.size() && isSeparator(text[at]);
    std::vector<QX::GP::String> names;
    // The loop also visits the name after the last separator, which may be empty and is then
    // skipped.
    while (at <= text.size())
    {
        std::size_t end = at;
        while (end < text.size() && !isSeparator(text[end]))
            ++end;
        const QX::GP::String name = text.substr(at, end - at);
        if (name == u"..")
        {
            // "a/../../b" gives "..\b": the first ".." removes "a", the second stays because the
            // path is relative; in a rooted path it would be dropped.
            if (!names.empty() && names.back() != u"..")
                names.pop_back();
            else if (!rooted)
                names.push_back(name);
        }
        else if (!name.empty() && name != u".")
        {
            names.push_back(name);
        }
        at = end + 1;
    }
    if (rooted)
        out += u'\\';
    const std::size_t prefix = out.size();
    for (const QX::GP::String& name : names)
    {
        // Separators go only between names, so a rooted "c:/x" gives "C:\x".
        if (out.size() > prefix)
            out += u'\\';
        out += name;
    }
    return out;
}

QX::GP::String skinFileKey(const QX::GP::String& name)
{
    const QX::GP::FilePath path(name);
    return resolvedText(path.getFullPath()) + path.getSubpath();
}

QX::GP::String resourceKey(QX::GP::String name)
{
    for (char16_t& c : name)
    {
        // Only ASCII letters change case; other characters stay as they are.
        if (c == u'/')
            c = u'\\';
        else if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return name;
}
} // namespace QX::QWL
