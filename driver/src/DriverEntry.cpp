#include "DriverEntry.h"

#include "Diagnostics.h"
#include "Driver.h"
#include "PoolObject.h"

#include <qorx4/CommonServices.h>

namespace
{
void printCommonMessage(const char* message)
{
    reportDiagnostic("%s", message);
}
} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    // The shared audio library takes its memory from the driver's pool and prints through the
    // driver's diagnostic points.
    setCommonServices({allocateDriverPool, freeDriverPool, printCommonMessage});
    AudioDriver* driver = new AudioDriver();
    if (driver == nullptr)
    {
        reportDiagnostic("DriverEntry: Allocation of DriverObject failed!\n");
        setCommonServices({});
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = driver->entry(driverObject, registryPath);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("DriverEntry: DriverEntry() failed!\n");
        delete driver;
        setCommonServices({});
        return status;
    }
    return STATUS_SUCCESS;
}
