/*
 * Watches a runtime folder with inotify on a background thread and announces the device interfaces
 * that appear and disappear. The constructor opens the inotify and stop descriptors, adds the
 * watch, takes a first listing, and only then starts the thread. The thread waits in poll, drains
 * the events, rewatches when the folder itself went away, and compares a fresh listing with the
 * last one. The destructor signals the eventfd and joins the thread, which alone touches m_known
 * after construction.
 */
#include "FolderWatcher.h"

#include <devsock/RuntimeFolder.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace qxwin::detail
{
namespace
{
// Sockets come and go by creation, rename and removal; the lock file is closed for writing when
// its host ends, however it ends.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                         IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
} // namespace

FolderWatcher::FolderWatcher(std::string folder) : m_folder(std::move(folder))
{
    m_inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    m_stop.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    watch();
    // Interfaces present at this point are the baseline; update announces only differences from
    // it.
    m_known = folderEntries(m_folder);
    m_thread = std::thread([this] { run(); });
}

FolderWatcher::~FolderWatcher()
{
    const std::uint64_t one = 1;
    // If either descriptor failed, run has already returned, so the join does not wait forever.
    if (m_stop)
        (void)::write(m_stop.get(), &one, sizeof one);
    m_thread.join();
}

bool FolderWatcher::watch()
{
    if (!m_inotify)
        return false;
    // The folder is created again when missing, so a watch can be added after the folder was
    // removed.
    devsock::ensureFolder(m_folder);
    return ::inotify_add_watch(m_inotify.get(), m_folder.c_str(), kWatchedEvents) >= 0;
}

void FolderWatcher::update()
{
    const std::vector<tFolderEntry> now = folderEntries(m_folder);
    for (const tFolderEntry& entry : m_known)
    {
        // Entries gone since the last listing are announced with true, and new ones with false
        // below.
        if (std::find(now.begin(), now.end(), entry) == now.end())
            announceDeviceInterface(true, entry.interfaceClass, entry.path);
    }
    for (const tFolderEntry& entry : now)
    {
        if (std::find(m_known.begin(), m_known.end(), entry) == m_known.end())
            announceDeviceInterface(false, entry.interfaceClass, entry.path);
    }
    m_known = now;
}

void FolderWatcher::run()
{
    if (!m_inotify || !m_stop)
        return;
    // Aligned so the records can be read as inotify_event.
    alignas(inotify_event) char buffer[4096];
    for (;;)
    {
        pollfd fds[2] = {{m_inotify.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // A stop request wins over any pending folder events.
        if (fds[1].revents != 0)
            return;
        bool rewatch = false;
        for (;;)
        {
            const ssize_t length = ::read(m_inotify.get(), buffer, sizeof buffer);
            // The descriptor is non-blocking, so reading ends once no events remain.
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // IN_IGNORED arrives when the kernel drops the watch, for example after the folder
                // is deleted.
                if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0)
                    rewatch = true;
                // Each record is the fixed header followed by len bytes of name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        // The folder itself went: a new one is watched where it was.
        if (rewatch)
            watch();
        // The whole folder is listed again after every wake, so coalesced or lost events still
        // give the right differences.
        update();
    }
}
} // namespace qxwin::detail
