// One handle opened through the driver host: a connection to the interface's socket. Requests
// go out from the caller's thread. A thread that waits for a request reads the replies itself
// (the connection is the requests' reply pump), so a reply wakes only the thread that waits for
// it. A reader thread of the connection reads instead when a request has run for a while with
// nobody reading for it, and once the handle is closed. Closing hangs up the sending side: the
// host cleans the handle up, answers what is still running (cancelled) and then hangs up too,
// which ends the reader.
#pragma once

#include "win/DeviceTransport.h"

#include <devsock/UniqueFd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qxwin::detail
{
class SocketConnection final : public DeviceConnection
{
public:
    // Connects to an entry of the folder and opens it with the file name: kStatusSuccess with
    // a connection, kStatusObjectNameNotFound when nobody listens there any more, or the
    // status the driver refused the open with.
    static std::int32_t open(const std::string& folder, const std::string& entry,
                             const std::u16string& fileName,
                             std::shared_ptr<DeviceConnection>& connection);

    ~SocketConnection() override;

    void submit(const std::shared_ptr<DeviceRequest>& request) override;
    void cancel(const std::shared_ptr<DeviceRequest>& request) override;
    void close() override;

    struct tShared;

private:
    explicit SocketConnection(std::shared_ptr<tShared> shared) : m_shared(std::move(shared)) {}

    std::shared_ptr<tShared> m_shared;
};
} // namespace qxwin::detail
