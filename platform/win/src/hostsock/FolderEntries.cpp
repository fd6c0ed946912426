/*
 * Lists the device-interface sockets of a runtime folder. It returns nothing unless folderServed
 * reports a serving host. Otherwise it keeps the entries that are sockets and whose names map to
 * an interface path and class, sorted by name.
 */
#include "FolderEntries.h"

#include <devsock/RuntimeFolder.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace qxwin::detail
{
std::vector<tFolderEntry> folderEntries(const std::string& folder)
{
    std::vector<tFolderEntry> entries;
    if (!devsock::folderServed(folder))
        return entries;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return entries;
    while (const dirent* entry = ::readdir(directory))
    {
        const std::string name = entry->d_name;
        bool socket = entry->d_type == DT_SOCK;
        // Some file systems report DT_UNKNOWN. fstatat then checks the entry without following
        // links, so a link to a socket does not count.
        if (entry->d_type == DT_UNKNOWN)
        {
            struct stat info
            {
            };
            socket =
                ::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISSOCK(info.st_mode);
        }
        if (!socket)
            continue;
        const std::optional<std::u16string> path = devsock::pathOfEntryName(name);
        if (!path)
            continue;
        const auto interfaceClass = devsock::interfaceClassOfPath(*path);
        if (!interfaceClass)
            continue;
        entries.push_back({name, *path, *interfaceClass});
    }
    ::closedir(directory);
    // Sorting by name matches the equality of tFolderEntry, which compares names only.
    std::sort(entries.begin(), entries.end(),
              [](const tFolderEntry& a, const tFolderEntry& b) { return a.name < b.name; });
    return entries;
}
} // namespace qxwin::detail
