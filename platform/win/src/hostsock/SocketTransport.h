// The device transport of the driver host: the interfaces of the runtime folder (win/DriverHost.h).
#pragma once

#include "FolderWatcher.h"
#include "win/DeviceTransport.h"

#include <memory>
#include <mutex>
#include <string>

namespace qxwin::detail
{
class SocketTransport final : public DeviceTransport
{
public:
    std::vector<std::u16string> interfacePaths(const tInterfaceClass& interfaceClass) override;
    std::int32_t open(const std::u16string& path,
                      std::shared_ptr<DeviceConnection>& connection) override;

    std::string folder();
    void setFolder(const std::string& folder);

private:
    // The folder, with its watcher running from the first use on.
    std::string watchedFolder();

    std::mutex m_lock;
    bool m_bFolderChosen = false;
    std::string m_folder;
    std::unique_ptr<FolderWatcher> m_watcher;
};

// The process's one socket transport, added to the device transports when the library loads.
std::shared_ptr<SocketTransport> socketTransport();
} // namespace qxwin::detail
