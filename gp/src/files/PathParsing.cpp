/*
 * Splits path text into drive, directory, file name, extension and a subpath marked by "<", and
 * works out whether it names a volume, directory or file. The subpath is cut off first, then the
 * drive, and splitBelowDrive divides the rest at the last separator and the name's last dot. A
 * kind preset by the caller wins over the kind guessed from the parts. Strict mode rejects parts
 * that do not fit the kind but still fills them in.
 */
#include "qx/gp/detail/PathParsing.h"

#include "qx/gp/FilePath.h"

namespace QX::GP::DETAIL
{
namespace
{
bool isLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// The split of the platform's splitpath below the drive: the directory up to and including the
// last separator, then the name, and the extension from the name's last ".".
void splitBelowDrive(const String& rest, tPathParts& out)
{
    std::size_t lastSeparator = String::npos;
    for (std::size_t i = 0; i < rest.size(); ++i)
    {
        if (isSeparator(rest[i]))
            lastSeparator = i;
    }
    // Text without a separator is all name; "a\b.c.txt" gives directory "a\", name "b.c" and
    // extension ".txt".
    const std::size_t nameStart = lastSeparator == String::npos ? 0 : lastSeparator + 1;
    out.directory = rest.substr(0, nameStart);
    const String last = rest.substr(nameStart);
    const std::size_t dot = last.rfind(u'.');
    if (dot == String::npos)
    {
        out.fileName = last;
    }
    else
    {
        out.fileName = last.substr(0, dot);
        out.extension = last.substr(dot);
    }
}
} // namespace

bool parsePath(const String& text, int presetKind, bool strict, tPathParts& out)
{
    out = tPathParts{};
    // Empty text yields default parts and succeeds.
    if (text.empty())
        return true;
    out.kind = presetKind;

    // Exactly a letter and a colon is always a volume, whatever kind was preset.
    if (text.size() == 2 && isLetter(text[0]) && text[1] == u':')
    {
        out.kind = FilePath::eKind_Volume;
        out.drive = text;
        out.fullPath = text;
        return true;
    }

    String body = text;
    const std::size_t lastBackslash = text.rfind(u'\\');
    // The subpath begins at the first "<" after the last backslash: in "C:\a\b.zip<c.txt" it is
    // "<c.txt", and the body, which becomes fullPath, is "C:\a\b.zip".
    const std::size_t subpathStart =
        text.find(u'<', lastBackslash == String::npos ? 0 : lastBackslash + 1);
    if (subpathStart != String::npos)
    {
        out.subpath = text.substr(subpathStart);
        body = text.substr(0, subpathStart);
    }

    // Forward slashes are kept when the caller preset the volume kind.
    if (out.kind != FilePath::eKind_Volume)
    {
        for (char16_t& c : body)
        {
            if (c == u'/')
                c = u'\\';
        }
    }
    out.fullPath = body;

    // For "\\srv\share\dir\f.txt" the drive is "\\srv\share", the directory "\dir\", the name "f"
    // and the extension ".txt".
    if (body.size() >= 2 && isSeparator(body[0]) && isSeparator(body[1]))
    {
        // UNC: two separators, the server, a separator and the share form the drive.
        std::size_t end = 2;
        while (end < body.size() && !isSeparator(body[end]))
            ++end;
        if (end < body.size())
        {
            ++end;
            while (end < body.size() && !isSeparator(body[end]))
                ++end;
        }
        out.drive = body.substr(0, end);
        splitBelowDrive(body.substr(end), out);
    }
    else if (body.size() >= 2 && body[1] == u':')
    {
        out.drive = body.substr(0, 2);
        splitBelowDrive(body.substr(2), out);
    }
    else
    {
        splitBelowDrive(body, out);
    }

    // A name such as ".profile" is a name, not an extension.
    if (out.fileName.empty() && !out.extension.empty())
    {
        // For ".profile" the split put everything from the dot on into the extension; it moves
        // back into the name and the extension stays empty.
        out.fileName = out.extension;
        out.extension.clear();
        const std::size_t dot = out.fileName.rfind(u'.');
        if (dot != String::npos && dot > 0)
        {
            out.extension = out.fileName.substr(dot);
            out.fileName.resize(dot);
        }
    }

    // With no preset kind, a name makes a file, otherwise a directory part makes a directory and a
    // drive alone a volume; text yielding none of these keeps kind None.
    if (out.kind == FilePath::eKind_None)
    {
        if (!out.fileName.empty())
            out.kind = FilePath::eKind_File;
        else if (!out.directory.empty())
            out.kind = FilePath::eKind_Directory;
        else if (!out.drive.empty())
            out.kind = FilePath::eKind_Volume;
    }
    // Only files carry a subpath.
    if (out.kind == FilePath::eKind_Directory || out.kind == FilePath::eKind_Volume)
        out.subpath.clear();
    // A file lacking drive or directory is incomplete: "b.txt" and "\a\b.txt" both are,
    // "C:\a\b.txt" is not.
    if (out.kind == FilePath::eKind_File)
        out.incomplete = out.drive.empty() || out.directory.empty();

    // Anything but a volume needs a directory, a file needs a name, and only a file may have an
    // extension; kind None passes unchecked.
    if (strict && out.kind != FilePath::eKind_None)
    {
        if (out.kind != FilePath::eKind_Volume && out.directory.empty())
            return false;
        if (out.kind == FilePath::eKind_File && out.fileName.empty())
            return false;
        if (out.kind != FilePath::eKind_File && !out.extension.empty())
            return false;
    }
    return true;
}
} // namespace QX::GP::DETAIL
