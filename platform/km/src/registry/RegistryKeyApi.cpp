// Framework registry keys over the registry store.
#include "../Internal.h"
#include "../fx/NodeState.h"

#include <km/DeviceRegistry.h>
#include <km/fx/FxDevice.h>
#include <km/fx/FxDriver.h>
#include <km/wdf/Registry.h>

#include <registry/Store.h>

#include <string>

namespace km::fx
{
namespace
{

using QX::Registry::ErrorCode;
using QX::Registry::Hive;
using QX::Registry::Store;

// An open key: the store it was found in and its path there.
class FxKey : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::Key;

    // The store is kept with the key, so later queries and assignments use the same store the key
    // was opened in.
    FxKey(Store store, std::u16string path, ACCESS_MASK access)
        : FxObject(ObjectKind::Key), m_store(std::move(store)), m_path(std::move(path)),
          m_access(access)
    {
    }

    Store& store() { return m_store; }
    const std::u16string& path() const { return m_path; }
    ACCESS_MASK access() const { return m_access; }

private:
    Store m_store;
    std::u16string m_path;
    ACCESS_MASK m_access;
};

// How a failure of the store reads to a driver. A key that vanished under an open handle is a
// deleted key.
NTSTATUS statusOf(ErrorCode code)
{
    // ErrorCode::KeyHasSubkeys and ErrorCode::InvalidRequest have no specific mapping and become
    // STATUS_UNSUCCESSFUL.
    switch (code)
    {
    case ErrorCode::Ok:
        return STATUS_SUCCESS;
    case ErrorCode::KeyNotFound:
        return STATUS_KEY_DELETED;
    case ErrorCode::ValueNotFound:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case ErrorCode::InvalidName:
        return STATUS_INVALID_PARAMETER;
    case ErrorCode::DamagedFile:
        return STATUS_REGISTRY_CORRUPT;
    case ErrorCode::IoError:
        return STATUS_REGISTRY_IO_FAILED;
    case ErrorCode::KeyHasSubkeys:
    case ErrorCode::InvalidRequest:
        break;
    }
    return STATUS_UNSUCCESSFUL;
}

// Rejects a missing string and a byte length that is not a whole number of WCHARs. A null buffer
// is accepted only with length zero, and then gives an empty view.
bool readValueName(PCUNICODE_STRING valueName, std::u16string_view& name)
{
    if (valueName == nullptr || (valueName->Length % sizeof(WCHAR)) != 0 ||
        (valueName->Buffer == nullptr && valueName->Length != 0))
    {
        return false;
    }
    name = std::u16string_view(valueName->Buffer, valueName->Length / sizeof(WCHAR));
    return true;
}

// The service name the driver was loaded under.
std::u16string serviceNameOfDevice(FxDevice* device)
{
    // A device with no driver of its own is treated as belonging to the driver that is running
    // now. If there is none, the service name is empty.
    FxDriver* driver = device->driver();
    if (driver == nullptr)
    {
        driver = FxDriver::current();
    }
    if (driver == nullptr)
    {
        return std::u16string();
    }
    return std::u16string(serviceNameOf(driver->registryPath()));
}

// Finds the software key, making it on first use.
NTSTATUS obtainSoftwareKey(Store& store, const std::u16string& path)
{
    // Unlike statusOf, a missing key here is not reported as deleted: it is created. Any other
    // store failure is passed through statusOf.
    QX::Registry::Status found = store.openKey(Hive::LocalMachine, path);
    if (found.ok())
    {
        return STATUS_SUCCESS;
    }
    if (found.code() != ErrorCode::KeyNotFound)
    {
        return statusOf(found.code());
    }
    QX::Registry::Result<bool> created = store.createKey(Hive::LocalMachine, path);
    return created.ok() ? STATUS_SUCCESS : statusOf(created.code());
}

} // namespace
} // namespace km::fx

using namespace km::fx;

NTSTATUS WdfDeviceOpenRegistryKey(WDFDEVICE device, ULONG deviceInstanceKeyType,
                                  ACCESS_MASK desiredAccess, PWDF_OBJECT_ATTRIBUTES keyAttributes,
                                  WDFKEY* key)
{
    if (key == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    *key = nullptr;
    FxDevice* object = resolve<FxDevice>(device, "WdfDeviceOpenRegistryKey");
    if (object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    if (!km::detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfDeviceOpenRegistryKey"))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Only the driver software key is supported. Any other key type is rejected.
    if (deviceInstanceKeyType != PLUGPLAY_REGKEY_DRIVER)
    {
        return STATUS_INVALID_PARAMETER;
    }
    const std::shared_ptr<NodeState>& node = object->node();
    if (!node)
    {
        // Only a device the PnP manager enumerated has a node, and so a software key.
        return STATUS_INVALID_DEVICE_STATE;
    }
    // A store is obtained on each call. It is moved into the key object, and every later call on
    // that key uses it.
    QX::Registry::Result<QX::Registry::Store> store = QX::Registry::Store::fromEnvironment();
    if (!store.ok())
    {
        return STATUS_REGISTRY_IO_FAILED;
    }
    std::u16string path =
        km::deviceSoftwareKeyPath(serviceNameOfDevice(object), node->hardwareId, node->instanceId);
    NTSTATUS status = obtainSoftwareKey(store.value(), path);
    if (!NT_SUCCESS(status))
    {
        return status;
    }

    // The key is parented to the device unless the attributes name another parent. A parent that
    // cannot be resolved fails the call before the key is made.
    FxObject* parent = object;
    if (keyAttributes != nullptr && keyAttributes->ParentObject != nullptr)
    {
        parent = lookup(keyAttributes->ParentObject, nullptr, "WdfDeviceOpenRegistryKey");
        if (parent == nullptr)
        {
            return STATUS_INVALID_PARAMETER;
        }
    }
    auto* keyObject = new FxKey(std::move(store.value()), std::move(path), desiredAccess);
    status = keyObject->attach(parent, keyAttributes);
    if (!NT_SUCCESS(status))
    {
        delete keyObject;
        return status;
    }
    *key = static_cast<WDFKEY>(keyObject->handle());
    return STATUS_SUCCESS;
}

NTSTATUS WdfRegistryQueryULong(WDFKEY key, PCUNICODE_STRING valueName, PULONG value)
{
    FxKey* object = resolve<FxKey>(key, "WdfRegistryQueryULong");
    if (object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    if (!km::detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfRegistryQueryULong"))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    std::u16string_view name;
    if (!readValueName(valueName, name) || value == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    // If the value is missing, the result is STATUS_OBJECT_NAME_NOT_FOUND. If the key has been
    // removed from the store, the result is STATUS_KEY_DELETED.
    QX::Registry::Result<QX::Registry::Value> stored =
        object->store().getValue(Hive::LocalMachine, object->path(), name);
    if (!stored.ok())
    {
        return statusOf(stored.code());
    }
    std::optional<uint32_t> number = stored.value().toDword();
    // A value that exists but cannot be read as a DWORD gives STATUS_OBJECT_TYPE_MISMATCH, and
    // *value is left unchanged.
    if (!number)
    {
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
    *value = *number;
    return STATUS_SUCCESS;
}

NTSTATUS WdfRegistryAssignULong(WDFKEY key, PCUNICODE_STRING valueName, ULONG value)
{
    FxKey* object = resolve<FxKey>(key, "WdfRegistryAssignULong");
    if (object == nullptr)
    {
        return STATUS_INVALID_HANDLE;
    }
    if (!km::detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfRegistryAssignULong"))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    std::u16string_view name;
    if (!readValueName(valueName, name))
    {
        return STATUS_INVALID_PARAMETER;
    }
    QX::Registry::Status written = object->store().setValue(
        Hive::LocalMachine, object->path(), name, QX::Registry::Value::fromDword(value));
    return statusOf(written.code());
}

VOID WdfRegistryClose(WDFKEY key)
{
    FxKey* object = resolve<FxKey>(key, "WdfRegistryClose");
    if (object == nullptr)
    {
        return;
    }
    if (!km::detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfRegistryClose"))
    {
        return;
    }
    // The key is released through the framework object's deletion, so it follows the same path as
    // a parent-driven delete.
    object->deleteObject();
}
