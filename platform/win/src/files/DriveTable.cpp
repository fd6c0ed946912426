/*
 * Maps the 26 drive letters to native folders behind one mutex, and translates native paths to
 * drive-letter paths with that table. Folders are stored without trailing slashes, so the
 * filesystem root is the empty string. A fresh or reset table maps only C: to the root, as a fixed
 * drive with a medium. The qxwin functions edit the table, findDrive and isDriveRoot query it, and
 * GetLogicalDriveStringsW and GetDriveTypeW report it.
 */
#include "NativePath.h"

#include "win/FileErrors.h"
#include "win/Volumes.h"

#include <array>
#include <mutex>
#include <optional>

namespace qxwin::detail
{
namespace
{
struct tDriveTable
{
    std::mutex lock;
    // Indexed by letter minus 'A'; an empty slot means the letter is unmapped.
    std::array<std::optional<tDrive>, 26> drives;

    tDriveTable() { reset(); }
    void reset()
    {
        drives.fill(std::nullopt);
        drives['C' - 'A'] = tDrive{std::string(), DRIVE_FIXED, true};
    }
};

tDriveTable& table()
{
    static tDriveTable* instance = new tDriveTable; // lives until the process ends
    return *instance;
}

int indexOf(WCHAR letter)
{
    if (letter >= u'a' && letter <= u'z')
        letter = static_cast<WCHAR>(letter - u'a' + u'A');
    // Lower case is folded first, so 'd' and 'D' both give 3; any other character gives -1.
    return (letter >= u'A' && letter <= u'Z') ? letter - u'A' : -1;
}

// Folders compare name by name: "/a/b" holds "/a/b/c" but not "/a/bc".
bool folderHolds(std::string_view folder, std::string_view native, std::string_view& rest)
{
    // The empty root folder matches every path here, and the whole path is left as rest.
    if (native.substr(0, folder.size()) != folder)
        return false;
    rest = native.substr(folder.size());
    return rest.empty() || rest[0] == '/';
}
} // namespace

bool findDrive(WCHAR letter, tDrive& out)
{
    const int index = indexOf(letter);
    if (index < 0)
        return false;
    tDriveTable& t = table();
    std::lock_guard guard(t.lock);
    if (!t.drives[index])
        return false;
    out = *t.drives[index];
    return true;
}

std::u16string toWindowsPath(std::string_view native)
{
    if (native.empty() || native[0] != '/')
        return {};
    // Trailing slashes are trimmed and / itself becomes empty, so it compares like the stored root
    // folder.
    while (native.size() > 1 && native.back() == '/')
        native.remove_suffix(1);
    if (native == "/")
        native = std::string_view();
    int best = -1;
    std::size_t bestLength = 0;
    std::string_view bestRest;
    {
        tDriveTable& t = table();
        std::lock_guard guard(t.lock);
        // The longest holding folder wins, and ties keep the lowest letter. Example: with C: at
        // the root and D: at /mnt/d, /mnt/d/x/y gives D:\x\y and /mnt/d gives D:\.
        for (int i = 0; i < 26; ++i)
        {
            std::string_view rest;
            if (t.drives[i] && folderHolds(t.drives[i]->folder, native, rest) &&
                (best < 0 || t.drives[i]->folder.size() > bestLength))
            {
                best = i;
                bestLength = t.drives[i]->folder.size();
                bestRest = rest;
            }
        }
    }
    if (best < 0)
        return {};
    std::u16string out;
    out += static_cast<char16_t>(u'A' + best);
    out += u":";
    std::u16string rest = fromUtf8(bestRest);
    for (char16_t& c : rest)
    {
        if (c == u'/')
            c = u'\\';
    }
    out += rest.empty() ? u"\\" : rest;
    return out;
}

bool isDriveRoot(std::string_view native)
{
    while (native.size() > 1 && native.back() == '/')
        native.remove_suffix(1);
    // As in toWindowsPath, / compares as the empty root folder. Only an exact folder match counts,
    // not a path below one.
    if (native == "/")
        native = std::string_view();
    tDriveTable& t = table();
    std::lock_guard guard(t.lock);
    for (const auto& drive : t.drives)
    {
        if (drive && drive->folder == native)
            return true;
    }
    return false;
}
} // namespace qxwin::detail

using namespace qxwin::detail;

namespace qxwin
{
bool setDrive(WCHAR letter, std::string_view folder, UINT driveType, bool hasMedium)
{
    const int index = indexOf(letter);
    // Only absolute folders are accepted. Trailing slashes are stripped, so mapping E: to / maps
    // it to the root like C:. An existing entry for the letter is replaced.
    if (index < 0 || folder.empty() || folder[0] != '/')
        return false;
    while (!folder.empty() && folder.back() == '/')
        folder.remove_suffix(1);
    tDriveTable& t = table();
    std::lock_guard guard(t.lock);
    t.drives[index] = tDrive{std::string(folder), driveType, hasMedium};
    return true;
}

bool setDriveMedium(WCHAR letter, bool hasMedium)
{
    const int index = indexOf(letter);
    if (index < 0)
        return false;
    tDriveTable& t = table();
    std::lock_guard guard(t.lock);
    if (!t.drives[index])
        return false;
    t.drives[index]->hasMedium = hasMedium;
    return true;
}

bool removeDrive(WCHAR letter)
{
    const int index = indexOf(letter);
    if (index < 0)
        return false;
    tDriveTable& t = table();
    std::lock_guard guard(t.lock);
    // Returns whether the letter was mapped before, so removing an unmapped letter gives false.
    const bool had = t.drives[index].has_value();
    t.drives[index].reset();
    return had;
}

void resetDrives()
{
    tDriveTable& t = table();
    std::lock_guard guard(t.lock);
    t.reset();
}

std::string nativePath(std::u16string_view windowsPath)
{
    std::string out;
    DWORD error = 0;
    return toNativePath(windowsPath, out, error) ? out : std::string();
}

std::u16string windowsPath(std::string_view nativePath)
{
    return toWindowsPath(nativePath);
}
} // namespace qxwin

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer)
{
    std::u16string strings;
    {
        tDriveTable& t = table();
        std::lock_guard guard(t.lock);
        for (int i = 0; i < 26; ++i)
        {
            if (!t.drives[i])
                continue;
            strings += static_cast<char16_t>(u'A' + i);
            strings += u":\\";
            strings += u'\0';
        }
    }
    const DWORD length = static_cast<DWORD>(strings.size());
    // The needed size counts the final extra terminator; the success length does not.
    if (!buffer || bufferLength < length + 1)
        return length + 1;
    strings.copy(buffer, strings.size());
    buffer[length] = u'\0';
    return length;
}

UINT GetDriveTypeW(LPCWSTR rootPathName)
{
    WCHAR letter = 0;
    // A null root means the drive of the current working directory.
    if (!rootPathName)
    {
        DWORD error = 0;
        std::string cwd;
        if (!toNativePath(u".", cwd, error))
            return DRIVE_NO_ROOT_DIR;
        const std::u16string here = toWindowsPath(cwd);
        if (here.empty())
            return DRIVE_NO_ROOT_DIR;
        letter = here[0];
    }
    else
    {
        const std::u16string_view root(rootPathName);
        if (root.size() < 2 || root[1] != u':' || indexOf(root[0]) < 0 ||
            (root.size() > 2 && (root.size() != 3 || (root[2] != u'\\' && root[2] != u'/'))))
            return DRIVE_NO_ROOT_DIR;
        letter = root[0];
    }
    tDrive drive;
    if (!findDrive(letter, drive))
        return DRIVE_NO_ROOT_DIR;
    struct stat info;
    // The mapping alone is not enough: its folder must also exist as a directory.
    const std::string folder = drive.folder.empty() ? std::string("/") : drive.folder;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return DRIVE_NO_ROOT_DIR;
    return drive.type;
}
