/*
 * Walks a directory, and with the recurse flag its subdirectories depth first, returning one entry
 * per call to next. The walk's state is a stack of open find handles, one per directory level. The
 * first entry of each level comes with its find handle and is kept as pending, so next returns it
 * before asking for more. Hidden and dot entries are skipped. Directories are reported only if the
 * filter admits directories, and files are matched against one type or one group. With the right
 * flags, shortcuts are reported as their targets.
 */
#include "qx/gp/DirectoryIterator.h"

#include "win/ComCreation.h"
#include "win/ErrorMode.h"
#include "win/Files.h"
#include "win/Handles.h"
#include "win/ShellLink.h"

namespace QX::GP
{
namespace
{
// Critical-error and open-file boxes stay off while the walk runs.
class ErrorModeScope
{
public:
    // Saves the thread's previous error mode and restores it on destruction, including on early
    // returns.
    explicit ErrorModeScope(DWORD mode) { SetThreadErrorMode(mode, &m_nPrevious); }
    ~ErrorModeScope() { SetThreadErrorMode(m_nPrevious, nullptr); }
    ErrorModeScope(const ErrorModeScope&) = delete;
    ErrorModeScope& operator=(const ErrorModeScope&) = delete;

private:
    DWORD m_nPrevious = 0;
};

// Appends a backslash when missing. An empty string stays empty, and next treats that as having no
// root.
String withTrailingSeparator(String directory)
{
    if (!directory.empty() && directory.back() != u'\\')
        directory += u'\\';
    return directory;
}

char16_t lowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Compares against the four characters ".lnk", ignoring ASCII case, so the stored extension must
// include its dot.
bool isShortcut(const FilePath& file)
{
    const String& extension = file.getExtension();
    if (extension.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        if (lowerAscii(extension[i]) != u".lnk"[i])
            return false;
    }
    return true;
}
} // namespace

// The root is reduced to its directory with a trailing backslash. Each constructor sets only one
// of the two filters.
DirectoryIterator::DirectoryIterator(const FileType* filter, const FilePath& root, int flags)
    : m_pTypeFilter(filter), m_strRoot(withTrailingSeparator(root.getDirectory(true))),
      m_nFlags(flags)
{
}

DirectoryIterator::DirectoryIterator(const FileTypeGroup* filter, const FilePath& root, int flags)
    : m_pGroupFilter(filter), m_strRoot(withTrailingSeparator(root.getDirectory(true))),
      m_nFlags(flags)
{
}

// Closes every find handle still open when a walk is abandoned early.
DirectoryIterator::~DirectoryIterator()
{
    while (!m_arrStack.empty())
        popLevel();
}

// With a group filter, only the all-files group admits directories; with a type filter, only the
// unknown or directory type does; with no filter, nothing is admitted.
bool DirectoryIterator::admitsDirectories() const
{
    if (m_pGroupFilter)
        return m_pGroupFilter == FileTypeRegistry::getAllFilesGroup();
    return m_pTypeFilter && (m_pTypeFilter == FileTypeRegistry::getUnknownType() ||
                             m_pTypeFilter == FileTypeRegistry::getDirectoryType());
}

// With neither filter set, no file is admitted.
bool DirectoryIterator::admitsFile(const FileType* type) const
{
    if (m_pGroupFilter)
        return m_pGroupFilter->admits(type);
    return m_pTypeFilter && m_pTypeFilter->admits(type);
}

// An unreadable directory pushes nothing and returns false, and next ignores that for
// subdirectories.
bool DirectoryIterator::pushLevel(const String& directory)
{
    const String pattern = directory + u"*.*";
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    m_arrStack.push_back(
        tLevel{search, directory, true, String(data.cFileName, -1), data.dwFileAttributes});
    return true;
}

void DirectoryIterator::popLevel()
{
    FindClose(m_arrStack.back().search);
    m_arrStack.pop_back();
}

bool DirectoryIterator::resolveShortcut(const String& shortcut, FilePath& target) const
{
    const bool silently = (m_nFlags & eFlag_ResolveShortcutsSilently) != 0;
    // The shell may ask the user about a moved target unless told to stay silent.
    ErrorModeScope errorMode(silently ? SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX : 0);
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))) ||
        !link)
        return false;
    WCHAR path[MAX_PATH] = {};
    bool resolved = false;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file)
    {
        resolved = SUCCEEDED(file->Load(shortcut.c_str(), STGM_READ)) &&
                   SUCCEEDED(link->Resolve(nullptr, silently ? SLR_NO_UI : 0)) &&
                   link->GetPath(path, MAX_PATH, nullptr, 0) == S_OK && path[0] != u'\0';
        file->Release();
    }
    link->Release();
    if (!resolved)
        return false;
    const String text(path);
    const DWORD attributes = GetFileAttributesW(text.c_str());
    // A directory target gets a trailing backslash and no type update; any other target gets its
    // file type computed from the path.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    {
        target.setPath(withTrailingSeparator(text));
    }
    else
    {
        target.setPath(text);
        target.updateFileType();
    }
    return true;
}

// Returns false only when the walk is finished or the root cannot be listed. The depth is the
// stack size at return, so a subdirectory reported while recursing already counts its own new
// level: root entries get depth 1, and such a folder gets depth 2.
bool DirectoryIterator::next(FilePath& out, int* depth)
{
    ErrorModeScope errorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    if (!m_bStarted)
    {
        // Set even when the root fails, so later calls return false without trying again.
        m_bStarted = true;
        if (m_strRoot.empty() || !pushLevel(m_strRoot))
            return false;
    }
    while (!m_arrStack.empty())
    {
        tLevel& level = m_arrStack.back();
        if (!level.hasPending)
        {
            WIN32_FIND_DATAW data;
            if (!FindNextFileW(level.search, &data))
            {
                popLevel();
                continue;
            }
            level.pendingName = String(data.cFileName, -1);
            level.pendingAttributes = data.dwFileAttributes;
        }
        // The pending entry is consumed here, so the next pass asks the find handle for a new one.
        level.hasPending = false;
        // Copies are taken because pushLevel below may grow the stack and leave the level
        // reference dangling.
        const String name = level.pendingName;
        const DWORD attributes = level.pendingAttributes;
        const String directory = level.directory;
        if ((attributes & FILE_ATTRIBUTE_HIDDEN) || name == u"." || name == u"..")
            continue;

        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            const String entered = directory + name + u"\\";
            // A folder behind a link may lead back up the tree: reported, never entered.
            if ((m_nFlags & eFlag_Recurse) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                pushLevel(entered);
            // Recursion happens before this filter, so files inside a folder are still reached
            // when the folder itself is not reported.
            if (!admitsDirectories())
                continue;
            out.setPath(entered);
            if (depth)
                *depth = static_cast<int>(m_arrStack.size());
            return true;
        }

        FilePath file(directory + name);
        FilePath target;
        if ((m_nFlags & eFlag_ResolveShortcuts) && isShortcut(file) &&
            resolveShortcut(file.getFullPath(), target))
        {
            // The target stands in for the shortcut, which it names as its nested path; a
            // folder reached this way is never entered.
            const bool admitted =
                target.isDirectory() ? admitsDirectories() : admitsFile(target.getFileType());
            if (!admitted)
                continue;
            target.setNestedPath(file);
            out = target;
            if (depth)
                *depth = static_cast<int>(m_arrStack.size());
            return true;
        }
        // A shortcut that does not resolve is reported as the file it is.
        file.updateFileType();
        if (!admitsFile(file.getFileType()))
            continue;
        out = file;
        if (depth)
            *depth = static_cast<int>(m_arrStack.size());
        return true;
    }
    // Every level is exhausted.
    return false;
}
} // namespace QX::GP
