// The PnP manager of the stand-in: loading and unloading a driver, and the life of a device
// node from arrival through start, power changes and removal, with the framework's callbacks
// in the framework's order.
//
//   start:    prepare hardware, D0 entry, (queues dispatch), self-managed I/O init (first
//             start) or restart, interfaces enabled
//   suspend:  self-managed I/O suspend, queues stop (EvtIoStop for the driver's requests),
//             D0 exit
//   resume:   D0 entry, queues restart, self-managed I/O restart
//   stop:     as suspend, then release hardware (a later start prepares it again)
//   remove:   interfaces disabled, self-managed I/O suspend, queues purged, D0 exit (D3 final),
//             release hardware, self-managed I/O flush, self-managed I/O cleanup, device deleted
//   surprise: surprise-removal callback, interfaces disabled, then as remove up to the flush;
//             cleanup and deletion follow when the last handle closes
#pragma once

#include <km/Wdf.h>

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace km
{

namespace fx
{
struct NodeState;
}

class LoadedDriver
{
public:
    // Creates the driver object and runs entry at PASSIVE_LEVEL; check status().
    LoadedDriver(PDRIVER_INITIALIZE entry, std::u16string serviceName = u"qorx4usb");
    // Unloads if still loaded.
    ~LoadedDriver();
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;

    NTSTATUS status() const { return m_status; }
    bool loaded() const { return m_loaded; }
    PDRIVER_OBJECT driverObject() { return &m_driverObject; }
    const std::u16string& registryPath() const { return m_registryPath; }

    // Runs the unload routine (every device node must be gone), then stops the system with
    // DRIVER_VERIFIER_DETECTED_VIOLATION if pool is still charged to any tag.
    void unload();

private:
    DRIVER_OBJECT m_driverObject{};
    std::u16string m_serviceName;
    std::u16string m_registryPath;
    NTSTATUS m_status = STATUS_UNSUCCESSFUL;
    bool m_loaded = false;
};

enum class DeviceState
{
    Absent,          // no device object
    Added,           // device object created, not started
    Started,         // in D0
    Suspended,       // started, out of D0
    Stopped,         // hardware released for a rebalance; start brings it back
    SurpriseRemoved, // gone; the device object waits for its last handle
    Removed,         // device object deleted
    Failed,          // add or start failed; device object deleted
};

const char* deviceStateName(DeviceState state);

class DeviceNode
{
public:
    DeviceNode(LoadedDriver& driver, std::u16string hardwareId = u"ROOT\\QXKM",
               std::u16string instanceId = u"0000");
    // Removes the device if it is still there (surprise removal when handles are open).
    ~DeviceNode();
    DeviceNode(const DeviceNode&) = delete;
    DeviceNode& operator=(const DeviceNode&) = delete;

    // Bus data for the device, set before add (the framework device can read it).
    template <class T> void setResource(std::shared_ptr<T> resource)
    {
        setResource(std::type_index(typeid(T)), std::static_pointer_cast<void>(resource));
    }

    NTSTATUS add();
    NTSTATUS start();
    NTSTATUS plugIn();
    NTSTATUS suspend(WDF_POWER_DEVICE_STATE target = WdfPowerDeviceD3);
    NTSTATUS resume();
    NTSTATUS stop();
    // Orderly removal; vetoed (STATUS_UNSUCCESSFUL) while handles are open or when the
    // driver's query-remove callback refuses.
    NTSTATUS remove();
    void surpriseRemove();

    DeviceState state() const;
    WDFDEVICE device() const;
    const std::u16string& hardwareId() const;
    const std::u16string& instanceId() const;
    // Paths of the device's interfaces that are enabled now.
    std::vector<std::u16string> interfacePaths() const;

private:
    void setResource(std::type_index type, std::shared_ptr<void> resource);

    LoadedDriver& m_driver;
    std::shared_ptr<fx::NodeState> m_node;
};

// Framework objects alive in the process (all kinds), for leak checks after an unload.
size_t liveFrameworkObjects();

} // namespace km
