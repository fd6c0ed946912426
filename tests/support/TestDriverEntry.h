// The driver entry of a test's own driver class: the driver object is made and entered as the
// system's driver entry does, and deleted again when its entry fails.
#pragma once

#include <km/Wdf.h>

namespace qxtest
{
template <class DRIVER>
NTSTATUS enterTestDriver(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    auto* driver = new DRIVER();
    if (driver == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = driver->entry(driverObject, registryPath);
    if (!NT_SUCCESS(status))
    {
        delete driver;
    }
    return status;
}
} // namespace qxtest
