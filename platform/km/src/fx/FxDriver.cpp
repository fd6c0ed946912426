/*
 * Creates and tracks the single framework driver object. WdfDriverCreate checks the call, builds
 * an FxDriver that holds the WDM driver object, a copy of the config and the registry path, and
 * attaches it with no parent. It then links the driver into the driver object and installs
 * frameworkUnload. The constructor publishes the object through g_current, which current() and
 * WdfGetDriver read, and the destructor takes both links down again. At unload, the driver's
 * EvtDriverUnload runs first, and then deleteObject tears down the driver and every object
 * parented to it.
 */
#include <km/fx/FxDriver.h>

#include "../Internal.h"

namespace km::fx
{
namespace
{
// Set by the constructor, so it is non-null from construction on, even before attach succeeds.
// While it is set, WdfDriverCreate refuses a second driver.
std::atomic<FxDriver*> g_current{nullptr};
} // namespace

FxDriver::FxDriver(PDRIVER_OBJECT driverObject, const WDF_DRIVER_CONFIG& config,
                   std::u16string registryPath)
    : FxObject(ObjectKind::Driver), m_driverObject(driverObject), m_config(config),
      m_registryPath(std::move(registryPath))
{
    // Published before attach runs; if attach fails, WdfDriverCreate deletes the object and the
    // destructor clears this pointer again.
    g_current = this;
}

FxDriver::~FxDriver()
{
    FxDriver* self = this;
    // The compare-exchange clears the pointer only while it still names this object, so destroying
    // a stale driver never drops a newer one.
    g_current.compare_exchange_strong(self, nullptr);
    if (m_driverObject != nullptr && m_driverObject->FrameworkDriver == this)
    {
        m_driverObject->FrameworkDriver = nullptr;
    }
}

FxDriver* FxDriver::current()
{
    return g_current.load();
}

namespace
{
// The unload routine the framework installs: the driver's unload callback, then the driver
// object and everything parented to it go.
VOID frameworkUnload(PDRIVER_OBJECT driverObject)
{
    auto* driver = static_cast<FxDriver*>(driverObject->FrameworkDriver);
    if (driver == nullptr)
    {
        return;
    }
    // The unload callback runs before deleteObject, so the driver handle it receives is still
    // valid inside it.
    if (driver->config().EvtDriverUnload != nullptr)
    {
        driver->config().EvtDriverUnload(static_cast<WDFDRIVER>(driver->handle()));
    }
    driver->deleteObject();
}
} // namespace

} // namespace km::fx

using namespace km::fx;

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT driverObject, PCUNICODE_STRING registryPath,
                         PWDF_OBJECT_ATTRIBUTES driverAttributes, PWDF_DRIVER_CONFIG driverConfig,
                         WDFDRIVER* driver)
{
    if (!km::detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfDriverCreate"))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (driverObject == nullptr || driverConfig == nullptr ||
        driverConfig->Size != sizeof(WDF_DRIVER_CONFIG))
    {
        // Example: a config of the wrong Size gives STATUS_INFO_LENGTH_MISMATCH, while a null
        // driver object or a null config gives STATUS_INVALID_PARAMETER.
        return driverConfig != nullptr && driverConfig->Size != sizeof(WDF_DRIVER_CONFIG)
                   ? STATUS_INFO_LENGTH_MISMATCH
                   : STATUS_INVALID_PARAMETER;
    }
    if (driverObject->FrameworkDriver != nullptr || FxDriver::current() != nullptr)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    std::u16string path;
    if (registryPath != nullptr && registryPath->Buffer != nullptr)
    {
        // Length is in bytes, so a Length of 20 yields 10 UTF-16 units, and no terminator is
        // needed in the source buffer.
        path.assign(registryPath->Buffer, registryPath->Length / sizeof(WCHAR));
    }
    auto* created = new FxDriver(driverObject, *driverConfig, std::move(path));
    // No parent: the driver is the root under which other objects are placed when their attributes
    // name no parent.
    NTSTATUS status = created->attach(nullptr, driverAttributes);
    if (!NT_SUCCESS(status))
    {
        delete created;
        return status;
    }
    // Linked only after attach succeeded, so frameworkUnload never finds a half-built driver.
    driverObject->FrameworkDriver = created;
    driverObject->DriverUnload = frameworkUnload;
    if (driver != nullptr)
    {
        *driver = static_cast<WDFDRIVER>(created->handle());
    }
    return STATUS_SUCCESS;
}

WDFDRIVER WdfGetDriver()
{
    FxDriver* driver = FxDriver::current();
    return driver == nullptr ? nullptr : static_cast<WDFDRIVER>(driver->handle());
}

PWSTR WdfDriverGetRegistryPath(WDFDRIVER driver)
{
    FxDriver* object = resolve<FxDriver>(driver, "WdfDriverGetRegistryPath");
    return object == nullptr ? nullptr : object->registryPath();
}

PDRIVER_OBJECT WdfDriverWdmGetDriverObject(WDFDRIVER driver)
{
    FxDriver* object = resolve<FxDriver>(driver, "WdfDriverWdmGetDriverObject");
    return object == nullptr ? nullptr : object->driverObject();
}
