// One device object tied to a device search: it opens the device when a matching interface
// arrives and the kernel driver answers on it, closes it when it goes, and tells its owner.
#pragma once

#include "qx/qhl2/USBDevice.h"
#include "qx/qhl2/USBDeviceFactory.h"

#include <functional>
#include <memory>

namespace QX::QHL2
{
class AudioDevice
{
public:
    using tDeviceChanged = std::function<void()>;

    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Copies the filter and makes the device object of its kind; true when one was made.
    // Called once, before connecting.
    bool setDeviceFilter(const USBDeviceFilter& filter);
    // Searches and watches; a present device is opened, checked and announced before it
    // returns. Whether the device is open afterwards.
    bool connect(tDeviceChanged deviceChanged);
    void disconnect();

    bool isOpen() const;
    // Only while the device is open.
    const USBDeviceInfo& getDeviceInfo() const;

    USBDevice* getDevice() const { return m_pDevice.get(); }
    const USBDeviceFilter& getDeviceFilter() const { return m_filter; }
    USBDeviceFactory& getFactory() { return m_factory; }

    void onDeviceArrived(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter);
    void onDeviceRemoved(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter);

private:
    std::unique_ptr<USBDevice> m_pDevice;
    USBDeviceFilter m_filter;
    USBDeviceFactory m_factory;
    tDeviceChanged m_deviceChanged;
};
} // namespace QX::QHL2
