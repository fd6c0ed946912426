/*
 * Builds a framework device from its initialisation record and keeps what the record configured:
 * PnP and power callbacks, request and file object attributes, I/O and device type, and the shared
 * node. The WdfDeviceInit routines fill the record at passive level, and WdfDeviceCreate turns it
 * into an FxDevice attached to the driver, linking the node back to the new device. Device
 * interfaces are registered in the interface registry and enabled at once when the node is already
 * started or suspended. Queues, the default queue and capabilities are guarded by frameworkMutex;
 * the I/O request count wakes the scheduler whenever it drops.
 */
#include "DeviceInterfaces.h"
#include "NodeState.h"

#include "../Internal.h"

#include <km/fx/FxQueue.h>

#include <algorithm>

namespace km::fx
{

// Takes a copy of every setting, so later changes to the record do not reach the device.
FxDevice::FxDevice(FxDriver* driver, const WDFDEVICE_INIT& init)
    : FxObject(ObjectKind::Device), m_pnpPower(init.pnpPower),
      m_hasRequestAttributes(init.hasRequestAttributes),
      m_requestAttributes(init.requestAttributes), m_hasFileObjectConfig(init.hasFileObjectConfig),
      m_fileObjectConfig(init.fileObjectConfig),
      m_hasFileObjectAttributes(init.hasFileObjectAttributes),
      m_fileObjectAttributes(init.fileObjectAttributes), m_ioType(init.ioType),
      m_deviceType(init.deviceType), m_node(init.node)
{
    // Capabilities start from the library defaults until WdfDeviceSetPnpCapabilities replaces
    // them.
    WDF_DEVICE_PNP_CAPABILITIES_INIT(&m_capabilities);
    if (m_node)
    {
        // A snapshot of the node's resources at creation time.
        m_resources = m_node->resources;
    }
    // The attributes name their parent only for the call that used them.
    m_requestAttributes.ParentObject = nullptr;
    m_fileObjectAttributes.ParentObject = nullptr;
}

// Forgetting interfaces first reports every enabled path as removed. The node is unlinked only if
// it still points at this device, so a later device on the same node keeps its link.
FxDevice::~FxDevice()
{
    forgetInterfaces(this);
    if (m_node && m_node->device == this)
    {
        m_node->device = nullptr;
    }
}

const WDF_OBJECT_ATTRIBUTES* FxDevice::requestAttributes() const
{
    return m_hasRequestAttributes ? &m_requestAttributes : nullptr;
}

const WDF_FILEOBJECT_CONFIG* FxDevice::fileObjectConfig() const
{
    return m_hasFileObjectConfig ? &m_fileObjectConfig : nullptr;
}

const WDF_OBJECT_ATTRIBUTES* FxDevice::fileObjectAttributes() const
{
    return m_hasFileObjectAttributes ? &m_fileObjectAttributes : nullptr;
}

void FxDevice::setPnpCapabilities(const WDF_DEVICE_PNP_CAPABILITIES& capabilities)
{
    std::lock_guard lock(frameworkMutex());
    m_capabilities = capabilities;
}

NTSTATUS FxDevice::addInterface(const GUID& guid, std::u16string referenceString)
{
    // Without a node the path uses a fixed hardware and instance ID, so two such devices with the
    // same GUID and reference string get the same path.
    std::u16string hardwareId = m_node ? m_node->hardwareId : u"ROOT\\QXKM";
    std::u16string instanceId = m_node ? m_node->instanceId : u"0000";
    Interface entry{guid, referenceString,
                    registerInterface(this, guid, referenceString, hardwareId, instanceId)};
    bool started = false;
    {
        std::lock_guard lock(frameworkMutex());
        m_interfaces.push_back(entry);
        // Read under the lock together with the push, so the decision matches the interface list
        // just updated.
        started = m_node && (m_node->state == DeviceState::Started ||
                             m_node->state == DeviceState::Suspended);
    }
    if (started)
    {
        // Enables every not yet enabled interface of this device, and only the newly enabled ones
        // are reported.
        enableInterfaces(this, true);
    }
    return STATUS_SUCCESS;
}

std::vector<FxDevice::Interface> FxDevice::interfaces() const
{
    std::lock_guard lock(frameworkMutex());
    return m_interfaces;
}

// Only one default queue: a second call fails with STATUS_INVALID_DEVICE_STATE until
// unregisterQueue clears the first.
NTSTATUS FxDevice::setDefaultQueue(FxQueue* queue)
{
    std::lock_guard lock(frameworkMutex());
    if (m_defaultQueue != nullptr)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    m_defaultQueue = queue;
    return STATUS_SUCCESS;
}

void FxDevice::registerQueue(FxQueue* queue)
{
    std::lock_guard lock(frameworkMutex());
    m_queues.push_back(queue);
}

// Removing the default queue also clears the default, so WdfDeviceGetDefaultQueue then returns
// null.
void FxDevice::unregisterQueue(FxQueue* queue)
{
    std::lock_guard lock(frameworkMutex());
    std::erase(m_queues, queue);
    if (m_defaultQueue == queue)
    {
        m_defaultQueue = nullptr;
    }
}

std::vector<FxQueue*> FxDevice::queues() const
{
    std::lock_guard lock(frameworkMutex());
    return m_queues;
}

void FxDevice::ioRequestStarted()
{
    ++m_ioRequests;
}

// Waking the scheduler lets anything waiting for outstanding requests to drain look at the count
// again.
void FxDevice::ioRequestFinished()
{
    --m_ioRequests;
    if (detail::hasScheduler())
    {
        detail::currentScheduler().wake();
    }
}

namespace
{
// A null record is reported and refused before the level check; above passive level
// checkIrqlAtMost reports and the call is refused.
bool checkInit(PWDFDEVICE_INIT deviceInit, const char* routine)
{
    if (deviceInit == nullptr)
    {
        violation(std::string(routine) + " with a null device initialisation record");
        return false;
    }
    return detail::checkIrqlAtMost(PASSIVE_LEVEL, routine);
}
} // namespace

} // namespace km::fx

using namespace km::fx;

VOID WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT deviceInit,
                                            PWDF_PNPPOWER_EVENT_CALLBACKS callbacks)
{
    if (!checkInit(deviceInit, "WdfDeviceInitSetPnpPowerEventCallbacks"))
    {
        return;
    }
    // The whole callback record is copied, so the size must match exactly.
    if (callbacks->Size != sizeof(WDF_PNPPOWER_EVENT_CALLBACKS))
    {
        violation("WdfDeviceInitSetPnpPowerEventCallbacks with a record of the wrong size");
        return;
    }
    deviceInit->pnpPower = *callbacks;
}

VOID WdfDeviceInitSetRequestAttributes(PWDFDEVICE_INIT deviceInit,
                                       PWDF_OBJECT_ATTRIBUTES requestAttributes)
{
    if (!checkInit(deviceInit, "WdfDeviceInitSetRequestAttributes"))
    {
        return;
    }
    // A parent in the attributes is refused, since the attributes are applied later to objects the
    // framework parents itself.
    if (requestAttributes->Size != sizeof(WDF_OBJECT_ATTRIBUTES) ||
        requestAttributes->ParentObject != nullptr)
    {
        violation("WdfDeviceInitSetRequestAttributes with a bad attribute record");
        return;
    }
    deviceInit->hasRequestAttributes = true;
    deviceInit->requestAttributes = *requestAttributes;
}

VOID WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT deviceInit,
                                      PWDF_FILEOBJECT_CONFIG fileObjectConfig,
                                      PWDF_OBJECT_ATTRIBUTES fileObjectAttributes)
{
    if (!checkInit(deviceInit, "WdfDeviceInitSetFileObjectConfig"))
    {
        return;
    }
    // The file object attributes are optional, and only their size is checked when present.
    if (fileObjectConfig->Size != sizeof(WDF_FILEOBJECT_CONFIG) ||
        (fileObjectAttributes != nullptr &&
         fileObjectAttributes->Size != sizeof(WDF_OBJECT_ATTRIBUTES)))
    {
        violation("WdfDeviceInitSetFileObjectConfig with a record of the wrong size");
        return;
    }
    deviceInit->hasFileObjectConfig = true;
    deviceInit->fileObjectConfig = *fileObjectConfig;
    if (fileObjectAttributes != nullptr)
    {
        deviceInit->hasFileObjectAttributes = true;
        deviceInit->fileObjectAttributes = *fileObjectAttributes;
    }
}

VOID WdfDeviceInitSetIoType(PWDFDEVICE_INIT deviceInit, WDF_DEVICE_IO_TYPE ioType)
{
    if (checkInit(deviceInit, "WdfDeviceInitSetIoType"))
    {
        deviceInit->ioType = ioType;
    }
}

VOID WdfDeviceInitSetDeviceType(PWDFDEVICE_INIT deviceInit, DEVICE_TYPE deviceType)
{
    if (checkInit(deviceInit, "WdfDeviceInitSetDeviceType"))
    {
        deviceInit->deviceType = deviceType;
    }
}

VOID WdfDeviceInitSetExclusive(PWDFDEVICE_INIT deviceInit, BOOLEAN isExclusive)
{
    if (checkInit(deviceInit, "WdfDeviceInitSetExclusive"))
    {
        deviceInit->exclusive = isExclusive != FALSE;
    }
}

// Only records WdfPdoInitAllocate made are freed here; a record the PnP manager supplied belongs
// to it.
VOID WdfDeviceInitFree(PWDFDEVICE_INIT deviceInit)
{
    if (deviceInit == nullptr)
    {
        return;
    }
    if (!deviceInit->allocatedByFramework)
    {
        violation("WdfDeviceInitFree of a record the PnP manager handed to the driver");
        return;
    }
    delete deviceInit;
}

// Steps run in order: check the record, refuse a parent, require a driver, build the device,
// attach it to the driver, link the node, free a framework-made record, and clear the caller's
// pointer. On any failure *deviceInit is left as it was, so the caller still owns the record.
NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* deviceInit, PWDF_OBJECT_ATTRIBUTES deviceAttributes,
                         WDFDEVICE* device)
{
    if (deviceInit == nullptr || !checkInit(*deviceInit, "WdfDeviceCreate"))
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (deviceAttributes != nullptr && deviceAttributes->ParentObject != nullptr)
    {
        return STATUS_WDF_PARENT_ASSIGNMENT_NOT_ALLOWED;
    }
    PWDFDEVICE_INIT init = *deviceInit;
    if (init->driver == nullptr)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    auto* created = new FxDevice(init->driver, *init);
    NTSTATUS status = created->attach(init->driver, deviceAttributes);
    if (!NT_SUCCESS(status))
    {
        // The node has not been linked yet, so deleting the unattached device leaves nothing
        // pointing at it.
        delete created;
        return status;
    }
    if (init->node)
    {
        init->node->device = created;
    }
    // A record the PnP manager supplied is not deleted, but the caller's pointer is still cleared
    // below.
    if (init->allocatedByFramework)
    {
        delete init;
    }
    *deviceInit = nullptr;
    *device = static_cast<WDFDEVICE>(created->handle());
    return STATUS_SUCCESS;
}

VOID WdfDeviceSetPnpCapabilities(WDFDEVICE device, PWDF_DEVICE_PNP_CAPABILITIES capabilities)
{
    if (FxDevice* object = resolve<FxDevice>(device, "WdfDeviceSetPnpCapabilities"))
    {
        if (capabilities->Size != sizeof(WDF_DEVICE_PNP_CAPABILITIES))
        {
            violation("WdfDeviceSetPnpCapabilities with a record of the wrong size");
            return;
        }
        object->setPnpCapabilities(*capabilities);
    }
}

NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE device, const GUID* interfaceClassGUID,
                                        PCUNICODE_STRING referenceString)
{
    if (!km::detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfDeviceCreateDeviceInterface"))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    FxDevice* object = resolve<FxDevice>(device, "WdfDeviceCreateDeviceInterface");
    if (object == nullptr || interfaceClassGUID == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    std::u16string reference;
    if (referenceString != nullptr && referenceString->Buffer != nullptr)
    {
        // Length counts bytes, so 12 bytes give a 6-character reference string; a null buffer
        // gives an empty one and no \reference suffix.
        reference.assign(referenceString->Buffer, referenceString->Length / sizeof(WCHAR));
    }
    return object->addInterface(*interfaceClassGUID, reference);
}

WDFDRIVER WdfDeviceGetDriver(WDFDEVICE device)
{
    FxDevice* object = resolve<FxDevice>(device, "WdfDeviceGetDriver");
    if (object == nullptr || object->driver() == nullptr)
    {
        return nullptr;
    }
    return static_cast<WDFDRIVER>(object->driver()->handle());
}

// Null both for a bad handle and for a device with no default queue.
WDFQUEUE WdfDeviceGetDefaultQueue(WDFDEVICE device)
{
    FxDevice* object = resolve<FxDevice>(device, "WdfDeviceGetDefaultQueue");
    if (object == nullptr || object->defaultQueue() == nullptr)
    {
        return nullptr;
    }
    return static_cast<WDFQUEUE>(object->defaultQueue()->handle());
}
