/*
 * Provides the one process-wide socket transport, which is registered when the library loads. It
 * picks the runtime folder lazily, using the default unless setFolder chose one, and starts a
 * FolderWatcher on the first listing or open. It maps a device path to a folder entry by a
 * case-insensitive prefix, and the remainder of the path becomes the file name that
 * SocketConnection::open receives. driverHostAbsence explains in words why no host serves the
 * folder.
 */
#include "SocketTransport.h"

#include "SocketConnection.h"
#include "win/DriverHost.h"

#include <devsock/RuntimeFolder.h>

namespace qxwin::detail
{
namespace
{
char16_t lower(char16_t c)
{
    // Only ASCII A to Z are folded, so other letters must match exactly.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Interface paths compare without regard to case.
bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

[[maybe_unused]] const bool g_bRegistered = []
{
    addDeviceTransport(socketTransport());
    return true;
}();
} // namespace

std::shared_ptr<SocketTransport> socketTransport()
{
    // The pointer is never deleted, so the transport is not destroyed during static destruction.
    static auto* instance =
        new std::shared_ptr<SocketTransport>(std::make_shared<SocketTransport>());
    return *instance;
}

std::string SocketTransport::folder()
{
    std::lock_guard guard(m_lock);
    if (!m_bFolderChosen)
    {
        m_folder = devsock::defaultRuntimeFolder();
        m_bFolderChosen = true;
    }
    return m_folder;
}

void SocketTransport::setFolder(const std::string& folder)
{
    std::unique_ptr<FolderWatcher> old;
    {
        std::lock_guard guard(m_lock);
        m_folder = folder;
        m_bFolderChosen = true;
        // The old watcher is moved out under the lock and destroyed when the function returns,
        // after the lock is released. The next watchedFolder call starts a watcher for the new
        // folder.
        old = std::move(m_watcher);
    }
}

std::string SocketTransport::watchedFolder()
{
    const std::string current = folder();
    std::lock_guard guard(m_lock);
    // If setFolder changed the folder after folder() returned, no watcher is started for the stale
    // folder.
    if (!m_watcher && m_folder == current)
        m_watcher = std::make_unique<FolderWatcher>(current);
    return current;
}

std::vector<std::u16string> SocketTransport::interfacePaths(const tInterfaceClass& interfaceClass)
{
    std::vector<std::u16string> paths;
    for (const tFolderEntry& entry : folderEntries(watchedFolder()))
    {
        if (entry.interfaceClass == interfaceClass)
            paths.push_back(entry.path);
    }
    return paths;
}

std::int32_t SocketTransport::open(const std::u16string& path,
                                   std::shared_ptr<DeviceConnection>& connection)
{
    const std::string current = watchedFolder();
    for (const tFolderEntry& entry : folderEntries(current))
    {
        if (!startsWithNoCase(path, entry.path))
            continue;
        // For example, an entry path "Abc" with the path "aBc\\f" gives "\\f", while "abcd" gives
        // "d" and is skipped.
        const std::u16string fileName = path.substr(entry.path.size());
        if (!fileName.empty() && fileName.front() != u'\\')
            continue; // another interface whose path merely begins the same way
        // The first entry that matches is the one used.
        return SocketConnection::open(current, entry.name, fileName, connection);
    }
    return kStatusObjectNameNotFound;
}
} // namespace qxwin::detail

namespace qxwin
{
std::string driverHostFolder()
{
    return detail::socketTransport()->folder();
}

std::string driverHostAbsence()
{
    const std::string folder = driverHostFolder();
    // An empty string means a host serves the folder.
    if (devsock::folderServed(folder))
        return {};
    const std::string origin = devsock::runtimeFolderOrigin(folder);
    // The origin, when it is known, follows the folder in parentheses.
    const std::string named = folder + (origin.empty() ? std::string() : " (" + origin + ")");
    const std::string inTheWay = devsock::partThatIsNoFolder(folder);
    if (!inTheWay.empty())
    {
        return "no driver host can serve the runtime folder " + named + ": " + inTheWay +
               " is not a folder";
    }
    return "no driver host serves the runtime folder " + named + "; start one with driverhost" +
           (origin == "QX_RUNTIME_DIR" ? " and the same QX_RUNTIME_DIR" : "");
}

void setDriverHostFolder(const std::string& folder)
{
    detail::socketTransport()->setFolder(folder);
}
} // namespace qxwin
