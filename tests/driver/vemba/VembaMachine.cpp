/*
 * Builds a test machine from a simulated audio interface, a USB bus and the driver. The
 * constructor plugs the interface into the bus's host controller, loads the driver and creates a
 * device node that holds the bus as its resource; plugIn then starts that node. Tests open the
 * node's single interface path from the user process and send control requests, either waiting on
 * the virtual clock or keeping the pending I/O. The destructor tears down the process, node and
 * driver in that order, then reports each recorded bug check as a test failure.
 */
#include "VembaMachine.h"

#include "DriverEntry.h"

#include <km/BugCheck.h>
#include <km/Scheduler.h>
#include <usb/HostController.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vemba_test
{

VembaMachine::VembaMachine(QX::SIM::AudioInterface::tSettings settings, PDRIVER_INITIALIZE entry)
{
    device = std::make_shared<QX::SIM::AudioInterface>(std::move(settings));
    bus = std::make_shared<km::UsbBus>(0x200);
    EXPECT_TRUE(bus->controller().plugIn(device));
    // A null entry falls back to the shipped DriverEntry, so a test passes an entry only to load
    // another driver.
    driver = std::make_unique<km::LoadedDriver>(entry != nullptr ? entry : DriverEntry);
    EXPECT_EQ(driver->status(), STATUS_SUCCESS);
    node = std::make_unique<km::DeviceNode>(*driver, u"USB\\VID_2F1A&PID_1100", u"KA2");
    node->setResource(bus);
}

VembaMachine::~VembaMachine()
{
    // Handles close before the device goes.
    process.reset();
    node.reset();
    // Unloading runs only while the driver reports itself loaded; otherwise the object is just
    // released.
    if (driver && driver->loaded())
    {
        driver->unload();
    }
    driver.reset();
    // Bug checks raised at any point in the test, including the teardown above, each become a
    // separate failure.
    for (const km::BugCheckRecord& record : km::bugChecks())
    {
        ADD_FAILURE() << "bug check " << std::hex << record.code << ": " << record.message;
    }
}

NTSTATUS VembaMachine::plugIn()
{
    return node->plugIn();
}

LONGLONG VembaMachine::now() const
{
    return km::scheduler().now();
}

Vemba::USBDevice& VembaMachine::protocolDevice()
{
    return *static_cast<Vemba::USBDevice*>(getDevicePtr(node->device())->pDevice);
}

File VembaMachine::open()
{
    File file;
    const std::vector<std::u16string> paths = node->interfacePaths();
    // Exactly one interface path is expected; with none, the returned File stays empty.
    EXPECT_EQ(paths.size(), 1u);
    if (!paths.empty())
    {
        EXPECT_EQ(process->openDevice(paths.front(), file), STATUS_SUCCESS);
    }
    return file;
}

Bytes VembaMachine::tPending::returned() const
{
    km::IoResult result = io->result();
    // The count is capped at the buffer's size, so an information value of 10 on a 4-byte buffer
    // returns 4 bytes.
    size_t count = std::min<size_t>(result.information, output->size());
    return Bytes(output->begin(), output->begin() + count);
}

VembaMachine::tPending VembaMachine::controlAsync(const File& file, ULONG code, const Bytes& input,
                                                  size_t outputLength)
{
    tPending pending;
    pending.output = std::make_shared<Bytes>(outputLength, 0xEE);
    pending.io = file->deviceIoControlAsync(
        code, input.empty() ? nullptr : input.data(), static_cast<ULONG>(input.size()),
        outputLength == 0 ? nullptr : pending.output->data(), static_cast<ULONG>(outputLength));
    return pending;
}

VembaMachine::tReply VembaMachine::control(const File& file, ULONG code, const Bytes& input,
                                           size_t outputLength, LONGLONG limit)
{
    tPending pending = controlAsync(file, code, input, outputLength);
    pending.io->wait(limit);
    // Output is copied only if the request completed within limit; a reply that is still pending
    // keeps its status and carries no bytes.
    return tReply{pending.status(), pending.done() ? pending.returned() : Bytes{}};
}

} // namespace vemba_test
