// Device-change broadcasts: WM_DEVICECHANGE records, registration for device-interface
// notifications, and the hub through which the simulated system announces arrivals and
// removals.
//
// Delivery follows the platform: device-interface broadcasts reach the windows registered for
// that interface class (or for all classes); every other broadcast (volumes, ports, ...) reaches
// every top-level window. A window's procedure runs on its own thread: at once when the
// broadcast comes from that thread, otherwise the message waits in the thread's queue
// (win/Messages.h) with its own copy of the record, and the broadcaster does not wait.
#pragma once

#include "win/Guid.h"
#include "win/Window.h"

#include <string_view>

// wParam of WM_DEVICECHANGE.
#define DBT_DEVNODES_CHANGED 0x0007u
#define DBT_DEVICEARRIVAL 0x8000u
#define DBT_DEVICEQUERYREMOVE 0x8001u
#define DBT_DEVICEQUERYREMOVEFAILED 0x8002u
#define DBT_DEVICEREMOVEPENDING 0x8003u
#define DBT_DEVICEREMOVECOMPLETE 0x8004u

// Device types of a broadcast record.
#define DBT_DEVTYP_OEM 0x00000000u
#define DBT_DEVTYP_VOLUME 0x00000002u
#define DBT_DEVTYP_PORT 0x00000003u
#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005u
#define DBT_DEVTYP_HANDLE 0x00000006u

// Volume flags.
#define DBTF_MEDIA 0x0001u
#define DBTF_NET 0x0002u

// Registration flags.
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000u
#define DEVICE_NOTIFY_SERVICE_HANDLE 0x00000001u
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x00000004u

using HDEVNOTIFY = void*;

// The header every broadcast record begins with; dbch_size is the size of the whole record.
struct DEV_BROADCAST_HDR
{
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

struct DEV_BROADCAST_DEVICEINTERFACE_W
{
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    WCHAR dbcc_name[1]; // the interface's path, terminated; the record grows with it
};

struct DEV_BROADCAST_VOLUME
{
    DWORD dbcv_size;
    DWORD dbcv_devicetype;
    DWORD dbcv_reserved;
    DWORD dbcv_unitmask; // bit 0 drive A, bit 1 drive B, ...
    WORD dbcv_flags;
};

static_assert(sizeof(DEV_BROADCAST_HDR) == 12);
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32);
static_assert(sizeof(DEV_BROADCAST_VOLUME) == 20);

// Registers a window for the device-interface broadcasts the filter names: a
// DEV_BROADCAST_DEVICEINTERFACE_W with its class, or any class with
// DEVICE_NOTIFY_ALL_INTERFACE_CLASSES. Windows are the only recipients here, and device-interface
// filters the only kind (others fail with ERROR_NOT_SUPPORTED).
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID notificationFilter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

namespace qxwin
{
// Broadcasts WM_DEVICECHANGE with the event and a copy of the record (dbch_size bytes; null for
// events that carry none, such as DBT_DEVNODES_CHANGED). A record shorter than its type needs is
// not broadcast.
void broadcastDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* record);

// Arrival (removed false: DBT_DEVICEARRIVAL) or removal (DBT_DEVICEREMOVECOMPLETE) of a device
// interface of the class, with its path.
void broadcastDeviceInterfaceChange(bool removed, const GUID& interfaceClass,
                                    std::u16string_view path);

// Arrival or removal of the volumes of the drive letters in unitMask.
void broadcastVolumeChange(bool removed, DWORD unitMask, WORD flags);
} // namespace qxwin
