/*
 * Keeps this process's list of device transports and lets them open device-interface paths through
 * CreateFileW. The first addDeviceTransport registers openInterface as a device opener. Each open
 * then asks the transports in order and wraps the first connection in a DeviceFile handle. The
 * qxwin functions at the end give transports access to event handles, shared memory regions and
 * device-interface broadcasts.
 */
#include "DeviceTransports.h"

#include "../files/DeviceNamespace.h"
#include "../memory/SharedRegions.h"
#include "DeviceFile.h"
#include "win/DeviceNotification.h"
#include "win/Errors.h"
#include "win/Handles.h"
#include "win/NtStatus.h"
#include "win/OverlappedIo.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace qxwin::detail
{
namespace
{
struct tTransports
{
    std::mutex lock;
    std::vector<std::shared_ptr<DeviceTransport>> list;
    std::once_flag openerAdded;
};

tTransports& transports()
{
    static tTransports* instance = new tTransports; // lives until the process ends
    return *instance;
}

// CreateFileW on a device-interface path: the first transport that serves the path opens it.
bool openInterface(std::u16string_view path, DWORD desiredAccess, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE& handle)
{
    const std::u16string text(path);
    // deviceTransports returns a copy, so the list lock is not held while a transport opens and
    // transports may be added or removed meanwhile.
    for (const auto& transport : deviceTransports())
    {
        std::shared_ptr<DeviceConnection> connection;
        const std::int32_t status = transport->open(text, connection);
        // This status means the transport does not serve the path; any other status ends the
        // search.
        if (status == kStatusObjectNameNotFound)
            continue;
        if (!NT_SUCCESS(status) || !connection)
        {
            handle = INVALID_HANDLE_VALUE;
            SetLastError(NT_SUCCESS(status) ? ERROR_GEN_FAILURE : RtlNtStatusToDosError(status));
            // Returning true means a transport claimed the path, even though the open failed; the
            // last error says why.
            return true;
        }
        const bool overlapped = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
        handle = insertHandle(std::make_shared<DeviceFile>(std::move(connection), overlapped));
        if (!handle)
        {
            handle = INVALID_HANDLE_VALUE;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return true;
        }
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    // No transport serves the path.
    return false;
}
} // namespace

std::vector<std::shared_ptr<DeviceTransport>> deviceTransports()
{
    tTransports& t = transports();
    std::lock_guard guard(t.lock);
    return t.list;
}
} // namespace qxwin::detail

namespace qxwin
{
void addDeviceTransport(std::shared_ptr<DeviceTransport> transport)
{
    detail::tTransports& t = detail::transports();
    // The opener is registered only on the first transport added, and it stays registered after
    // every transport is removed.
    std::call_once(t.openerAdded, [] { detail::addDeviceOpener(detail::openInterface); });
    std::lock_guard guard(t.lock);
    t.list.push_back(std::move(transport));
}

void removeDeviceTransport(const std::shared_ptr<DeviceTransport>& transport)
{
    detail::tTransports& t = detail::transports();
    std::lock_guard guard(t.lock);
    // std::erase removes every entry equal to the pointer, so a transport added twice is removed
    // entirely.
    std::erase(t.list, transport);
}

bool describeEvent(std::uintptr_t handle, bool& manualReset)
{
    const auto event =
        detail::referenceHandleAs<detail::EventObject>(reinterpret_cast<HANDLE>(handle));
    if (!event)
        return false;
    manualReset = event->isManualReset();
    return true;
}

bool signalEvent(std::uintptr_t handle)
{
    const auto event =
        detail::referenceHandleAs<detail::EventObject>(reinterpret_cast<HANDLE>(handle));
    // False when the handle names no event or when setting the event fails.
    return event && event->set();
}

bool describeRegion(std::uintptr_t address, std::uintptr_t& base, std::size_t& size,
                    bool& writable)
{
    const std::optional<detail::tSharedRegion> region = detail::findSharedRegion(address);
    if (!region)
        return false;
    base = region->base;
    size = region->size;
    writable = region->writable;
    return true;
}

void announceDeviceInterface(bool removed, const tInterfaceClass& interfaceClass,
                             std::u16string_view path)
{
    GUID guid;
    static_assert(sizeof(guid) == sizeof(interfaceClass));
    // The class bytes are copied unchanged into the GUID; the assertion keeps the two the same
    // size.
    std::memcpy(&guid, interfaceClass.data(), sizeof(guid));
    broadcastDeviceInterfaceChange(removed, guid, path);
}
} // namespace qxwin
