/*
 * Holds one path split into drive, directory, name, extension and a "<"-marked subpath, together
 * with its kind, a file type and an owned nested path. Every setter rebuilds a text from the
 * stored parts plus the new piece and sends it through parse, which hands the text to
 * DETAIL::parsePath and takes the resulting parts wholesale. The file type survives a reparse only
 * while the path stays a file; setPath and setPathChecked drop it first, and updateFileType looks
 * it up again from the extension. The nested path is a separate copy owned by this object, and
 * every parse drops it.
 */
#include "qx/gp/FilePath.h"

#include "qx/gp/detail/PathParsing.h"

namespace QX::GP
{
FilePath::FilePath() = default;

FilePath::FilePath(const String& path)
{
    setPath(path);
}

FilePath::FilePath(const FilePath& other)
{
    *this = other;
}

// Copies field by field and gives the copy its own nested path, so two objects never share one;
// the copy constructor relies on this.
FilePath& FilePath::operator=(const FilePath& other)
{
    if (this == &other)
        return *this;
    m_strFullPath = other.m_strFullPath;
    m_strDrive = other.m_strDrive;
    m_strDirectory = other.m_strDirectory;
    m_strFileName = other.m_strFileName;
    m_strExtension = other.m_strExtension;
    m_strSubpath = other.m_strSubpath;
    m_pFileType = other.m_pFileType;
    m_nKind = other.m_nKind;
    m_pNestedPath =
        other.m_pNestedPath ? std::make_unique<FilePath>(*other.m_pNestedPath) : nullptr;
    m_bIncomplete = other.m_bIncomplete;
    return *this;
}

FilePath::~FilePath() = default;

void FilePath::clear()
{
    m_strFullPath.clear();
    m_strDrive.clear();
    m_strDirectory.clear();
    m_strFileName.clear();
    m_strExtension.clear();
    m_strSubpath.clear();
    m_pFileType = nullptr;
    m_nKind = eKind_None;
    m_pNestedPath.reset();
    m_bIncomplete = false;
}

bool FilePath::parse(const String& text, int presetKind, bool strict)
{
    // Any reparse forgets the nested path, even when parsing then fails.
    m_pNestedPath.reset();
    DETAIL::tPathParts parts;
    // The parts are stored whether or not parsing succeeded, so a strict failure still leaves this
    // object holding the rejected text's parts.
    const bool ok = DETAIL::parsePath(text, presetKind, strict, parts);
    m_strFullPath = std::move(parts.fullPath);
    m_strDrive = std::move(parts.drive);
    m_strDirectory = std::move(parts.directory);
    m_strFileName = std::move(parts.fileName);
    m_strExtension = std::move(parts.extension);
    m_strSubpath = std::move(parts.subpath);
    m_nKind = parts.kind;
    m_bIncomplete = parts.incomplete;
    FileType* directoryType = FileTypeRegistry::getDirectoryType();
    FileType* volumeType = FileTypeRegistry::getVolumeType();
    switch (m_nKind)
    {
    case eKind_Directory:
        m_pFileType = directoryType;
        break;
    case eKind_Volume:
        m_pFileType = volumeType;
        break;
    // A file keeps a type set earlier unless that type is the directory or volume entry, so
    // setFileName or setExtension on a file leaves its type alone until updateFileType runs.
    case eKind_File:
        if (m_pFileType && (m_pFileType == directoryType || m_pFileType == volumeType))
            m_pFileType = nullptr;
        break;
    default:
        m_pFileType = nullptr;
        break;
    }
    return ok;
}

bool FilePath::setPath(const String& path)
{
    // A new path: the type of the old one no longer applies.
    m_pFileType = nullptr;
    return parse(path, eKind_None, false);
}

bool FilePath::setPathChecked(const String& path)
{
    m_pFileType = nullptr;
    return parse(path, eKind_None, true);
}

bool FilePath::setFileName(const String& name, bool nameHasExtension)
{
    // For "C:\a\old.txt", setFileName(u"new", false) parses "C:\a\new.txt" as a file; with
    // nameHasExtension true the old ".txt" is not appended.
    String text = m_strDrive + m_strDirectory + name;
    if (!nameHasExtension)
        text += m_strExtension;
    return parse(text, eKind_File, false);
}

bool FilePath::setDirectory(const String& directory, bool directoryHasDrive)
{
    // Forward slashes become backslashes and a trailing backslash is added, so u"docs/old" with
    // drive "C:" and name "b.txt" gives "C:docs\old\b.txt".
    String normalised = directory;
    for (char16_t& c : normalised)
    {
        if (c == u'/')
            c = u'\\';
    }
    if (!normalised.empty() && normalised.back() != u'\\')
        normalised += u'\\';
    String text = directoryHasDrive ? normalised : m_strDrive + normalised;
    text += m_strFileName + m_strExtension;
    // A path that was empty or only a drive is reparsed as a directory; files and directories keep
    // their kind.
    int kind = m_nKind;
    if (kind == eKind_None || kind == eKind_Volume)
        kind = eKind_Directory;
    return parse(text, kind, false);
}

bool FilePath::setExtension(const String& extension, bool extensionHasDot)
{
    String text = m_strDrive + m_strDirectory + m_strFileName;
    // Without extensionHasDot the dot is supplied: u"txt" on "C:\a\b.doc" gives "C:\a\b.txt",
    // while an empty extension just removes the old one.
    if (!extensionHasDot && !extension.empty())
        text += u'.';
    text += extension;
    return parse(text, m_nKind, false);
}

bool FilePath::setDrive(const String& drive)
{
    const String text = drive + m_strDirectory + m_strFileName + m_strExtension;
    // An empty path given only a drive is preset to the volume kind.
    return parse(text, m_nKind == eKind_None ? eKind_Volume : m_nKind, false);
}

String FilePath::getFileName(bool withExtension) const
{
    return withExtension ? String(m_strFileName + m_strExtension) : m_strFileName;
}

String FilePath::getDirectory(bool withDrive) const
{
    return withDrive ? String(m_strDrive + m_strDirectory) : m_strDirectory;
}

void FilePath::setNestedPath(const FilePath& shortcut)
{
    m_pNestedPath = std::make_unique<FilePath>(shortcut);
}

bool FilePath::updateFileType()
{
    // Only files get a type from the extension; the stored extension keeps its dot, which is
    // stripped before the lookup.
    if (m_nKind != eKind_File)
        return false;
    String extension = m_strExtension;
    if (!extension.empty() && extension[0] == u'.')
        extension.erase(0, 1);
    FileType* found = FileTypeRegistry::findByExtension(extension);
    // No match, an ambiguous match (null) and the unknown type all leave the current type in
    // place; the result is true only when the type actually changed.
    if (!found || found == FileTypeRegistry::getUnknownType() || found == m_pFileType)
        return false;
    m_pFileType = found;
    return true;
}
} // namespace QX::GP
