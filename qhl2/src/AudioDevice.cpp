/*
 * Joins a device object to a watching device search. The constructor sends the factory's arrival
 * and removal reports to onDeviceArrived and onDeviceRemoved. setDeviceFilter must come first,
 * because it makes the device object that connect needs. An arrival opens that object only if the
 * driver then answers a channel-information request, and a removal of its own path closes it. Both
 * tell the owner through the stored callback.
 */
#include "qx/qhl2/AudioDevice.h"

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>

namespace QX::QHL2
{
AudioDevice::AudioDevice()
{
    // The lambdas capture this. The destructor stops the search before the object goes, so no
    // report reaches a destroyed handler.
    m_factory.setCallbacks([this](const USBDeviceOSHandle& handle, const USBDeviceFilter& filter)
                           { onDeviceArrived(handle, filter); },
                           [this](const USBDeviceOSHandle& handle, const USBDeviceFilter& filter)
                           { onDeviceRemoved(handle, filter); });
}

AudioDevice::~AudioDevice()
{
    m_factory.stopSearch();
    if (isOpen())
    {
        m_factory.stopSearch();
        m_pDevice->close();
    }
    m_pDevice.reset();
}

bool AudioDevice::setDeviceFilter(const USBDeviceFilter& filter)
{
    m_filter = filter;
    // A filter of an unknown kind leaves no device object, and connect then returns false at once.
    m_pDevice.reset(USBDeviceFactory::createDevice(m_filter));
    return m_pDevice != nullptr;
}

bool AudioDevice::connect(tDeviceChanged deviceChanged)
{
    if (!m_pDevice)
        return false;
    m_deviceChanged = std::move(deviceChanged);
    // A device already present is reported during this call, so isOpen afterwards tells whether
    // one was accepted.
    m_factory.searchDevices(m_filter, true);
    return isOpen();
}

void AudioDevice::disconnect()
{
    m_factory.stopSearch();
    if (isOpen())
        m_pDevice->close();
}

bool AudioDevice::isOpen() const
{
    return m_pDevice && m_pDevice->isOpen();
}

const USBDeviceInfo& AudioDevice::getDeviceInfo() const
{
    return m_pDevice->getDeviceInfo();
}

void AudioDevice::onDeviceArrived(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter)
{
    // Only one device is served at a time, and arrivals are ignored while it is open.
    if (!m_pDevice || m_pDevice->isOpen())
        return;
    if (!m_pDevice->open(handle))
        return;
    // Only an interface the kernel driver serves answers the channel information.
    tChannelInfo channels{};
    GP::u32 returned = 0;
    // A timeout of 0 means 500 ms, and no abort event is given.
    if (m_pDevice->deviceIoControl(IOCTL_AUDIO_GET_CHANNEL_INFO, nullptr, 0, &channels,
                                   sizeof channels, &returned, 0, nullptr) != 0)
    {
        m_pDevice->close();
        return;
    }
    if (m_deviceChanged)
        m_deviceChanged();
}

void AudioDevice::onDeviceRemoved(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter)
{
    // The removal of another interface of the same class leaves the open device alone.
    if (!isOpen() || m_pDevice->getPath() != handle)
        return;
    m_pDevice->close();
    if (m_deviceChanged)
        m_deviceChanged();
}
} // namespace QX::QHL2
