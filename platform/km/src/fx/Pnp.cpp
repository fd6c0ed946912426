/*
 * Stands in for the PnP manager driving a framework driver. `LoadedDriver` runs the driver's entry
 * point and, on unload, checks for leaked pool and framework objects. `DeviceNode` moves a shared
 * `NodeState` through add, start, suspend, resume, stop and removal, calling the driver's PnP and
 * power callbacks in a fixed order through `call`, which runs each at passive IRQL in the system
 * process. A failed start ends in `failStart`. Removal runs `tearDown` and then `finishRemoval`.
 * Surprise removal postpones `finishRemoval` until the last file object closes, handing it off
 * through `awaitingLastClose`.
 */
#include "DeviceInterfaces.h"
#include "HandleTable.h"
#include "NodeState.h"

#include "../Internal.h"
#include "../nt/Process.h"

#include <km/PoolAudit.h>
#include <km/fx/FxQueue.h>

namespace km
{

using namespace fx;

// Any value outside the enumeration gives "?".
const char* deviceStateName(DeviceState state)
{
    switch (state)
    {
    case DeviceState::Absent:
        return "absent";
    case DeviceState::Added:
        return "added";
    case DeviceState::Started:
        return "started";
    case DeviceState::Suspended:
        return "suspended";
    case DeviceState::Stopped:
        return "stopped";
    case DeviceState::SurpriseRemoved:
        return "surprise-removed";
    case DeviceState::Removed:
        return "removed";
    case DeviceState::Failed:
        return "failed";
    }
    return "?";
}

size_t liveFrameworkObjects()
{
    return handleTable().liveCount();
}

// Both `UNICODE_STRING`s point into the member strings, with lengths in bytes (characters times
// the size of WCHAR). The path is a local, so the entry point can use it only during the call.
LoadedDriver::LoadedDriver(PDRIVER_INITIALIZE entry, std::u16string serviceName)
    : m_serviceName(std::move(serviceName)),
      m_registryPath(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + m_serviceName)
{
    m_driverObject.Type = 4;
    m_driverObject.Size = sizeof(DRIVER_OBJECT);
    m_driverObject.DriverName.Buffer = m_serviceName.data();
    m_driverObject.DriverName.Length = static_cast<USHORT>(m_serviceName.size() * sizeof(WCHAR));
    m_driverObject.DriverName.MaximumLength = m_driverObject.DriverName.Length;
    UNICODE_STRING path;
    path.Buffer = m_registryPath.data();
    path.Length = static_cast<USHORT>(m_registryPath.size() * sizeof(WCHAR));
    path.MaximumLength = path.Length;
    {
        detail::IrqlScope passive(PASSIVE_LEVEL);
        detail::ProcessScope system(nullptr);
        m_status = entry(&m_driverObject, &path);
    }
    if (NT_SUCCESS(m_status))
    {
        m_loaded = true;
        return;
    }
    // A failed entry leaves nothing behind: the framework deletes a driver object it made.
    if (auto* driver = static_cast<FxDriver*>(m_driverObject.FrameworkDriver))
    {
        driver->deleteObject();
    }
}

LoadedDriver::~LoadedDriver()
{
    unload();
}

// Does nothing when not loaded. It also refuses, staying loaded, while a device of the driver
// exists. The driver's own unload routine runs if it set one; otherwise the framework driver
// object is deleted directly. The pool and live-object checks follow, after `m_loaded` is cleared.
void LoadedDriver::unload()
{
    if (!m_loaded)
    {
        return;
    }
    auto* driver = static_cast<FxDriver*>(m_driverObject.FrameworkDriver);
    if (driver != nullptr && driver->hasChildOfKind(ObjectKind::Device))
    {
        violation("driver unload while one of its devices still exists");
        return;
    }
    {
        detail::IrqlScope passive(PASSIVE_LEVEL);
        detail::ProcessScope system(nullptr);
        if (m_driverObject.DriverUnload != nullptr)
        {
            m_driverObject.DriverUnload(&m_driverObject);
        }
        else if (driver != nullptr)
        {
            driver->deleteObject();
        }
    }
    m_loaded = false;
    std::string leaks = describeOutstandingPool();
    if (!leaks.empty())
    {
        detail::bugCheck(DRIVER_VERIFIER_DETECTED_VIOLATION,
                         "driver unloaded with pool still allocated:\n" + leaks);
    }
    if (size_t objects = liveFrameworkObjects(); objects > 0)
    {
        violation("driver unloaded with " + std::to_string(objects) +
                  " framework object(s) still referenced: " + handleTable().describeLive());
    }
}

namespace
{

// Runs a PnP or power callback as the PnP manager's system thread does.
template <class Callback, class... Args> NTSTATUS call(Callback callback, Args... args)
{
    if (callback == nullptr)
    {
        return STATUS_SUCCESS;
    }
    detail::IrqlScope passive(PASSIVE_LEVEL);
    detail::ProcessScope system(nullptr);
    if constexpr (std::is_same_v<decltype(callback(args...)), void>)
    {
        callback(args...);
        return STATUS_SUCCESS;
    }
    else
    {
        return callback(args...);
    }
}

WDFDEVICE handleOf(FxDevice* device)
{
    return static_cast<WDFDEVICE>(device->handle());
}

// `action` is handed to every queue of the device, e.g. purge on a failed start and suspend on a
// power-down.
void powerDownQueues(FxDevice* device, ULONG action)
{
    for (FxQueue* queue : device->queues())
    {
        queue->powerDown(action);
    }
}

void powerUpQueues(FxDevice* device)
{
    for (FxQueue* queue : device->queues())
    {
        queue->powerUp();
    }
}

void purgeQueues(FxDevice* device)
{
    for (FxQueue* queue : device->queues())
    {
        queue->purgeForRemoval();
    }
}

// Deletes the device object once no I/O request of it is left.
void deleteDevice(NodeState& node, DeviceState finalState)
{
    FxDevice* device = node.device;
    if (device != nullptr)
    {
        detail::IrqlScope passive(PASSIVE_LEVEL);
        detail::currentScheduler().block([device] { return device->ioRequestsOutstanding() == 0; },
                                         std::nullopt);
        device->deleteObject();
    }
    node.state = finalState;
}

// Leaves D0 and the hardware as removal does, up to the flush.
void tearDown(NodeState& node)
{
    FxDevice* device = node.device;
    const WDF_PNPPOWER_EVENT_CALLBACKS& pnp = device->pnpPower();
    enableInterfaces(device, false);
    if (node.inD0)
    {
        call(pnp.EvtDeviceSelfManagedIoSuspend, handleOf(device));
        purgeQueues(device);
        device->setWorkingState(false);
        call(pnp.EvtDeviceD0Exit, handleOf(device), WdfPowerDeviceD3Final);
        node.inD0 = false;
    }
    else
    {
        purgeQueues(device);
    }
    if (node.hardwarePrepared)
    {
        call(pnp.EvtDeviceReleaseHardware, handleOf(device), WDFCMRESLIST(nullptr));
        node.hardwarePrepared = false;
    }
    if (node.selfManagedIoInitialized)
    {
        call(pnp.EvtDeviceSelfManagedIoFlush, handleOf(device));
    }
}

// Cleanup runs only if self-managed I/O was initialized; the device is then deleted and the node
// ends in Removed.
void finishRemoval(NodeState& node)
{
    if (node.selfManagedIoInitialized && node.device != nullptr)
    {
        call(node.device->pnpPower().EvtDeviceSelfManagedIoCleanup, handleOf(node.device));
        node.selfManagedIoInitialized = false;
    }
    deleteDevice(node, DeviceState::Removed);
}

// Unwinds whatever part of start succeeded, judged by the node flags. Unlike `tearDown`, it powers
// the queues down with a purge action instead of a self-managed I/O suspend, and it runs flush and
// cleanup together. It returns `status` so callers can write `return failStart(...)`.
NTSTATUS failStart(NodeState& node, NTSTATUS status)
{
    FxDevice* device = node.device;
    const WDF_PNPPOWER_EVENT_CALLBACKS& pnp = device->pnpPower();
    if (node.inD0)
    {
        powerDownQueues(device, WdfRequestStopActionPurge);
        device->setWorkingState(false);
        call(pnp.EvtDeviceD0Exit, handleOf(device), WdfPowerDeviceD3Final);
        node.inD0 = false;
    }
    if (node.hardwarePrepared)
    {
        call(pnp.EvtDeviceReleaseHardware, handleOf(device), WDFCMRESLIST(nullptr));
        node.hardwarePrepared = false;
    }
    purgeQueues(device);
    if (node.selfManagedIoInitialized)
    {
        call(pnp.EvtDeviceSelfManagedIoFlush, handleOf(device));
        call(pnp.EvtDeviceSelfManagedIoCleanup, handleOf(device));
        node.selfManagedIoInitialized = false;
    }
    deleteDevice(node, DeviceState::Failed);
    return status;
}

} // namespace

// Example: one file open when surprise removal sets the flag; removal sees 1 and leaves it set,
// and this close brings the count to 0, wins the exchange and finishes. The exchange ensures that
// only one of the two threads finishes.
void fx::fileObjectClosed(const std::shared_ptr<NodeState>& node)
{
    const long stillOpen = --node->openFiles;
    if (stillOpen == 0 && node->awaitingLastClose.exchange(false))
    {
        finishRemoval(*node);
    }
}

DeviceNode::DeviceNode(LoadedDriver& driver, std::u16string hardwareId, std::u16string instanceId)
    : m_driver(driver), m_node(std::make_shared<NodeState>())
{
    m_node->hardwareId = std::move(hardwareId);
    m_node->instanceId = std::move(instanceId);
}

// A node that still has a device goes away as a removal. With files open this is a surprise
// removal, since `remove` would refuse.
DeviceNode::~DeviceNode()
{
    switch (m_node->state)
    {
    case DeviceState::Added:
    case DeviceState::Started:
    case DeviceState::Suspended:
    case DeviceState::Stopped:
        if (m_node->openFiles > 0)
        {
            surpriseRemove();
        }
        else
        {
            remove();
        }
        break;
    default:
        break;
    }
}

void DeviceNode::setResource(std::type_index type, std::shared_ptr<void> resource)
{
    m_node->resources[type] = std::move(resource);
}

// Allowed only from Absent at passive IRQL, and only if the driver registered a device-add
// callback. The init structure carries the driver and the shared node, and whatever device the
// callback created is found through `m_node->device`. A callback that succeeds without creating a
// device leaves the node Absent.
NTSTATUS DeviceNode::add()
{
    if (!detail::checkIrqlAtMost(PASSIVE_LEVEL, "DeviceNode::add") ||
        m_node->state != DeviceState::Absent)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    auto* driver = static_cast<FxDriver*>(m_driver.driverObject()->FrameworkDriver);
    if (driver == nullptr || driver->config().EvtDriverDeviceAdd == nullptr)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    auto init = std::make_unique<WDFDEVICE_INIT>();
    init->driver = driver;
    init->node = m_node;
    NTSTATUS status = call(driver->config().EvtDriverDeviceAdd,
                           static_cast<WDFDRIVER>(driver->handle()), init.get());
    if (!NT_SUCCESS(status))
    {
        // A device created before the failure goes with it.
        deleteDevice(*m_node, DeviceState::Failed);
        return status;
    }
    m_node->state = m_node->device != nullptr ? DeviceState::Added : DeviceState::Absent;
    return status;
}

// Allowed from Added or Stopped. The order is prepare hardware, D0 entry, working state, queues
// up, then self-managed I/O: init on the first start, restart after a stop. Any failure goes
// through `failStart` and leaves the node Failed. Interfaces are enabled only once the node is
// Started.
NTSTATUS DeviceNode::start()
{
    if (m_node->state != DeviceState::Added && m_node->state != DeviceState::Stopped)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    FxDevice* device = m_node->device;
    const WDF_PNPPOWER_EVENT_CALLBACKS& pnp = device->pnpPower();
    m_node->hardwarePrepared = true; // release hardware follows even a failed prepare
    NTSTATUS status = call(pnp.EvtDevicePrepareHardware, handleOf(device), WDFCMRESLIST(nullptr),
                           WDFCMRESLIST(nullptr));
    if (!NT_SUCCESS(status))
    {
        return failStart(*m_node, status);
    }
    status = call(pnp.EvtDeviceD0Entry, handleOf(device), WdfPowerDeviceD3Final);
    if (!NT_SUCCESS(status))
    {
        return failStart(*m_node, status);
    }
    m_node->inD0 = true;
    device->setWorkingState(true);
    powerUpQueues(device);
    if (!m_node->selfManagedIoInitialized)
    {
        m_node->selfManagedIoInitialized = true;
        status = call(pnp.EvtDeviceSelfManagedIoInit, handleOf(device));
    }
    else
    {
        status = call(pnp.EvtDeviceSelfManagedIoRestart, handleOf(device));
    }
    if (!NT_SUCCESS(status))
    {
        return failStart(*m_node, status);
    }
    m_node->state = DeviceState::Started;
    enableInterfaces(device, true);
    return STATUS_SUCCESS;
}

// `start` runs only when `add` produced a device; a successful add without one returns add's
// status.
NTSTATUS DeviceNode::plugIn()
{
    NTSTATUS status = add();
    return NT_SUCCESS(status) && m_node->state == DeviceState::Added ? start() : status;
}

// The node becomes Suspended even if D0 exit fails; that status is only returned.
NTSTATUS DeviceNode::suspend(WDF_POWER_DEVICE_STATE target)
{
    if (m_node->state != DeviceState::Started)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    FxDevice* device = m_node->device;
    const WDF_PNPPOWER_EVENT_CALLBACKS& pnp = device->pnpPower();
    call(pnp.EvtDeviceSelfManagedIoSuspend, handleOf(device));
    powerDownQueues(device, WdfRequestStopActionSuspend);
    device->setWorkingState(false);
    NTSTATUS status = call(pnp.EvtDeviceD0Exit, handleOf(device), target);
    m_node->inD0 = false;
    m_node->state = DeviceState::Suspended;
    return status;
}

// D0 entry gets D3 as the prior state, where `start` passes D3Final. If it fails the node stays
// Suspended. A failed restart is returned, but the node is still marked Started.
NTSTATUS DeviceNode::resume()
{
    if (m_node->state != DeviceState::Suspended)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    FxDevice* device = m_node->device;
    const WDF_PNPPOWER_EVENT_CALLBACKS& pnp = device->pnpPower();
    NTSTATUS status = call(pnp.EvtDeviceD0Entry, handleOf(device), WdfPowerDeviceD3);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    m_node->inD0 = true;
    device->setWorkingState(true);
    powerUpQueues(device);
    status = call(pnp.EvtDeviceSelfManagedIoRestart, handleOf(device));
    m_node->state = DeviceState::Started;
    return status;
}

// A veto from query-stop leaves everything as it was. A suspended device is already out of D0, so
// only hardware release remains for it. `selfManagedIoInitialized` stays set, so the next start
// calls restart, not init.
NTSTATUS DeviceNode::stop()
{
    if (m_node->state != DeviceState::Started && m_node->state != DeviceState::Suspended)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    FxDevice* device = m_node->device;
    const WDF_PNPPOWER_EVENT_CALLBACKS& pnp = device->pnpPower();
    if (NTSTATUS veto = call(pnp.EvtDeviceQueryStop, handleOf(device)); !NT_SUCCESS(veto))
    {
        return veto;
    }
    if (m_node->state == DeviceState::Started)
    {
        call(pnp.EvtDeviceSelfManagedIoSuspend, handleOf(device));
        powerDownQueues(device, WdfRequestStopActionSuspend);
        device->setWorkingState(false);
        call(pnp.EvtDeviceD0Exit, handleOf(device), WdfPowerDeviceD3Final);
        m_node->inD0 = false;
    }
    NTSTATUS status = call(pnp.EvtDeviceReleaseHardware, handleOf(device), WDFCMRESLIST(nullptr));
    m_node->hardwarePrepared = false;
    m_node->state = DeviceState::Stopped;
    return status;
}

// Refuses while file objects are open and when query-remove vetoes; otherwise it tears down and
// deletes the device at once.
NTSTATUS DeviceNode::remove()
{
    switch (m_node->state)
    {
    case DeviceState::Added:
    case DeviceState::Started:
    case DeviceState::Suspended:
    case DeviceState::Stopped:
        break;
    default:
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (m_node->openFiles > 0)
    {
        return STATUS_UNSUCCESSFUL;
    }
    FxDevice* device = m_node->device;
    if (NTSTATUS veto = call(device->pnpPower().EvtDeviceQueryRemove, handleOf(device));
        !NT_SUCCESS(veto))
    {
        return veto;
    }
    tearDown(*m_node);
    finishRemoval(*m_node);
    return STATUS_SUCCESS;
}

// Cannot be vetoed. The surprise-removal callback runs before teardown. The flag is set before the
// count is read, so a close racing on another thread either sees the flag or leaves a count of 0
// for this check.
void DeviceNode::surpriseRemove()
{
    switch (m_node->state)
    {
    case DeviceState::Added:
    case DeviceState::Started:
    case DeviceState::Suspended:
    case DeviceState::Stopped:
        break;
    default:
        return;
    }
    FxDevice* device = m_node->device;
    m_node->surpriseRemoved = true;
    call(device->pnpPower().EvtDeviceSurpriseRemoval, handleOf(device));
    tearDown(*m_node);
    m_node->state = DeviceState::SurpriseRemoved;
    m_node->awaitingLastClose = true;
    if (m_node->openFiles == 0 && m_node->awaitingLastClose.exchange(false))
    {
        finishRemoval(*m_node);
    }
}

DeviceState DeviceNode::state() const
{
    return m_node->state;
}

WDFDEVICE DeviceNode::device() const
{
    return m_node->device == nullptr ? nullptr : handleOf(m_node->device);
}

const std::u16string& DeviceNode::hardwareId() const
{
    return m_node->hardwareId;
}

const std::u16string& DeviceNode::instanceId() const
{
    return m_node->instanceId;
}

// Empty when the node has no device.
std::vector<std::u16string> DeviceNode::interfacePaths() const
{
    return m_node->device == nullptr ? std::vector<std::u16string>()
                                     : enabledInterfacePaths(m_node->device);
}

namespace detail
{
// Interfaces are reset before the handle table deletes the objects they may refer to.
void resetFramework()
{
    resetInterfaces();
    handleTable().reset();
}
} // namespace detail

} // namespace km
