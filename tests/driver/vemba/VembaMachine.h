// The kernel driver as it ships (its DriverEntry, so the device object is the protocol device)
// on the virtual clock, bound through the simulated host controller to the simulated audio
// interface, which is the judge of what the driver sends; user processes reach the driver
// through the port as programs do.
#pragma once

#include "PrivateRegistryFolder.h"

#include "vemba/USBDevice.h"

#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/Port.h>
#include <km/UsbBus.h>
#include <km/UserProcess.h>
#include <sim/AudioInterface.h>

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vemba_test
{

using Bytes = std::vector<UCHAR>;
using File = std::shared_ptr<km::DeviceFile>;

class VembaMachine
{
public:
    // Boots the kernel and loads the driver; the device is plugged in by plugIn.
    // entry: the driver's DriverEntry unless a test brings a driver of its own.
    explicit VembaMachine(QX::SIM::AudioInterface::tSettings settings = {},
                          PDRIVER_INITIALIZE entry = nullptr);
    ~VembaMachine();
    VembaMachine(const VembaMachine&) = delete;
    VembaMachine& operator=(const VembaMachine&) = delete;

    // Adds and starts the device; the status of the start.
    NTSTATUS plugIn();
    km::VirtualScheduler& clock() { return kernel.clock(); }
    LONGLONG now() const;
    Vemba::USBDevice& protocolDevice();
    File open();

    struct tReply
    {
        NTSTATUS status;
        Bytes output; // the bytes the driver returned
    };
    // A control request on file, waiting (on the clock) up to limit for its completion.
    tReply control(const File& file, ULONG code, const Bytes& input, size_t outputLength = 0,
                   LONGLONG limit = 10 * km::SECOND_TIME);
    // A control request that may stay pending; the output buffer lives in the returned record.
    struct tPending
    {
        std::shared_ptr<km::PendingIo> io;
        std::shared_ptr<Bytes> output;
        bool done() const { return io->done(); }
        NTSTATUS status() const { return io->result().status; }
        Bytes returned() const;
    };
    tPending controlAsync(const File& file, ULONG code, const Bytes& input,
                          size_t outputLength = 0);

    qxtest::PrivateRegistryFolder registry{"qxvemba"};
    const std::filesystem::path registryFolder = registry.path();
    km::VirtualKernel kernel;
    std::shared_ptr<QX::SIM::AudioInterface> device;
    std::shared_ptr<km::UsbBus> bus;
    std::unique_ptr<km::LoadedDriver> driver;
    std::unique_ptr<km::DeviceNode> node;
    std::unique_ptr<km::UserProcess> process = std::make_unique<km::UserProcess>();

private:
};

} // namespace vemba_test
