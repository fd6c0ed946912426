/*
 * Resolves shell folder identifiers for SHGetFolderPathW. User folders come from the XDG user-dirs
 * settings, with a folder under the home directory as fallback. The profile is the home directory,
 * and the program folders are fixed under /opt. The native folder is created if asked, then
 * converted to a drive-letter path through the drive table.
 */
#include "NativePath.h"

#include "win/Files.h"
#include "win/ShellFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxwin::detail;

namespace
{
std::string homeFolder()
{
    // HOME is used only when it is absolute. Otherwise the password database entry of the current
    // user is used, and an empty result means no home is known.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* account = getpwuid(getuid()); account && account->pw_dir)
        return account->pw_dir;
    return {};
}

// The value of an XDG user folder from the environment or user-dirs.dirs, with "$HOME"
// expanded; empty when neither names it.
std::string xdgUserFolder(const std::string& key, const std::string& home)
{
    const auto expand = [&home](std::string value) -> std::string
    {
        // Only a leading $HOME is expanded: $HOME/Music with home /home/u gives /home/u/Music. A
        // value that is still not absolute is rejected as empty.
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        return (!value.empty() && value[0] == '/') ? value : std::string();
    };
    if (const char* value = std::getenv(key.c_str()); value && value[0])
        return expand(value);
    std::string config;
    if (const char* xdgConfig = std::getenv("XDG_CONFIG_HOME"); xdgConfig && xdgConfig[0] == '/')
        config = xdgConfig;
    else if (!home.empty())
        config = home + "/.config";
    else
        return {};
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line))
    {
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        // The key must be followed directly by =, so XDG_MUSIC_DIRS=... does not match
        // XDG_MUSIC_DIR. The first matching line wins, and one pair of surrounding quotes is
        // removed.
        if (line.compare(start, key.size(), key) != 0 || line.size() <= start + key.size() ||
            line[start + key.size()] != '=')
            continue;
        std::string value = line.substr(start + key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return expand(value);
    }
    return {};
}

std::string userFolder(const char* key, const char* fallbackName)
{
    const std::string home = homeFolder();
    std::string folder = xdgUserFolder(key, home);
    if (folder.empty() && !home.empty())
        folder = home + "/" + fallbackName;
    return folder;
}

std::string folderOf(int csidl)
{
    switch (csidl)
    {
    case CSIDL_PERSONAL:
        return userFolder("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_MYMUSIC:
        return userFolder("XDG_MUSIC_DIR", "Music");
    case CSIDL_MYPICTURES:
        return userFolder("XDG_PICTURES_DIR", "Pictures");
    case CSIDL_COMMON_DOCUMENTS:
        return userFolder("XDG_PUBLICSHARE_DIR", "Public");
    case CSIDL_PROFILE:
        return homeFolder();
    case CSIDL_PROGRAM_FILES:
        return "/opt";
    case CSIDL_PROGRAM_FILES_COMMON:
        return "/opt/Common Files";
    default:
        return {};
    }
}

// Must list the same identifiers as folderOf; an identifier missing here fails with E_INVALIDARG
// before folderOf is asked.
bool isKnown(int csidl)
{
    switch (csidl)
    {
    case CSIDL_PERSONAL:
    case CSIDL_MYMUSIC:
    case CSIDL_MYPICTURES:
    case CSIDL_COMMON_DOCUMENTS:
    case CSIDL_PROFILE:
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILES_COMMON:
        return true;
    default:
        return false;
    }
}

// Creates each prefix in turn, starting after the leading slash: /opt/Common Files tries /opt,
// then the whole path. Folders that already exist are not errors.
bool createFolders(const std::string& folder)
{
    std::size_t pos = 1;
    while (true)
    {
        pos = folder.find('/', pos);
        const std::string part = folder.substr(0, pos);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            return true;
        ++pos;
    }
}
} // namespace

HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path)
{
    // CSIDL_FLAG_CREATE is stripped before lookup and only decides whether the folder is created.
    const int csidl = folder & ~CSIDL_FLAG_CREATE;
    if (!path || !isKnown(csidl))
        return E_INVALIDARG;
    // Cleared first, so every failure after this leaves an empty string.
    path[0] = u'\0';
    std::string native = folderOf(csidl);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    if (native.empty())
        return E_FAIL;
    if ((folder & CSIDL_FLAG_CREATE) && !createFolders(native))
        return E_FAIL;
    std::u16string windows = toWindowsPath(native);
    if (windows.size() > 3 && windows.back() == u'\\')
        windows.pop_back();
    // Empty when no drive folder holds the native path; the result must fit in MAX_PATH with its
    // terminator.
    if (windows.empty() || windows.size() >= MAX_PATH)
        return E_FAIL;
    windows.copy(path, windows.size());
    path[windows.size()] = u'\0';
    return S_OK;
}
