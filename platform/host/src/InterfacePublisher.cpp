/*
 * Keeps one listening socket in the runtime folder for each published interface path. publish
 * binds the socket under a temporary name, listens, and only then renames it to the path's entry
 * name. unpublish and unpublishAll unlink the names before the sockets are dropped.
 * removeLeftovers clears interface and temporary sockets that an earlier run left behind.
 */
#include "InterfacePublisher.h"

#include <devsock/RuntimeFolder.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* kTemporaryPrefix = ".bind-";
constexpr int kBacklog = 16;
} // namespace

void InterfacePublisher::removeLeftovers(const std::string& folder)
{
    DIR* directory = ::opendir(folder.c_str());
    // A missing or unreadable folder leaves nothing to remove.
    if (directory == nullptr)
        return;
    while (const dirent* entry = ::readdir(directory))
    {
        const std::string name = entry->d_name;
        struct stat info
        {
        };
        // Symlinks are not followed. Entries that fail to stat or are not sockets are skipped, so
        // other files in the folder survive.
        if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(info.st_mode))
            continue;
        // Only names that decode as an interface path, or that carry the temporary prefix, are
        // removed.
        const bool interface = devsock::pathOfEntryName(name).has_value();
        const bool temporary = name.rfind(kTemporaryPrefix, 0) == 0;
        if (interface || temporary)
            ::unlinkat(::dirfd(directory), entry->d_name, 0);
    }
    ::closedir(directory);
}

bool InterfacePublisher::publish(const std::u16string& path, std::string& error)
{
    const std::string name = devsock::entryNameOfPath(path);
    if (name.empty())
    {
        error = "the interface path has no name in the folder";
        return false;
    }
    // Publishing an already published name succeeds without making a second socket.
    if (std::any_of(m_listeners.begin(), m_listeners.end(),
                    [&](const tListener& l) { return l.name == name; }))
        return true;

    devsock::UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // The pid and the counter keep temporary names distinct across hosts and calls, for example
    // ".bind-4321-0" for the first call of process 4321.
    const std::string temporary =
        kTemporaryPrefix + std::to_string(::getpid()) + "-" + std::to_string(m_nextTemporary++);
    devsock::tSocketAddress address;
    if (!socket || !devsock::socketAddress(m_folder, temporary, address))
    {
        error = std::strerror(errno);
        return false;
    }
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) !=
            0 ||
        ::listen(socket.get(), kBacklog) != 0)
    {
        error = std::string("cannot listen in ") + m_folder + ": " + std::strerror(errno);
        ::unlink((m_folder + "/" + temporary).c_str());
        return false;
    }
    // rename puts the listening socket under its final name in one step, replacing any entry
    // already there.
    if (::rename((m_folder + "/" + temporary).c_str(), (m_folder + "/" + name).c_str()) != 0)
    {
        error = std::string("cannot name the socket: ") + std::strerror(errno);
        ::unlink((m_folder + "/" + temporary).c_str());
        return false;
    }
    // The listener is kept only after the rename succeeds; on each failure above, the socket is
    // dropped with the local UniqueFd.
    m_listeners.push_back({path, name, std::move(socket)});
    return true;
}

void InterfacePublisher::unpublish(const std::u16string& path)
{
    const auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                                 [&](const tListener& l) { return l.path == path; });
    if (it == m_listeners.end())
        return;
    // The name goes first, so nobody finds an entry that no longer accepts.
    ::unlink((m_folder + "/" + it->name).c_str());
    m_listeners.erase(it);
}

void InterfacePublisher::unpublishAll()
{
    for (const tListener& listener : m_listeners)
        ::unlink((m_folder + "/" + listener.name).c_str());
    // Each name is unlinked before the vector is cleared.
    m_listeners.clear();
}
