// The simulated audio interface on its bus under a device node of the loaded driver. The model
// stays the same across unplugging and plugging in, so what it received adds up over the run;
// every plug-in is a new bus and device node, as a real re-enumeration is.
#pragma once

#include <km/Pnp.h>
#include <km/UsbBus.h>
#include <sim/AudioInterface.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class SimulatedDevice
{
public:
    struct tSettings
    {
        std::optional<std::u16string> serialNumber; // the model's own when not given
        double driftPpm = 0.0;
    };

    SimulatedDevice(km::LoadedDriver& driver, const tSettings& settings);
    // Removes whatever is still there.
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Plugs the device in and starts it: the driver's add and start status, or
    // STATUS_DEVICE_ALREADY_ATTACHED (0xC0000038) when it is plugged in already.
    NTSTATUS plug();
    // Pulls the device out (surprise removal); false when it was not plugged in.
    bool unplug();
    bool plugged() const { return m_present != nullptr; }
    // The paths of the interfaces the plugged-in device has enabled; none while unplugged.
    std::vector<std::u16string> interfacePaths() const;

    // Takes the device away in order once its handles are gone, and lets go of every device
    // node and bus of the run; what stays with open handles is removed by surprise.
    void removeAll();

    QX::SIM::AudioInterface& model() { return *m_model; }
    const std::u16string& hardwareId() const { return m_hardwareId; }
    const std::u16string& instanceId() const { return m_instanceId; }

private:
    struct tGeneration
    {
        std::shared_ptr<km::UsbBus> bus;
        std::unique_ptr<km::DeviceNode> node;
    };

    km::LoadedDriver& m_driver;
    std::shared_ptr<QX::SIM::AudioInterface> m_model;
    std::u16string m_hardwareId;
    std::u16string m_instanceId;
    std::unique_ptr<tGeneration> m_present;
    std::vector<std::unique_ptr<tGeneration>> m_retired;
};
