/*
 * The factory keeps the arrival and removal callbacks and hands searching to its implementation,
 * which reports devices through those callbacks. createDevice picks the device class from the
 * filter's type.
 */
#include "qx/qhl2/USBDeviceFactory.h"

#include "qx/qhl2/USBDevice.h"
#include "qx/qhl2/USBDeviceFactoryOSImpl.h"

namespace QX::QHL2
{
USBDeviceFactory::USBDeviceFactory() : m_pOSImpl(std::make_unique<OSImpl>(*this)) {}

USBDeviceFactory::~USBDeviceFactory()
{
    // The implementation, which removes its listener and calls the callbacks, is destroyed before
    // the other members.
    m_pOSImpl.reset();
}

// Set these before searchDevices, because interfaces already present are reported during the
// search call itself.
void USBDeviceFactory::setCallbacks(tCallback onArrival, tCallback onRemoval)
{
    m_onArrival = std::move(onArrival);
    m_onRemoval = std::move(onRemoval);
}

bool USBDeviceFactory::searchDevices(const USBDeviceFilter& filter, bool watch)
{
    m_bSearching = m_pOSImpl->searchDevices(filter, watch);
    return m_bSearching;
}

void USBDeviceFactory::stopSearch()
{
    m_bSearching = false;
    m_pOSImpl->stopSearch();
}

// The caller owns the new device; an unknown type gives nullptr.
USBDevice* USBDeviceFactory::createDevice(const USBDeviceFilter& filter)
{
    switch (filter.type)
    {
    case eDeviceType_USB:
        return new USBDevice();
    case eDeviceType_FX2:
        return new FX2Device();
    case eDeviceType_HID:
        return new HIDDevice();
    case eDeviceType_XMOS:
        return new XMOSDevice();
    default:
        return nullptr;
    }
}
} // namespace QX::QHL2
