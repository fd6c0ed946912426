// Device-arrival and device-removal notifications: the library's hidden window receives the
// system's device-change broadcasts and passes them to the registered listeners.
//
// The window belongs to the thread that created it (the library's init): listeners are called on
// that thread, from its message loop, with the listener-list lock held, so a listener must not
// wait for another thread that is adding or removing a listener. Listeners may add and remove
// listeners (themselves included) while they are called; every listener still registered is
// called once per registration for each broadcast.
#pragma once

#include "qx/gp/Types.h"

#include "win/DeviceNotification.h"

namespace QX::GP
{
class DeviceNotificationListener
{
public:
    // Every arrival or removal that is not a volume.
    virtual void onDeviceChange(bool removed) = 0;
    // An arrival or removal of a device interface, right after onDeviceChange.
    virtual void onDeviceInterfaceChange(bool removed,
                                         const DEV_BROADCAST_DEVICEINTERFACE_W* info) = 0;
    // Once per drive letter of a volume arrival or removal; the letter is a one-character text.
    virtual void onVolumeChange(bool removed, const char16_t* driveLetter) = 0;

protected:
    ~DeviceNotificationListener() = default;
};

// When false, the library makes no notification window and takes no listeners. Nothing in the
// system turns it off.
extern bool deviceNotificationSwitch;

class DeviceNotificationHelper
{
public:
    // Appends a listener (duplicates allowed) / removes its first registration. Ignored while the
    // switch is off or while no notification window exists; may be called from any thread.
    static void addListener(DeviceNotificationListener* listener);
    static void removeListener(DeviceNotificationListener* listener);

    // The library's start-up step: the listener-list lock, the window class, the window (named
    // after the four characters of the application code) and its registration for every
    // device-interface class; false, with everything undone, when a step fails.
    static bool createWindow(u32 applicationCode);
    // The library's shut-down step: registration, window and class removed, listeners forgotten.
    static void destroyWindow();

    static bool isCreated();
    static HWND getWindow();
};
} // namespace QX::GP
