// The PnP manager's view of the child devices a driver enumerates (static children): what a
// test or the driver host reads of them, and the query-interface request that a driver bound to
// a child sends to it.
#pragma once

#include <km/Wdf.h>
#include <km/wdf/ChildDevice.h>

#include <functional>
#include <string>
#include <vector>

namespace km
{

struct ChildDeviceText
{
    std::u16string description;
    std::u16string location;
    LCID locale = 0;
};

struct ChildDeviceInfo
{
    WDFDEVICE device = nullptr; // null once the child is gone
    DEVICE_TYPE deviceType = 0;
    std::u16string deviceId;
    std::u16string instanceId;
    std::vector<std::u16string> hardwareIds;
    std::vector<std::u16string> compatibleIds;
    std::vector<ChildDeviceText> texts;
    LCID defaultLocale = 0;
    // The bus information its parent gave for children when the child was added.
    bool hasBusInformation = false;
    PNP_BUS_INFORMATION busInformation{};
    // The parent reported it removed (and the PnP manager then removed it).
    bool reportedRemoved = false;
};

// Every static child ever added to parent while parent exists, oldest first, also those that
// are gone.
std::vector<ChildDeviceInfo> childDevices(WDFDEVICE parent);

// A query-interface request of a driver bound to device: on success *interface receives the
// record the device registered for type (its own Size bytes, which must not exceed size) and
// the record's reference routine is called with its context. STATUS_NOT_SUPPORTED when the
// device has no interface of that type, STATUS_BUFFER_TOO_SMALL when size is too small,
// STATUS_NO_SUCH_DEVICE when device is gone.
NTSTATUS queryDeviceInterface(WDFDEVICE device, const GUID& type, USHORT size, USHORT version,
                              PINTERFACE interface);

// Calls removed, in the caller of the removal, when the child is removed (reported removed or
// gone with its parent), before its device object goes: what the drivers bound to it are told.
// False when device is not a static child that is still there.
bool watchChildRemoval(WDFDEVICE child, std::function<void()> removed);

} // namespace km
