// Device search by interface class: the interfaces present when the search starts and, while
// it watches, those that arrive and go later are reported to two callbacks.
#pragma once

#include "qx/qhl2/USBDeviceFilter.h"
#include "qx/qhl2/USBDeviceInfo.h"

#include <functional>
#include <memory>

namespace QX::QHL2
{
class USBDevice;

class USBDeviceFactory
{
public:
    class OSImpl;
    using tCallback = std::function<void(const USBDeviceOSHandle&, const USBDeviceFilter&)>;

    USBDeviceFactory();
    // Leaves the listener list when it is on it.
    virtual ~USBDeviceFactory();
    USBDeviceFactory(const USBDeviceFactory&) = delete;
    USBDeviceFactory& operator=(const USBDeviceFactory&) = delete;

    // Either may be empty.
    void setCallbacks(tCallback onArrival, tCallback onRemoval);

    // Reports the present interfaces of the filter's class that pass its checks and, with
    // watch, follows arrivals and removals through the foundation's notification window (on
    // its thread). False when the interfaces cannot be listed.
    bool searchDevices(const USBDeviceFilter& filter, bool watch);
    void stopSearch();
    bool isSearching() const { return m_bSearching; }

    // A new device object of the filter's kind, owned by the caller; null for an unknown kind.
    static USBDevice* createDevice(const USBDeviceFilter& filter);

    OSImpl& getOSImpl() { return *m_pOSImpl; }

private:
    friend class OSImpl;

    std::unique_ptr<OSImpl> m_pOSImpl;
    bool m_bSearching = false;
    tCallback m_onArrival;
    tCallback m_onRemoval;
};
} // namespace QX::QHL2
