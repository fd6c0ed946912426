// The registry of device interfaces: paths the port can open, enabled while their device is
// started, with notifications of arrival and removal.
#pragma once

#include <km/fx/FxDevice.h>

#include <string>

namespace km::fx
{

std::u16string guidText(const GUID& guid);
// Registers (disabled) and returns the interface's path.
std::u16string registerInterface(FxDevice* device, const GUID& guid,
                                 const std::u16string& referenceString,
                                 const std::u16string& hardwareId,
                                 const std::u16string& instanceId);
void enableInterfaces(FxDevice* device, bool enabled);
void forgetInterfaces(FxDevice* device);
// The device of an enabled interface that path names (case-insensitively), with a reference
// the caller drops; the rest of the path (the file name) goes to fileName.
FxDevice* openInterface(const std::u16string& path, std::u16string& fileName);
std::vector<std::u16string> enabledInterfacePaths(const FxDevice* device);
void resetInterfaces();

} // namespace km::fx
