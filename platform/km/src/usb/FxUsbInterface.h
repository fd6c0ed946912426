// An interface of the framework's USB device: its alternate settings and the pipes of the
// selected one.
#pragma once

#include "FxUsbTarget.h"

#include <usb/Descriptors.h>

#include <vector>

namespace km::fx
{

class FxUsbDevice;
class FxUsbPipe;

class FxUsbInterface : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::UsbInterface;

    FxUsbInterface(FxUsbDevice& device, const QX::USB::tInterface& description);
    ~FxUsbInterface() override;

    FxUsbDevice& usbDevice() const { return m_device; }
    UCHAR number() const { return m_number; }
    size_t settingCount() const { return m_settings.size(); }
    UCHAR configuredSettingIndex() const;

    size_t pipeCount() const;
    FxUsbPipe* pipeAt(size_t index) const;

    // Selects a setting by its index in descriptor order (sends SET_INTERFACE).
    NTSTATUS selectSetting(UCHAR settingIndex, PWDF_OBJECT_ATTRIBUTES pipesAttributes);
    // After a configuration was selected: setting 0 and its pipes, without a transfer.
    NTSTATUS configure(PWDF_OBJECT_ATTRIBUTES pipesAttributes);
    // Stops and deletes the pipes (PASSIVE_LEVEL).
    void deletePipes();

    bool driverMayDelete() const override { return false; }

private:
    NTSTATUS createPipes(UCHAR settingIndex, PWDF_OBJECT_ATTRIBUTES pipesAttributes);

    FxUsbDevice& m_device;
    UCHAR m_number;
    std::vector<QX::USB::tAlternateSetting> m_settings;
    UCHAR m_settingIndex = 0;        // guarded by frameworkMutex()
    std::vector<FxUsbPipe*> m_pipes; // guarded by frameworkMutex()
};

} // namespace km::fx
