// A hidden window registered for the arrival and removal broadcasts of one device-interface
// class, recording those it receives while the thread's messages are dispatched. One such
// window at a time: the records are shared.
#pragma once

#include "win/DeviceNotification.h"
#include "win/Messages.h"
#include "win/Window.h"

#include <string>
#include <vector>

namespace qxtest
{
struct tInterfaceBroadcast
{
    WPARAM event;
    GUID interfaceClass;
    std::u16string path;
};

class InterfaceBroadcastWindow
{
public:
    // The window class is registered under className for the window's life.
    InterfaceBroadcastWindow(const char16_t* className, const GUID& interfaceClass)
        : m_className(className)
    {
        received().clear();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = record;
        windowClass.lpszClassName = className;
        m_classAtom = RegisterClassW(&windowClass);
        m_window =
            CreateWindowExW(0, className, u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = interfaceClass;
        m_registration =
            RegisterDeviceNotificationW(m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    ~InterfaceBroadcastWindow()
    {
        UnregisterDeviceNotification(m_registration);
        DestroyWindow(m_window);
        UnregisterClassW(m_className.c_str(), nullptr);
    }
    InterfaceBroadcastWindow(const InterfaceBroadcastWindow&) = delete;
    InterfaceBroadcastWindow& operator=(const InterfaceBroadcastWindow&) = delete;

    bool classRegistered() const { return m_classAtom != 0; }
    // Whether the window is registered for the class's broadcasts.
    bool isRegistered() const { return m_registration != nullptr; }
    // The broadcasts received so far, in order.
    const std::vector<tInterfaceBroadcast>& broadcasts() const { return received(); }

private:
    static std::vector<tInterfaceBroadcast>& received()
    {
        static std::vector<tInterfaceBroadcast> list;
        return list;
    }

    static LRESULT record(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_DEVICECHANGE && lParam)
        {
            const auto* info = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
            if (info->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
                received().push_back({wParam, info->dbcc_classguid, info->dbcc_name});
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    std::u16string m_className;
    ATOM m_classAtom = 0;
    HWND m_window = nullptr;
    HDEVNOTIFY m_registration = nullptr;
};
} // namespace qxtest
