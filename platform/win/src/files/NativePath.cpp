/*
 * Translates Win32 paths into absolute file-system paths through the drive table, and gathers the
 * helpers the file calls share: UTF-16/UTF-8 conversion, errno to Win32 error codes, stat-based
 * attributes and file times. toNativePath removes a "\\?\" prefix, refuses network paths, and then
 * handles the drive-letter, rooted or relative form. It seeds a list of names from the drive or
 * the current folder, lets collectNames append the path's names while it resolves "." and ".." in
 * the text, and builds the result with joinNames. Apart from getcwd and the drive lookups, nothing
 * here touches the file system, so symbolic links are not followed while ".." is resolved.
 */
#include "NativePath.h"

#include "win/FileErrors.h"
#include "win/Files.h"
#include "win/TextConversion.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace qxwin::detail
{
namespace
{
// Both slash kinds separate names, so "a\b/c" splits into "a", "b" and "c".
bool isSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// ASCII letters only; no other character can start a drive prefix.
bool isLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Drive letters are looked up in upper case, so "c:" and "C:" find the same drive.
char16_t upper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool isForbidden(char16_t c, bool allowWildcards)
{
    // Control characters 0 to 31 are refused in every name.
    if (c < 32)
        return true;
    switch (c)
    {
    case u'<':
    case u'>':
    case u'"':
    case u'|':
    // A drive prefix is cut off before collectNames runs, so any ":" left over is inside a name.
    case u':':
        return true;
    case u'*':
    case u'?':
        // Wildcards pass only when the caller allows them for this name.
        return !allowWildcards;
    default:
        return false;
    }
}

// Appends the names of rest to names, dropping "." and resolving ".." against what names
// holds (never above the start); refuses forbidden characters when checking.
bool collectNames(std::u16string_view rest, std::vector<std::u16string>& names, DWORD& error,
                  bool allowWildcardsInLastName, bool check = true)
{
    // The loop goes to pos == size so that a name ending the text is visited. In "a*\" the empty
    // name after the separator is the last one, so "a*" is not last and its "*" is refused.
    std::size_t pos = 0;
    while (pos <= rest.size())
    {
        std::size_t end = pos;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        const std::u16string_view name = rest.substr(pos, end - pos);
        // Example: in "dir\*.txt" only "*.txt" reaches the end, so only that name may hold
        // wildcards.
        const bool last = end >= rest.size();
        for (char16_t c : name)
        {
            if (check && isForbidden(c, allowWildcardsInLastName && last))
            {
                error = ERROR_INVALID_NAME;
                return false;
            }
        }
        // ".." removes the previous name, or nothing when the list is empty, so "C:\..\x" stays
        // inside the drive folder as "<folder>/x".
        if (name == u"..")
        {
            if (!names.empty())
                names.pop_back();
        }
        else if (!name.empty() && name != u".")
        {
            names.emplace_back(name);
        }
        // After the final name, pos becomes size + 1, which ends the loop.
        pos = end + 1;
    }
    return true;
}

// Example: base "/mnt/c" with names {"a","b"} gives "/mnt/c/a/b". An empty base with no names
// gives "/", the root folder.
std::string joinNames(std::string base, const std::vector<std::u16string>& names)
{
    for (const auto& name : names)
    {
        base += '/';
        base += toUtf8(name);
    }
    return base.empty() ? std::string("/") : base;
}

// The buffer doubles (256, 512, ...) while getcwd reports ERANGE. Any other error fails.
bool currentFolder(std::string& out)
{
    std::vector<char> buffer(256);
    while (!getcwd(buffer.data(), buffer.size()))
    {
        if (errno != ERANGE)
            return false;
        buffer.resize(buffer.size() * 2);
    }
    out = buffer.data();
    return true;
}

// The letter of the drive holding a native path, 0 when none does.
WCHAR driveLetterOf(std::string_view native)
{
    // toWindowsPath is empty when no drive holds the path; otherwise its first character is the
    // drive letter.
    const std::u16string windows = toWindowsPath(native);
    return windows.empty() ? 0 : windows[0];
}
} // namespace

bool toNativePath(std::u16string_view path, std::string& out, DWORD& error,
                  bool allowWildcardsInLastName)
{
    error = ERROR_SUCCESS;
    if (path.empty())
    {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    // "\\?\" only turns off the platform's own path parsing; the path behind it is the same.
    if (path.size() >= 4 && path.substr(0, 4) == u"\\\\?\\")
        path.remove_prefix(4);
    // After the prefix is removed, two leading separators mean a network path.
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
    {
        error = ERROR_BAD_NETPATH;
        return false;
    }

    std::vector<std::u16string> names;
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == u':')
    {
        tDrive drive;
        if (!findDrive(upper(path[0]), drive))
        {
            error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        std::u16string_view rest = path.substr(2);
        std::string base = drive.folder;
        // "X:" alone or "X:name" is relative to the drive's current folder, not to its root.
        if (rest.empty() || !isSeparator(rest[0]))
        {
            // "X:name": relative to the current folder when that lies on drive X.
            std::string cwd;
            if (currentFolder(cwd) && driveLetterOf(cwd) == upper(path[0]))
            {
                const std::u16string here = toWindowsPath(cwd);
                // substr(2) drops "X:". The names of the current folder are not checked, and with
                // check false this call cannot fail.
                collectNames(std::u16string_view(here).substr(2), names, error, true, false);
            }
        }
        // Example: the current folder is "C:\work" and the path is "C:..\x". The names start as
        // {work}, ".." removes it, and "x" is added, giving "<C folder>/x".
        if (!collectNames(rest, names, error, allowWildcardsInLastName))
            return false;
        out = joinNames(base, names);
        return true;
    }

    if (isSeparator(path[0]))
    {
        // Rooted on the current folder's drive.
        std::string cwd;
        WCHAR letter = 0;
        tDrive drive;
        // The drive comes from the current folder. Any failure in the three steps gives
        // ERROR_PATH_NOT_FOUND.
        if (!currentFolder(cwd) || (letter = driveLetterOf(cwd)) == 0 || !findDrive(letter, drive))
        {
            error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        // The whole path is passed in; its leading separator produces an empty first name, which
        // is skipped.
        if (!collectNames(path, names, error, allowWildcardsInLastName))
            return false;
        out = joinNames(drive.folder, names);
        return true;
    }

    // Relative to the current folder: resolved in the text like the others.
    std::string cwd;
    if (!currentFolder(cwd))
    {
        error = errorFromErrno(errno);
        return false;
    }
    // The current folder is a native absolute path, and the empty base gives a leading "/".
    // Example: the folder is "/home/u" and the path is "..\tmp", which gives "/home/tmp".
    collectNames(fromUtf8(cwd), names, error, true, false);
    if (!collectNames(path, names, error, allowWildcardsInLastName))
        return false;
    out = joinNames(std::string(), names);
    return true;
}

std::string toUtf8(std::u16string_view text)
{
    if (text.empty())
        return {};
    // The first call only measures; the second fills a string of that size. A failed measure gives
    // an empty result.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            needed, nullptr, nullptr);
    return out;
}

std::u16string fromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    // Same two-pass conversion in the other direction.
    const int needed =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(needed > 0 ? needed : 0), u'\0');
    if (needed > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            needed);
    return out;
}

DWORD errorFromErrno(int error)
{
    // Any errno not listed maps to ERROR_GEN_FAILURE.
    switch (error)
    {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    // Writing to a folder and a read-only file system both show as access denied.
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EWOULDBLOCK:
        return ERROR_LOCK_VIOLATION;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool attributesOf(const std::string& native, std::string_view name, DWORD& attributes,
                  struct stat& info, DWORD& error)
{
    // lstat comes first, so a link is seen as a link rather than as its target.
    if (lstat(native.c_str(), &info) != 0)
    {
        error = errorFromErrno(errno);
        return false;
    }
    attributes = 0;
    if (S_ISLNK(info.st_mode))
    {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target;
        // When the target exists, info is replaced by the target's. A dangling link keeps its own
        // info and only the reparse bit.
        if (stat(native.c_str(), &target) == 0)
        {
            info = target;
            if (S_ISDIR(target.st_mode))
                attributes |= FILE_ATTRIBUTE_DIRECTORY;
        }
    }
    else if (S_ISDIR(info.st_mode))
    {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    // Names starting with "." are hidden, except "." (size 1) and "..".
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    // Only the owner's write bit decides read-only.
    if (!(info.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL is used only when no other bit is set.
    if (attributes == 0)
        attributes = FILE_ATTRIBUTE_NORMAL;
    return true;
}

ULONGLONG fileTimeOf(const struct timespec& time)
{
    // Example: tv_sec 0 (1970) gives 11644473600 × 10^7 = 116444736000000000. Times before 1601
    // are clamped to 0.
    constexpr ULONGLONG kSecondsFrom1601To1970 = 11644473600ull;
    const long long seconds = static_cast<long long>(time.tv_sec) + kSecondsFrom1601To1970;
    if (seconds < 0)
        return 0;
    return static_cast<ULONGLONG>(seconds) * 10000000ull +
           static_cast<ULONGLONG>(time.tv_nsec) / 100ull;
}
} // namespace qxwin::detail
