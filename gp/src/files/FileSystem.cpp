/*
 * Answers questions about paths on disk through the Win32 file calls: whether a file or directory
 * exists, a file's size, the parent of a directory text and the current directory. Texts
 * containing "*" or "?" are refused, and drive-letter paths are checked against VolumeInfo's list
 * before the disk is touched. A path with a subpath is resolved further inside its container
 * through existsInContainer or FileContainerStorage.
 */
#include "qx/gp/FileSystem.h"

#include "qx/gp/FileContainer.h"
#include "qx/gp/VolumeInfo.h"

#include "win/Files.h"
#include "win/Handles.h"

#include <vector>

namespace QX::GP
{
namespace
{
bool isDriveLetterPath(const FilePath& path)
{
    const String& drive = path.getDrive();
    return drive.size() == 2 && drive[1] == u':';
}

// Paths on a drive that is not listed (a drive without a medium, say) are never touched.
bool onKnownVolume(const FilePath& path)
{
    // UNC and relative paths skip the list check; while VolumeInfo is not created, hasDriveLetter
    // gives false, so every drive-letter path counts as unknown.
    return !isDriveLetterPath(path) || VolumeInfo::hasDriveLetter(path.getDrive()[0]);
}

bool hasWildcards(const String& text)
{
    return text.find_first_of(u"*?") != String::npos;
}
} // namespace

bool fileExists(const FilePath& path)
{
    const String& full = path.getFullPath();
    // Wildcards are refused because FindFirstFileW would treat them as a pattern and report any
    // match.
    if (full.empty() || hasWildcards(full) || !onKnownVolume(path))
        return false;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(full.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    // The full path ends at the container, so the container is found on disk first and the subpath
    // is then looked up inside it.
    if (path.isFile() && !path.getSubpath().empty())
        return existsInContainer(full, path.getSubpath());
    return true;
}

bool directoryExists(const FilePath& path)
{
    String directory = path.getDirectory(true);
    if (directory.empty() || hasWildcards(directory) || !onKnownVolume(path))
        return false;
    // Without its trailing "\", except for the root of a drive.
    if (directory.size() > 1 && directory.back() == u'\\' &&
        !(directory.size() == 3 && directory[1] == u':'))
        directory.pop_back();
    // After the trim, "C:\a\" is tested as "C:\a" while "C:\" stays whole; only the directory
    // attribute counts, so a file of that name gives false.
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

s64 getFileSize(const FilePath& path)
{
    // Every failure below returns 0, the same value as an empty file.
    if (path.isFile() && !path.getSubpath().empty())
    {
        FileContainerStorage container(0);
        if (!container.open(path, 1, 0, INT64_MAX))
            return 0;
        const FileContainerParser::tItemInfo* item = container.getInnermostItem();
        return item ? item->size : 0;
    }
    const String& full = path.getFullPath();
    if (full.empty() || hasWildcards(full))
        return 0;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &data))
        return 0;
    // The two 32-bit halves form the size: high 1 and low 5 give 4294967301.
    return static_cast<s64>((static_cast<u64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

String getParentDirectory(const String& directory)
{
    // "C:\a\b\" loses its trailing backslash and is cut after the last remaining one, giving
    // "C:\a\"; "C:\" has none left after the trim and gives an empty string.
    String parent = directory;
    if (!parent.empty() && parent.back() == u'\\')
        parent.pop_back();
    const std::size_t last = parent.rfind(u'\\');
    if (last == String::npos)
        return String();
    parent.resize(last + 1);
    return parent;
}

bool getCurrentDirectory(FilePath& out)
{
    // Asked for its size first, so no length of path is too long.
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    // The size query counts the terminator; the second call returns the length without it when it
    // fits, or the larger size needed otherwise, and then the loop tries again, for at most three
    // attempts.
    for (int attempt = 0; attempt < 3 && size > 0; ++attempt)
    {
        std::vector<char16_t> buffer(size);
        const DWORD length = GetCurrentDirectoryW(size, buffer.data());
        if (length == 0)
            return false;
        if (length < size)
        {
            // The result always ends in a backslash so setPath parses it as a directory.
            String directory(buffer.data(), static_cast<int>(length));
            if (directory.back() != u'\\')
                directory += u'\\';
            out.setPath(directory);
            return true;
        }
        size = length; // the folder changed meanwhile and grew
    }
    return false;
}
} // namespace QX::GP
