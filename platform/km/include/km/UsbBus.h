// The USB bus under a device node: a simulated host controller driven by the kernel's
// scheduler. Every microframe hook of the scheduler runs one microframe of the controller, so
// the virtual clock and the real-time scheduler both drive it; its completions run as DPCs.
// The real-time scheduler sleeps until the controller has work (a transfer to run, a request
// that ends, a message the device will send) and runs the microframes between together.
//
// A test or host creates the bus after booting the kernel, plugs a device model into its
// controller and attaches the bus to a device node before the node is added:
//
//     auto bus = std::make_shared<km::UsbBus>();
//     bus->controller().plugIn(model);
//     node.setResource(bus);
//
// WdfUsbTargetDeviceCreate then finds the bus through the framework device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace QX::USB
{
class HostController;
}

namespace km
{

class UsbBus
{
public:
    explicit UsbBus(uint32_t firstFrameNumber = 0);
    // Detaches from the scheduler; every request must have completed.
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    QX::USB::HostController& controller() { return *m_controller; }

    // Runs routine at DISPATCH_LEVEL at the start of the next microframe, before the controller
    // runs it (the framework's retries use it so that each attempt is a microframe apart).
    void runAtNextMicroframe(std::function<void()> routine);
    // A request went to the controller: the scheduler looks again at when the bus has work.
    void requestSubmitted();

private:
    struct Deferred;

    void onMicroframe();
    std::optional<uint64_t> microframesUntilWork() const;

    std::unique_ptr<QX::USB::HostController> m_controller;
    std::shared_ptr<Deferred> m_deferred;
    uint64_t m_hook = 0;
};

} // namespace km
