// The framework device object and what its initialisation record collects.
#pragma once

#include <km/fx/FxDriver.h>

#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace km::fx
{
class FxDevice;
class FxFileObject;
class FxQueue;
struct NodeState;
} // namespace km::fx

// What a driver sets up before it creates a device.
struct WDFDEVICE_INIT
{
    km::fx::FxDriver* driver = nullptr;
    std::shared_ptr<km::fx::NodeState> node;
    WDF_PNPPOWER_EVENT_CALLBACKS pnpPower{};
    bool hasRequestAttributes = false;
    WDF_OBJECT_ATTRIBUTES requestAttributes{};
    bool hasFileObjectConfig = false;
    WDF_FILEOBJECT_CONFIG fileObjectConfig{};
    bool hasFileObjectAttributes = false;
    WDF_OBJECT_ATTRIBUTES fileObjectAttributes{};
    WDF_DEVICE_IO_TYPE ioType = WdfDeviceIoBuffered;
    DEVICE_TYPE deviceType = FILE_DEVICE_UNKNOWN;
    bool exclusive = false;
    // The record was allocated by the framework for a device of its own (a child), so
    // WdfDeviceInitFree may free it.
    bool allocatedByFramework = false;
};

namespace km::fx
{

class FxDevice : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::Device;

    struct Interface
    {
        GUID guid;
        std::u16string referenceString;
        std::u16string path; // set when the interface is registered
    };

    FxDevice(FxDriver* driver, const WDFDEVICE_INIT& init);
    ~FxDevice() override;

    const WDF_PNPPOWER_EVENT_CALLBACKS& pnpPower() const { return m_pnpPower; }
    const WDF_OBJECT_ATTRIBUTES* requestAttributes() const;
    const WDF_FILEOBJECT_CONFIG* fileObjectConfig() const;
    const WDF_OBJECT_ATTRIBUTES* fileObjectAttributes() const;
    WDF_DEVICE_IO_TYPE ioType() const { return m_ioType; }
    DEVICE_TYPE deviceType() const { return m_deviceType; }
    const std::shared_ptr<NodeState>& node() const { return m_node; }

    void setPnpCapabilities(const WDF_DEVICE_PNP_CAPABILITIES& capabilities);
    const WDF_DEVICE_PNP_CAPABILITIES& pnpCapabilities() const { return m_capabilities; }

    NTSTATUS addInterface(const GUID& guid, std::u16string referenceString);
    std::vector<Interface> interfaces() const;

    FxQueue* defaultQueue() const { return m_defaultQueue; }
    NTSTATUS setDefaultQueue(FxQueue* queue);
    void registerQueue(FxQueue* queue);
    void unregisterQueue(FxQueue* queue);
    std::vector<FxQueue*> queues() const;

    // Power: while the device is out of D0 power-managed queues hold their requests.
    bool inWorkingState() const { return m_inWorkingState; }
    void setWorkingState(bool working) { m_inWorkingState = working; }

    // I/O requests of the device not yet completed; removal waits for them.
    void ioRequestStarted();
    void ioRequestFinished();
    long ioRequestsOutstanding() const { return m_ioRequests.load(); }

    // Bus data the PnP manager attached to the device node (a USB device, a registry key).
    template <class T> std::shared_ptr<T> resource() const
    {
        auto it = m_resources.find(std::type_index(typeid(T)));
        return it == m_resources.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    bool driverMayDelete() const override { return false; }

private:
    WDF_PNPPOWER_EVENT_CALLBACKS m_pnpPower;
    bool m_hasRequestAttributes;
    WDF_OBJECT_ATTRIBUTES m_requestAttributes;
    bool m_hasFileObjectConfig;
    WDF_FILEOBJECT_CONFIG m_fileObjectConfig;
    bool m_hasFileObjectAttributes;
    WDF_OBJECT_ATTRIBUTES m_fileObjectAttributes;
    WDF_DEVICE_IO_TYPE m_ioType;
    DEVICE_TYPE m_deviceType;
    std::shared_ptr<NodeState> m_node;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_resources;
    WDF_DEVICE_PNP_CAPABILITIES m_capabilities{};
    std::vector<Interface> m_interfaces;
    FxQueue* m_defaultQueue = nullptr;
    std::vector<FxQueue*> m_queues;
    std::atomic<bool> m_inWorkingState{false};
    std::atomic<long> m_ioRequests{0};
};

} // namespace km::fx
