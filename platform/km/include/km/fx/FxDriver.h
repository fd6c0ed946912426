// The framework driver object.
#pragma once

#include <km/fx/FxObject.h>

#include <string>

namespace km::fx
{

class FxDriver : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::Driver;

    FxDriver(PDRIVER_OBJECT driverObject, const WDF_DRIVER_CONFIG& config,
             std::u16string registryPath);
    ~FxDriver() override;

    // The driver of the process (one at a time), or null.
    static FxDriver* current();

    PDRIVER_OBJECT driverObject() const { return m_driverObject; }
    const WDF_DRIVER_CONFIG& config() const { return m_config; }
    PWSTR registryPath() { return m_registryPath.data(); }

    bool driverMayDelete() const override { return false; }

private:
    PDRIVER_OBJECT m_driverObject;
    WDF_DRIVER_CONFIG m_config;
    std::u16string m_registryPath;
};

} // namespace km::fx
