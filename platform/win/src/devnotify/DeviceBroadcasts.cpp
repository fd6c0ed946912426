/*
 * Delivers WM_DEVICECHANGE to windows. RegisterDeviceNotificationW records a window and an
 * interface class under a numeric handle. broadcastDeviceChange sends interface records only to
 * windows registered for their class, and sends every other record to all top-level windows. Each
 * recipient gets its own copy of the record: the procedure is called directly when the window
 * belongs to the calling thread, and a sent message is queued otherwise.
 * broadcastDeviceInterfaceChange and broadcastVolumeChange build the records.
 */
#include "../window/MessageQueue.h"
#include "../window/WindowObject.h"

#include "win/DeviceNotification.h"
#include "win/Errors.h"
#include "win/Threads.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace
{
using namespace qxwin::detail;

struct tRegistration
{
    HWND window = nullptr;
    bool allClasses = false;
    GUID interfaceClass{};
};

struct tRegistrations
{
    std::mutex lock;
    std::map<std::uintptr_t, tRegistration> byHandle; // ordered = registration order
    // Handles start above zero and grow by four, so none is null and each new one sorts after
    // every earlier one.
    std::uintptr_t nextHandle = 0x1000;
};

tRegistrations& registrations()
{
    static tRegistrations* instance = new tRegistrations;
    return *instance;
}

// The windows that a record reaches, one entry per matching registration.
std::vector<std::shared_ptr<WindowObject>> recipients(const DEV_BROADCAST_HDR* record)
{
    // A null record, or any type other than an interface record, goes to every top-level window,
    // registered or not.
    if (!record || record->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return topLevelWindows();

    const auto* info = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(record);
    std::vector<HWND> windows;
    {
        tRegistrations& r = registrations();
        std::lock_guard guard(r.lock);
        // Handles are collected under the lock and resolved to windows after it is released; a
        // window registered twice appears twice and gets two messages.
        for (const auto& [handle, registration] : r.byHandle)
        {
            if (registration.allClasses || registration.interfaceClass == info->dbcc_classguid)
                windows.push_back(registration.window);
        }
    }
    std::vector<std::shared_ptr<WindowObject>> result;
    for (HWND window : windows)
    {
        // Windows destroyed since they registered are skipped, but their registrations stay.
        if (std::shared_ptr<WindowObject> object = findWindow(window))
            result.push_back(std::move(object));
    }
    return result;
}

// The smallest size a record of its type can have.
std::size_t minimumSize(const DEV_BROADCAST_HDR& record)
{
    switch (record.dbch_devicetype)
    {
    case DBT_DEVTYP_VOLUME:
        return sizeof(DEV_BROADCAST_VOLUME);
    case DBT_DEVTYP_DEVICEINTERFACE:
        // An interface record must reach at least one character of its name.
        return offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + sizeof(WCHAR);
    default:
        return sizeof(DEV_BROADCAST_HDR);
    }
}

// A copy with a zero character after it, so an interface path is terminated even when the
// broadcaster's was not.
std::shared_ptr<std::byte[]> copyRecord(const DEV_BROADCAST_HDR* record)
{
    if (!record)
        return nullptr;
    // The trailing () zero-fills the array, so the extra bytes past the copied record form the
    // terminating character.
    auto copy = std::shared_ptr<std::byte[]>(new std::byte[record->dbch_size + sizeof(WCHAR)]());
    std::memcpy(copy.get(), record, record->dbch_size);
    return copy;
}

// A record filled in for one broadcast, in storage sized for its variable part.
template <class T> struct tRecordBuffer
{
    std::vector<std::byte> bytes;
    // The buffer is at least sizeof(T), so the fixed fields can be written even when the computed
    // size is smaller.
    explicit tRecordBuffer(std::size_t size) : bytes(std::max(size, sizeof(T))) {}
    T* get() { return reinterpret_cast<T*>(bytes.data()); }
};
} // namespace

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID notificationFilter, DWORD flags)
{
    const auto* header = static_cast<const DEV_BROADCAST_HDR*>(notificationFilter);
    // Service recipients and non-interface filters are refused; a null filter passes this test and
    // fails the next one.
    if ((flags & DEVICE_NOTIFY_SERVICE_HANDLE) ||
        (header && header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE))
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // The filter must reach its class GUID, which is read below.
    if (!header || header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND window = static_cast<HWND>(recipient);
    if (!IsWindow(window))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const auto* filter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(notificationFilter);
    tRegistration registration;
    registration.window = window;
    registration.allClasses = (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0;
    registration.interfaceClass = filter->dbcc_classguid;

    tRegistrations& r = registrations();
    std::lock_guard guard(r.lock);
    const std::uintptr_t handle = r.nextHandle;
    r.nextHandle += 4;
    r.byHandle.emplace(handle, registration);
    return reinterpret_cast<HDEVNOTIFY>(handle);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle)
{
    tRegistrations& r = registrations();
    std::lock_guard guard(r.lock);
    // erase returns 0 for a handle never issued or already unregistered.
    if (r.byHandle.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace qxwin
{
void broadcastDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* record)
{
    // A record too short for its type would let the receivers read past its end.
    if (record &&
        (record->dbch_size < sizeof(DEV_BROADCAST_HDR) || record->dbch_size < minimumSize(*record)))
        return;
    const DWORD thisThread = GetCurrentThreadId();
    for (const std::shared_ptr<WindowObject>& window : recipients(record))
    {
        // Each recipient gets its own copy, so no procedure sees another one's changes.
        std::shared_ptr<std::byte[]> copy = copyRecord(record);
        const LPARAM lParam = reinterpret_cast<LPARAM>(copy.get());
        // On the same thread the procedure runs now, and the copy is freed when this iteration
        // ends.
        if (window->ownerThread == thisThread)
        {
            window->procedure(window->hwnd, WM_DEVICECHANGE, event, lParam);
            continue;
        }
        auto message = std::make_shared<tSentMessage>();
        message->hwnd = window->hwnd;
        message->message = WM_DEVICECHANGE;
        message->wParam = event;
        message->lParam = lParam;
        // The message holds the copy, so the copy outlives this loop for as long as the message
        // keeps it.
        message->payload = std::move(copy);
        queueSentMessage(window->ownerThread, std::move(message));
    }
}

void broadcastDeviceInterfaceChange(bool removed, const GUID& interfaceClass,
                                    std::u16string_view path)
{
    // For example, a path of 2 characters adds 3 WCHARs, 6 bytes, counting its terminating zero.
    const std::size_t size =
        offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(WCHAR);
    tRecordBuffer<DEV_BROADCAST_DEVICEINTERFACE_W> buffer(size);
    DEV_BROADCAST_DEVICEINTERFACE_W* record = buffer.get();
    record->dbcc_size = static_cast<DWORD>(size);
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_reserved = 0;
    record->dbcc_classguid = interfaceClass;
    WCHAR* name = record->dbcc_name;
    std::memcpy(name, path.data(), path.size() * sizeof(WCHAR));
    name[path.size()] = 0;
    // removed selects DBT_DEVICEREMOVECOMPLETE, otherwise DBT_DEVICEARRIVAL; broadcastVolumeChange
    // maps it the same way.
    broadcastDeviceChange(removed ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL,
                          reinterpret_cast<const DEV_BROADCAST_HDR*>(record));
}

void broadcastVolumeChange(bool removed, DWORD unitMask, WORD flags)
{
    // The record is zero-initialised, so its reserved field is zero.
    DEV_BROADCAST_VOLUME record{};
    record.dbcv_size = sizeof record;
    record.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    record.dbcv_unitmask = unitMask;
    record.dbcv_flags = flags;
    broadcastDeviceChange(removed ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL,
                          reinterpret_cast<const DEV_BROADCAST_HDR*>(&record));
}
} // namespace qxwin
