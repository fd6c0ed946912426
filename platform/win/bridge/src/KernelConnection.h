// One handle of a device interface, opened by the transport's user process.
#pragma once

#include "BridgeState.h"

#include <km/Port.h>

#include <map>

namespace winkm
{
class KernelConnection final : public qxwin::DeviceConnection,
                               public std::enable_shared_from_this<KernelConnection>
{
public:
    KernelConnection(std::shared_ptr<km::DeviceFile> file, std::shared_ptr<tState> state);
    // Requests still running complete on their own; they are no longer counted.
    ~KernelConnection() override;

    void submit(const std::shared_ptr<qxwin::DeviceRequest>& request) override;
    void cancel(const std::shared_ptr<qxwin::DeviceRequest>& request) override;
    void close() override;

    // The transport is gone: requests still running complete as cancelled, so no caller waits
    // for a kernel that will not answer any more.
    void abandon();

private:
    struct tRunning
    {
        std::shared_ptr<qxwin::DeviceRequest> request;
        std::shared_ptr<km::PendingIo> pending; // null until the kernel has taken the request
        bool bCancelAsked = false;
    };

    // Forgets a request; false when it was forgotten already.
    bool forget(const qxwin::DeviceRequest* request);

    std::shared_ptr<km::DeviceFile> m_file;
    std::shared_ptr<tState> m_state;
    std::mutex m_lock;
    std::map<const qxwin::DeviceRequest*, tRunning> m_running;
};
} // namespace winkm
