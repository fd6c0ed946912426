// The driver's entry point, exported by the driver module.
#pragma once

#include <km/Nt.h>

extern "C" __attribute__((visibility("default"))) NTSTATUS
DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
