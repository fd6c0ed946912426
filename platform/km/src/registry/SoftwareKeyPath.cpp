/*
 * Builds registry paths for per-device software keys. The path is SOFTWARE_KEYS_ROOT, then the
 * service name, then the hardware and instance ids joined by "#". For example, service "svc",
 * hardware id "A\B" and instance "1\2" give root\svc\A#B#1#2.
 */
#include <km/DeviceRegistry.h>

namespace km
{
namespace
{
// Key names hold no "\", so an id's separators are written "#".
void appendId(std::u16string& path, std::u16string_view id)
{
    for (char16_t unit : id)
    {
        path += unit == u'\\' ? u'#' : unit;
    }
}
} // namespace

// Takes the last path component. "X\Y\svc" gives "svc", and a path with no "\" is returned whole.
std::u16string_view serviceNameOf(std::u16string_view registryPath)
{
    size_t separator = registryPath.rfind(u'\\');
    return separator == std::u16string_view::npos ? registryPath
                                                  : registryPath.substr(separator + 1);
}

std::u16string deviceSoftwareKeyPath(std::u16string_view serviceName,
                                     std::u16string_view hardwareId, std::u16string_view instanceId)
{
    std::u16string path(SOFTWARE_KEYS_ROOT);
    path += u'\\';
    path += serviceName;
    path += u'\\';
    appendId(path, hardwareId);
    path += u'#';
    appendId(path, instanceId);
    return path;
}

std::u16string deviceSoftwareKeyPath(const LoadedDriver& driver, const DeviceNode& node)
{
    return deviceSoftwareKeyPath(serviceNameOf(driver.registryPath()), node.hardwareId(),
                                 node.instanceId());
}

} // namespace km
