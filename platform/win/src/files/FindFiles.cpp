/*
 * Implements the FindFirstFileW search by collecting every result up front into a FindObject kept
 * in the handle table. A name without wildcards yields at most one entry. A pattern lists the
 * folder with readdir, keeps names that match without regard to case, and sorts them.
 * FindFirstFileW returns the first entry, FindNextFileW hands out the rest in order, and FindClose
 * removes the handle.
 */
#include "../handles/KernelObject.h"
#include "NativePath.h"

#include "win/CharCase.h"
#include "win/FileErrors.h"
#include "win/Files.h"
#include "win/Handles.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <vector>

using namespace qxwin::detail;

namespace
{
class FindObject : public KernelObject
{
public:
    // All matches, fixed when the search starts; next is the index that FindNextFileW returns.
    std::vector<WIN32_FIND_DATAW> entries;
    std::size_t next = 0;
};

// Returns an upper-cased copy, used on both sides of every match and sort comparison.
std::u16string folded(std::u16string_view text)
{
    std::u16string out(text);
    if (!out.empty())
        CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

// Wildcard match of the platform: "*" any run, "?" one character, without regard to case.
bool matches(std::u16string_view pattern, std::u16string_view name)
{
    // A greedy match with one backtrack point: on a mismatch after a *, the star swallows one more
    // name character and matching resumes. Example: A*C on ABBC fails at the first and second B,
    // then C meets C and the pattern ends, so it matches.
    std::size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n]))
        {
            ++p;
            ++n;
        }
        else if (p < pattern.size() && pattern[p] == u'*')
        {
            star = p++;
            mark = n;
        }
        else if (star != std::u16string_view::npos)
        {
            p = star + 1;
            n = ++mark;
        }
        else
        {
            return false;
        }
    }
    // Trailing stars match an empty rest, so A* matches A.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool hasWildcards(std::u16string_view text)
{
    return text.find_first_of(u"*?") != std::u16string_view::npos;
}

bool makeEntry(const std::string& folder, const std::string& name, WIN32_FIND_DATAW& out)
{
    std::memset(&out, 0, sizeof(out));
    const std::u16string wide = fromUtf8(name);
    // Names that do not convert, or would not fit cFileName with its terminator, are skipped. The
    // memset leaves that terminator in place.
    if (wide.empty() || wide.size() >= MAX_PATH)
        return false;
    DWORD attributes = 0, error = 0;
    struct stat info;
    const std::string full = folder == "/" ? "/" + name : folder + "/" + name;
    // . and .. are marked as folders straight from stat rather than through attributesOf.
    if (name == "." || name == "..")
    {
        if (stat(full.c_str(), &info) != 0)
            return false;
        attributes = FILE_ATTRIBUTE_DIRECTORY;
    }
    else if (!attributesOf(full, name, attributes, info, error))
    {
        return false;
    }
    out.dwFileAttributes = attributes;
    const auto put = [](ULONGLONG time, FILETIME& to)
    {
        to.dwLowDateTime = static_cast<DWORD>(time);
        to.dwHighDateTime = static_cast<DWORD>(time >> 32);
    };
    put(fileTimeOf(info.st_ctim), out.ftCreationTime);
    put(fileTimeOf(info.st_atim), out.ftLastAccessTime);
    put(fileTimeOf(info.st_mtim), out.ftLastWriteTime);
    const ULONGLONG size =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : static_cast<ULONGLONG>(info.st_size);
    out.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    out.nFileSizeLow = static_cast<DWORD>(size);
    wide.copy(out.cFileName, wide.size());
    return true;
}
} // namespace

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findFileData)
{
    if (!fileName || !findFileData)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string_view path(fileName);
    const std::size_t separator = path.find_last_of(u"\\/");
    const std::u16string_view pattern =
        separator == std::u16string_view::npos ? path : path.substr(separator + 1);
    // A path ending in a separator has no pattern and finds nothing.
    if (pattern.empty())
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string native;
    DWORD error = 0;
    if (!toNativePath(path, native, error, true))
    {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    const std::size_t slash = native.find_last_of('/');
    // The parent folder of the last component; a name directly under / keeps / as its folder.
    const std::string folder = slash == 0 ? std::string("/") : native.substr(0, slash);

    auto search = std::make_shared<FindObject>();
    if (!hasWildcards(pattern))
    {
        WIN32_FIND_DATAW entry;
        // Without wildcards the name is looked up directly, so a missing name fails with
        // ERROR_FILE_NOT_FOUND and no handle is made.
        if (!makeEntry(folder, native.substr(slash + 1), entry))
        {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        search->entries.push_back(entry);
    }
    else
    {
        DIR* dir = opendir(folder.c_str());
        if (!dir)
        {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // "*.*" matches names without a dot too, as it always has on the platform.
        const std::u16string wanted = folded(pattern == u"*.*" ? u"*" : pattern);
        // At a drive root the . and .. entries are left out.
        const bool root = isDriveRoot(folder == "/" ? std::string() : folder);
        while (const dirent* item = readdir(dir))
        {
            const std::string name = item->d_name;
            if (root && (name == "." || name == ".."))
                continue;
            if (!matches(wanted, folded(fromUtf8(name))))
                continue;
            WIN32_FIND_DATAW entry;
            if (makeEntry(folder, name, entry))
                search->entries.push_back(entry);
        }
        closedir(dir);
        // Sorted without regard to case, with exact code units breaking ties so names that differ
        // only in case keep a fixed order.
        std::sort(search->entries.begin(), search->entries.end(),
                  [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b)
                  {
                      const std::u16string fa = folded(a.cFileName), fb = folded(b.cFileName);
                      if (fa != fb)
                          return fa < fb;
                      return std::u16string_view(a.cFileName) < std::u16string_view(b.cFileName);
                  });
        if (search->entries.empty())
        {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    *findFileData = search->entries[0];
    // The first entry is already copied out, so FindNextFileW starts at index 1.
    search->next = 1;
    HANDLE handle = insertHandle(search);
    if (!handle)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findFileData)
{
    const auto search = referenceHandleAs<FindObject>(findFile);
    if (!search || !findFileData)
    {
        // A bad handle outranks a null output pointer in the reported error.
        SetLastError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (search->next >= search->entries.size())
    {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *findFileData = search->entries[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE findFile)
{
    // The type check stops FindClose from removing a handle that is not a search.
    if (!referenceHandleAs<FindObject>(findFile) || !removeHandle(findFile))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
