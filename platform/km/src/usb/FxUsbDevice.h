// The framework's USB device target: the device's descriptors, read once at creation, its
// interfaces, configuration and the transfers on its default pipe.
#pragma once

#include "FxUsbTarget.h"

#include <usb/Descriptors.h>

#include <vector>

namespace km::fx
{

class FxUsbInterface;

class FxUsbDevice : public FxUsbTarget
{
public:
    static constexpr ObjectKind KIND = ObjectKind::UsbDevice;

    explicit FxUsbDevice(std::shared_ptr<UsbBus> bus);
    ~FxUsbDevice() override;

    // Reads the device and configuration descriptors and makes the interface objects.
    NTSTATUS enumerate();

    const USB_DEVICE_DESCRIPTOR& deviceDescriptor() const { return m_deviceDescriptor; }
    const std::vector<uint8_t>& configurationDescriptor() const { return m_configuration; }
    const QX::USB::tConfiguration& configuration() const { return m_parsed; }

    size_t interfaceCount() const;
    FxUsbInterface* interfaceAt(size_t index) const;

    NTSTATUS selectConfiguration(PWDF_OBJECT_ATTRIBUTES pipeAttributes,
                                 PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params);
    NTSTATUS deconfigure();

    NTSTATUS queryString(WDFREQUEST request, PWDF_REQUEST_SEND_OPTIONS options, PUSHORT string,
                         PUSHORT numCharacters, UCHAR stringIndex, USHORT languageId);

private:
    USB_DEVICE_DESCRIPTOR m_deviceDescriptor{};
    std::vector<uint8_t> m_configuration;
    QX::USB::tConfiguration m_parsed;
    std::vector<FxUsbInterface*> m_interfaces; // guarded by frameworkMutex()
};

} // namespace km::fx
