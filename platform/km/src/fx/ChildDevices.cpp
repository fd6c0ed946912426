// Static children, bus information, query interfaces and reported device state. What the
// framework keeps for them per device lives in a small framework object parented to that device
// (so it goes with the device); a child's identity is collected on its node while its
// initialisation record is filled, before the child device exists.
#include "NodeState.h"

#include "../Internal.h"

#include <km/ChildDevices.h>
#include <km/fx/FxDevice.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace km::fx
{

namespace
{

// A query interface a driver added: its type and a byte copy of the caller's record, exactly
// Interface->Size bytes long, with the INTERFACE header first.
struct QueryInterfaceEntry
{
    GUID type;
    std::vector<uint8_t> record;
};

// One static child of a parent. The record outlives the child with its device cleared, so
// childDevices still lists it and can show whether it was reported removed.
struct ChildRecord
{
    FxDevice* device; // null once the child is gone
    ChildDeviceInfo info;
    // Callbacks from watchChildRemoval; removeChild takes them out and runs each once.
    std::vector<std::function<void()>> removalWatchers;
};

// A child's identity, gathered on its initialisation record.
struct PendingChild
{
    // Weak, so a pending entry does not keep its node alive; forgetEarlierKernels drops the entry
    // once every record and device holding the node is gone.
    std::weak_ptr<NodeState> node;
    FxDevice* parent;
    uint64_t generation;
    ChildDeviceInfo info;
};

class FxDeviceExtras;

// Guarded by frameworkMutex(); entries of an earlier kernel are left alone.
struct Tables
{
    uint64_t generation = 0;
    std::unordered_map<FxDevice*, FxDeviceExtras*> extras;
    std::unordered_map<NodeState*, PendingChild> pending;

    // On a new kernel both maps are cleared. Clearing a map of raw pointers deletes no extras, so
    // objects of the earlier kernel stay with their devices.
    void forgetEarlierKernels()
    {
        if (generation != detail::kernelGeneration())
        {
            extras.clear();
            pending.clear();
            generation = detail::kernelGeneration();
        }
        std::erase_if(pending, [](const auto& entry) { return entry.second.node.expired(); });
    }
};

// Function-local static, created on first use and shared by all devices.
Tables& tables()
{
    static Tables instance;
    return instance;
}

// Framework object attached to its device, so dispose runs when the device goes; holds bus
// information, query interfaces and child records, plus the link to a parent's extras.
class FxDeviceExtras : public FxObject
{
public:
    explicit FxDeviceExtras(FxDevice* owner) : FxObject(ObjectKind::Other), m_owner(owner) {}

    // The extras of device, created on first use; null when they cannot be made.
    static FxDeviceExtras* of(FxDevice* device, bool create)
    {
        // The lock is held across lookup and creation, so two callers cannot both create extras
        // for one device.
        std::lock_guard lock(frameworkMutex());
        Tables& all = tables();
        all.forgetEarlierKernels();
        auto it = all.extras.find(device);
        if (it != all.extras.end())
        {
            return it->second;
        }
        if (!create)
        {
            return nullptr;
        }
        auto* extras = new FxDeviceExtras(device);
        // If attaching fails the object is freed and the map is left unchanged, so a later call
        // may try again.
        if (!NT_SUCCESS(extras->attach(device, nullptr)))
        {
            delete extras;
            return nullptr;
        }
        all.extras[device] = extras;
        return extras;
    }

    // The extras of the live device behind handle, or null.
    static FxDeviceExtras* byHandle(WDFDEVICE handle)
    {
        std::lock_guard lock(frameworkMutex());
        Tables& all = tables();
        all.forgetEarlierKernels();
        for (auto& [device, extras] : all.extras)
        {
            if (device->handle() == handle)
            {
                return extras;
            }
        }
        return nullptr;
    }

    FxDevice* const m_owner;
    // Copied into each child when WdfFdoAddStaticChild runs, so a later change does not reach
    // children added earlier.
    bool m_hasBusInformation = false;
    PNP_BUS_INFORMATION m_busInformation{};
    std::vector<ChildRecord> m_children;
    std::vector<QueryInterfaceEntry> m_interfaces;
    // For a static child: its parent's extras.
    FxDeviceExtras* m_parentExtras = nullptr;

    // The child is removed: the drivers bound to it are told, then its device object goes.
    void removeChild(FxDevice* child, bool reported)
    {
        // Watchers are taken out under the lock and run, with the child deleted, after it is
        // released, so they can call framework routines that take frameworkMutex.
        std::vector<std::function<void()>> watchers;
        {
            std::lock_guard lock(frameworkMutex());
            auto it = std::find_if(m_children.begin(), m_children.end(),
                                   [child](const ChildRecord& r) { return r.device == child; });
            if (it == m_children.end())
            {
                // A child not found here, or already removed, leaves nothing to do, so a second
                // removal is a no-op.
                return;
            }
            it->device = nullptr;
            it->info.device = nullptr;
            // Once reported removed, the flag stays set even if a later removal is not reported.
            it->info.reportedRemoved = it->info.reportedRemoved || reported;
            watchers = std::move(it->removalWatchers);
            it->removalWatchers.clear();
        }
        for (const auto& watcher : watchers)
        {
            watcher();
        }
        child->deleteObject();
    }

protected:
    // Live children are collected under the lock and removed outside it, because removeChild takes
    // the lock itself.
    void dispose() override
    {
        std::vector<FxDevice*> children;
        {
            std::lock_guard lock(frameworkMutex());
            for (const ChildRecord& record : m_children)
            {
                if (record.device != nullptr)
                {
                    children.push_back(record.device);
                }
            }
        }
        // Children go with their parent.
        for (FxDevice* child : children)
        {
            removeChild(child, false);
        }
        std::lock_guard lock(frameworkMutex());
        if (m_parentExtras != nullptr)
        {
            // This device was a child: it no longer answers for its parent's record.
            for (ChildRecord& record : m_parentExtras->m_children)
            {
                if (record.device == m_owner)
                {
                    record.device = nullptr;
                    record.info.device = nullptr;
                }
            }
        }
        Tables& all = tables();
        // A device from an earlier kernel has no entry in the current map, while a later device at
        // the same address may; erasing only in the same generation leaves that entry alone.
        if (all.generation == detail::kernelGeneration())
        {
            all.extras.erase(m_owner);
        }
    }
};

bool passive(const char* routine)
{
    return detail::checkIrqlAtMost(PASSIVE_LEVEL, routine);
}

// Length counts bytes, so Length 8 gives 4 characters; a null string or buffer gives empty text.
std::u16string textOf(PCUNICODE_STRING text)
{
    if (text == nullptr || text->Buffer == nullptr)
    {
        return {};
    }
    return std::u16string(text->Buffer, text->Length / sizeof(WCHAR));
}

// The child identity being gathered on deviceInit, or null (a violation) when deviceInit was
// not made by WdfPdoInitAllocate.
PendingChild* pendingOf(PWDFDEVICE_INIT deviceInit, const char* routine)
{
    // Callers hold frameworkMutex. Both a bad record and a node with no pending entry count as a
    // violation.
    if (deviceInit == nullptr || !deviceInit->allocatedByFramework || !deviceInit->node)
    {
        violation(std::string(routine) + " with a record not made by WdfPdoInitAllocate");
        return nullptr;
    }
    Tables& all = tables();
    all.forgetEarlierKernels();
    auto it = all.pending.find(deviceInit->node.get());
    if (it == all.pending.end())
    {
        violation(std::string(routine) + " with a record not made by WdfPdoInitAllocate");
        return nullptr;
    }
    return &it->second;
}

// The frame of every call that fills in a child being set up: passive level, the framework
// lock, and a record WdfPdoInitAllocate made.
template <class Fill>
NTSTATUS fillPendingChild(PWDFDEVICE_INIT deviceInit, const char* routine, const Fill& fill)
{
    if (!passive(routine))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    std::lock_guard lock(frameworkMutex());
    PendingChild* child = pendingOf(deviceInit, routine);
    if (child == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    fill(*child);
    return STATUS_SUCCESS;
}

} // namespace

} // namespace km::fx

using namespace km;
using namespace km::fx;

// The record gets the parent's driver and a fresh node, and is marked as the framework's so
// WdfDeviceCreate or WdfDeviceInitFree deletes it. Its pending identity is keyed by the node,
// which the created device shares.
PWDFDEVICE_INIT WdfPdoInitAllocate(WDFDEVICE parentDevice)
{
    if (!passive("WdfPdoInitAllocate"))
    {
        return nullptr;
    }
    FxDevice* parent = resolve<FxDevice>(parentDevice, "WdfPdoInitAllocate");
    if (parent == nullptr)
    {
        return nullptr;
    }
    auto* init = new WDFDEVICE_INIT();
    init->driver = parent->driver();
    init->node = std::make_shared<NodeState>();
    init->allocatedByFramework = true;
    std::lock_guard lock(frameworkMutex());
    Tables& all = tables();
    all.forgetEarlierKernels();
    all.pending[init->node.get()] =
        PendingChild{init->node, parent, detail::kernelGeneration(), ChildDeviceInfo{}};
    return init;
}

NTSTATUS WdfPdoInitAssignDeviceID(PWDFDEVICE_INIT deviceInit, PCUNICODE_STRING deviceID)
{
    return fillPendingChild(deviceInit, "WdfPdoInitAssignDeviceID",
                            [&](PendingChild& child)
                            {
                                // The device ID also becomes the node's hardware ID, which
                                // FxDevice::addInterface puts into interface paths.
                                child.info.deviceId = textOf(deviceID);
                                deviceInit->node->hardwareId = child.info.deviceId;
                            });
}

NTSTATUS WdfPdoInitAssignInstanceID(PWDFDEVICE_INIT deviceInit, PCUNICODE_STRING instanceID)
{
    return fillPendingChild(deviceInit, "WdfPdoInitAssignInstanceID",
                            [&](PendingChild& child)
                            {
                                child.info.instanceId = textOf(instanceID);
                                // Also becomes the instance part of interface paths.
                                deviceInit->node->instanceId = child.info.instanceId;
                            });
}

NTSTATUS WdfPdoInitAddHardwareID(PWDFDEVICE_INIT deviceInit, PCUNICODE_STRING hardwareID)
{
    // IDs are kept in call order, and duplicates are kept.
    return fillPendingChild(deviceInit, "WdfPdoInitAddHardwareID",
                            [&](PendingChild& child)
                            { child.info.hardwareIds.push_back(textOf(hardwareID)); });
}

NTSTATUS WdfPdoInitAddCompatibleID(PWDFDEVICE_INIT deviceInit, PCUNICODE_STRING compatibleID)
{
    return fillPendingChild(deviceInit, "WdfPdoInitAddCompatibleID",
                            [&](PendingChild& child)
                            { child.info.compatibleIds.push_back(textOf(compatibleID)); });
}

NTSTATUS WdfPdoInitAddDeviceText(PWDFDEVICE_INIT deviceInit, PCUNICODE_STRING deviceDescription,
                                 PCUNICODE_STRING deviceLocation, LCID localeId)
{
    return fillPendingChild(deviceInit, "WdfPdoInitAddDeviceText",
                            [&](PendingChild& child)
                            {
                                child.info.texts.push_back(ChildDeviceText{
                                    textOf(deviceDescription), textOf(deviceLocation), localeId});
                            });
}

VOID WdfPdoInitSetDefaultLocale(PWDFDEVICE_INIT deviceInit, LCID localeId)
{
    // The status is dropped; a bad record is still reported as a violation.
    fillPendingChild(deviceInit, "WdfPdoInitSetDefaultLocale",
                     [&](PendingChild& child) { child.info.defaultLocale = localeId; });
}

// The child must have been created from a record WdfPdoInitAllocate made for this parent. Its
// pending identity moves into a child record and is erased, so adding the same child twice is a
// violation.
NTSTATUS WdfFdoAddStaticChild(WDFDEVICE device, WDFDEVICE child)
{
    if (!passive("WdfFdoAddStaticChild"))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    FxDevice* parent = resolve<FxDevice>(device, "WdfFdoAddStaticChild");
    FxDevice* childDevice = resolve<FxDevice>(child, "WdfFdoAddStaticChild");
    if (parent == nullptr || childDevice == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    // Both extras are made before taking the lock, because of() locks frameworkMutex itself.
    FxDeviceExtras* parentExtras = FxDeviceExtras::of(parent, true);
    FxDeviceExtras* childExtras = FxDeviceExtras::of(childDevice, true);
    if (parentExtras == nullptr || childExtras == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::lock_guard lock(frameworkMutex());
    Tables& all = tables();
    // A device without a node cannot have a pending identity.
    auto it = childDevice->node() ? all.pending.find(childDevice->node().get()) : all.pending.end();
    if (it == all.pending.end() || it->second.parent != parent)
    {
        violation("WdfFdoAddStaticChild with a device not made from a child record of this parent");
        return STATUS_INVALID_PARAMETER;
    }
    ChildRecord record{childDevice, std::move(it->second.info), {}};
    all.pending.erase(it);
    record.info.device = child;
    record.info.deviceType = childDevice->deviceType();
    // Bus information is a snapshot of the parent's at this moment.
    record.info.hasBusInformation = parentExtras->m_hasBusInformation;
    record.info.busInformation = parentExtras->m_busInformation;
    parentExtras->m_children.push_back(std::move(record));
    // This link lets WdfDeviceSetDeviceState, watchChildRemoval and dispose find the parent's
    // record.
    childExtras->m_parentExtras = parentExtras;
    return STATUS_SUCCESS;
}

VOID WdfDeviceSetBusInformationForChildren(WDFDEVICE device, PPNP_BUS_INFORMATION busInformation)
{
    FxDevice* parent = resolve<FxDevice>(device, "WdfDeviceSetBusInformationForChildren");
    // A bad handle or a null record is ignored without a status.
    if (parent == nullptr || busInformation == nullptr)
    {
        return;
    }
    if (FxDeviceExtras* extras = FxDeviceExtras::of(parent, true))
    {
        std::lock_guard lock(frameworkMutex());
        extras->m_hasBusInformation = true;
        extras->m_busInformation = *busInformation;
    }
}

VOID WdfDeviceSetDeviceState(WDFDEVICE device, PWDF_DEVICE_STATE deviceState)
{
    FxDevice* object = resolve<FxDevice>(device, "WdfDeviceSetDeviceState");
    if (object == nullptr)
    {
        return;
    }
    if (deviceState == nullptr || deviceState->Size != sizeof(WDF_DEVICE_STATE))
    {
        violation("WdfDeviceSetDeviceState with a record of the wrong size");
        return;
    }
    // Only Removed set to WdfTrue acts; every other field is ignored.
    if (deviceState->Removed != WdfTrue)
    {
        return;
    }
    // A device that never had extras was never added as a static child, so none are made for it.
    FxDeviceExtras* extras = FxDeviceExtras::of(object, false);
    FxDeviceExtras* parentExtras = nullptr;
    {
        std::lock_guard lock(frameworkMutex());
        parentExtras = extras != nullptr ? extras->m_parentExtras : nullptr;
    }
    if (parentExtras == nullptr)
    {
        // Only children enumerated by a driver of this kernel can be reported removed here.
        return;
    }
    parentExtras->removeChild(object, true);
}

NTSTATUS WdfDeviceAddQueryInterface(WDFDEVICE device, PWDF_QUERY_INTERFACE_CONFIG interfaceConfig)
{
    if (!passive("WdfDeviceAddQueryInterface"))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    FxDevice* object = resolve<FxDevice>(device, "WdfDeviceAddQueryInterface");
    if (object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    // The record must be at least an INTERFACE header long; its Size decides how many bytes are
    // copied.
    if (interfaceConfig == nullptr || interfaceConfig->Size != sizeof(WDF_QUERY_INTERFACE_CONFIG) ||
        interfaceConfig->Interface == nullptr || interfaceConfig->InterfaceType == nullptr ||
        interfaceConfig->Interface->Size < sizeof(INTERFACE))
    {
        return STATUS_INVALID_PARAMETER;
    }
    FxDeviceExtras* extras = FxDeviceExtras::of(object, true);
    if (extras == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(interfaceConfig->Interface);
    std::lock_guard lock(frameworkMutex());
    // Entries of the same type are all kept, and queryDeviceInterface returns the first one added.
    extras->m_interfaces.push_back(
        QueryInterfaceEntry{*interfaceConfig->InterfaceType,
                            std::vector<uint8_t>(bytes, bytes + interfaceConfig->Interface->Size)});
    return STATUS_SUCCESS;
}

namespace km
{

// Removed children are listed too, with a null device.
std::vector<ChildDeviceInfo> childDevices(WDFDEVICE parent)
{
    FxDeviceExtras* extras = FxDeviceExtras::byHandle(parent);
    std::vector<ChildDeviceInfo> children;
    if (extras == nullptr)
    {
        return children;
    }
    std::lock_guard lock(frameworkMutex());
    for (const ChildRecord& record : extras->m_children)
    {
        children.push_back(record.info);
    }
    return children;
}

// Returns STATUS_NO_SUCH_DEVICE for an unknown handle, STATUS_NOT_SUPPORTED for an unknown type,
// and STATUS_BUFFER_TOO_SMALL when size is less than the stored record: a 32-byte record with size
// 24 fails.
NTSTATUS queryDeviceInterface(WDFDEVICE device, const GUID& type, USHORT size, USHORT version,
                              PINTERFACE interface)
{
    FxDeviceExtras* extras = FxDeviceExtras::byHandle(device);
    if (extras == nullptr)
    {
        return STATUS_NO_SUCH_DEVICE;
    }
    INTERFACE head{};
    {
        std::lock_guard lock(frameworkMutex());
        auto it = std::find_if(extras->m_interfaces.begin(), extras->m_interfaces.end(),
                               [&type](const QueryInterfaceEntry& e) { return e.type == type; });
        if (it == extras->m_interfaces.end())
        {
            return STATUS_NOT_SUPPORTED;
        }
        if (interface == nullptr || size < it->record.size())
        {
            return STATUS_BUFFER_TOO_SMALL;
        }
        std::memcpy(interface, it->record.data(), it->record.size());
        // The header is kept so InterfaceReference can run after the lock is released, with the
        // Context the record carried.
        head = *interface;
    }
    if (head.InterfaceReference != nullptr)
    {
        head.InterfaceReference(head.Context);
    }
    return STATUS_SUCCESS;
}

// Returns false for an unknown handle, a device that is not a static child, or a child already
// removed, since its record's device is then null and no longer matches.
bool watchChildRemoval(WDFDEVICE child, std::function<void()> removed)
{
    FxDeviceExtras* extras = FxDeviceExtras::byHandle(child);
    if (extras == nullptr)
    {
        return false;
    }
    std::lock_guard lock(frameworkMutex());
    if (extras->m_parentExtras == nullptr)
    {
        return false;
    }
    for (ChildRecord& record : extras->m_parentExtras->m_children)
    {
        if (record.device == extras->m_owner)
        {
            record.removalWatchers.push_back(std::move(removed));
            return true;
        }
    }
    return false;
}

} // namespace km
