// Framework registry keys: the device's software (driver) key, read and written one DWORD
// value at a time. Keys live in the registry store ($QX_REGISTRY_DIR); where a device's
// software key lies is told by km/DeviceRegistry.h.
#pragma once

#include <km/wdf/Types.h>

// The device's software key, kept for its driver.
inline constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 0x2;

// Opens the software key of the device's node (PASSIVE_LEVEL). The key exists for every device
// node: the first open makes it, as installing the device would. The access mask is kept with
// the key and not checked, since handles opened in kernel mode are not access-checked. The key
// object's parent is the attributes' parent, else the device; WdfRegistryClose deletes it.
// STATUS_INVALID_PARAMETER for another key type; STATUS_REGISTRY_CORRUPT when the hive file is
// damaged; STATUS_REGISTRY_IO_FAILED when the store cannot be read or written.
NTSTATUS WdfDeviceOpenRegistryKey(WDFDEVICE device, ULONG deviceInstanceKeyType,
                                  ACCESS_MASK desiredAccess, PWDF_OBJECT_ATTRIBUTES keyAttributes,
                                  WDFKEY* key);

// Reads a REG_DWORD value (PASSIVE_LEVEL). STATUS_OBJECT_NAME_NOT_FOUND when there is no value
// of that name; STATUS_OBJECT_TYPE_MISMATCH when the value is of another type or size;
// STATUS_KEY_DELETED when the key is gone. On failure *value is left as it was.
NTSTATUS WdfRegistryQueryULong(WDFKEY key, PCUNICODE_STRING valueName, PULONG value);

// Writes a REG_DWORD value, replacing any value of that name (PASSIVE_LEVEL).
NTSTATUS WdfRegistryAssignULong(WDFKEY key, PCUNICODE_STRING valueName, ULONG value);

// Closes the key: deletes the key object (PASSIVE_LEVEL).
VOID WdfRegistryClose(WDFKEY key);
