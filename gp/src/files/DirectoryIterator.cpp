#include "qx/gp/DirectoryIterator.h"

#include "win/ErrorMode.h"
#include "win/Files.h"
#include "win/Handles.h"

namespace QX::GP
{
namespace
{
// Critical-error and open-file boxes stay off while the walk runs.
class ErrorModeScope
{
public:
    explicit ErrorModeScope(DWORD mode) { SetThreadErrorMode(mode, &m_nPrevious); }
    ~ErrorModeScope() { SetThreadErrorMode(m_nPrevious, nullptr); }
    ErrorModeScope(const ErrorModeScope&) = delete;
    ErrorModeScope& operator=(const ErrorModeScope&) = delete;

private:
    DWORD m_nPrevious = 0;
};

String withTrailingSeparator(String directory)
{
    if (!directory.empty() && directory.back() != u'\\')
        directory += u'\\';
    return directory;
}
} // namespace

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

DirectoryIterator::~DirectoryIterator()
{
    while (!m_arrStack.empty())
        popLevel();
}

bool DirectoryIterator::admitsDirectories() const
{
    if (m_pGroupFilter)
        return m_pGroupFilter == FileTypeRegistry::getAllFilesGroup();
    return m_pTypeFilter && (m_pTypeFilter == FileTypeRegistry::getUnknownType() ||
                             m_pTypeFilter == FileTypeRegistry::getDirectoryType());
}

bool DirectoryIterator::admitsFile(const FileType* type) const
{
    if (m_pGroupFilter)
        return m_pGroupFilter->admits(type);
    return m_pTypeFilter && m_pTypeFilter->admits(type);
}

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

bool DirectoryIterator::next(FilePath& out, int* depth)
{
    ErrorModeScope errorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    if (!m_bStarted)
    {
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
        level.hasPending = false;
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
            if (!admitsDirectories())
                continue;
            out.setPath(entered);
            if (depth)
                *depth = static_cast<int>(m_arrStack.size());
            return true;
        }

        FilePath file(directory + name);
        file.updateFileType();
        if (!admitsFile(file.getFileType()))
            continue;
        out = file;
        if (depth)
            *depth = static_cast<int>(m_arrStack.size());
        return true;
    }
    return false;
}
} // namespace QX::GP
