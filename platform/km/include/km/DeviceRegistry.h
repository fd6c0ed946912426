// Where the registry keeps a device node's software (driver) key, the key that
// WdfDeviceOpenRegistryKey opens with PLUGPLAY_REGKEY_DRIVER.
//
// It lies in the local-machine hive at
//
//     SYSTEM\CurrentControlSet\Control\Class\<service>\<hardware id>#<instance id>
//
// where <service> is the last name of the driver's service key (its registry path) and every
// "\" of either id is written "#". A device node with the same hardware and instance ids
// therefore finds its key again after the driver is unloaded and loaded again, or the kernel is
// restarted; two nodes that differ in either id have keys of their own.
#pragma once

#include <km/Pnp.h>

#include <string>
#include <string_view>

namespace km
{

inline constexpr std::u16string_view SOFTWARE_KEYS_ROOT =
    u"SYSTEM\\CurrentControlSet\\Control\\Class";

// The service name in a driver's registry path: the text after its last "\".
std::u16string_view serviceNameOf(std::u16string_view registryPath);

std::u16string deviceSoftwareKeyPath(std::u16string_view serviceName,
                                     std::u16string_view hardwareId,
                                     std::u16string_view instanceId);
std::u16string deviceSoftwareKeyPath(const LoadedDriver& driver, const DeviceNode& node);

} // namespace km
