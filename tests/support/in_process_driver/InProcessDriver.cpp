/*
 * Hosts a test driver module in this process on a virtual kernel, with a simulated USB audio
 * interface as its device, so tests can plug it in, pull it out and drive it through the
 * in-process bridge. start loads the module with dlopen, runs its DriverEntry, builds the
 * recording device model and the bridge, and can plug in at once. plug and unplug run inside the
 * bridge. Each plug attaches a new bus and device node, a generation, to the one model. Removed
 * generations are kept until finish, which tears everything down once and in order: bridge, nodes,
 * buses, driver, bug-check report, library, kernel, low memory, registry folder.
 */
#include "InProcessDriver.h"

#include "PrivateRegistryFolder.h"

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>

#include <km/BugCheck.h>
#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/UsbBus.h>
#include <km/VirtualScheduler.h>
#include <sim/AudioInterface.h>
#include <usb/HostController.h>
#include <winkm/InProcessKernel.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <sys/mman.h>

namespace qxtest
{
// Holds everything finish tears down; present is the generation plugged in now, or null when
// nothing is plugged.
struct InProcessDriver::tMachine
{
    // One plug-in: the bus the model sits on and the device node the driver sees; finish resets
    // the node before the bus is released.
    struct tGeneration
    {
        std::shared_ptr<km::UsbBus> bus;
        std::unique_ptr<km::DeviceNode> node;
    };

    std::unique_ptr<km::VirtualKernel> kernel;
    void* library = nullptr;
    std::unique_ptr<km::LoadedDriver> driver;
    std::shared_ptr<QX::SIM::AudioInterface> model;
    std::unique_ptr<winkm::InProcessKernel> bridge;
    std::unique_ptr<tGeneration> present;
    // Generations already unplugged, or whose plug-in failed, stay here so their nodes and buses
    // live on until finish.
    std::vector<std::unique_ptr<tGeneration>> retired;
};

namespace
{
// Widens each byte to char16_t on its own, so it gives the right text only for ASCII, such as the
// hardware ID built in plug.
std::u16string ascii(const char* text)
{
    std::u16string out;
    for (; *text != 0; ++text)
        out += static_cast<char16_t>(*text);
    return out;
}
} // namespace

InProcessDriver::InProcessDriver(bool callerIs32Bit)
    : m_callerIs32Bit(callerIs32Bit), m_machine(std::make_unique<tMachine>())
{
}

InProcessDriver::~InProcessDriver()
{
    // Only a driver that was started and not yet finished is torn down, so a start that failed
    // partway still has its partial state released.
    if (m_started && !m_finished)
        finish();
}

bool InProcessDriver::start(bool plugIn)
{
    m_started = true;
    // m_started is set before anything can fail, so the destructor's finish also cleans up after
    // an early return; QX_REGISTRY_DIR now names a fresh folder.
    m_registry = std::make_unique<PrivateRegistryFolder>("qxscenario");

    tMachine& m = *m_machine;
    m.kernel = std::make_unique<km::VirtualKernel>();
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than mid-test;
    // RTLD_LOCAL keeps the module's symbols out of later global lookups.
    m.library = ::dlopen(QX_TEST_DRIVER_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (m.library == nullptr)
    {
        ADD_FAILURE() << "cannot load " << QX_TEST_DRIVER_MODULE << ": " << ::dlerror();
        return false;
    }
    const auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(::dlsym(m.library, "DriverEntry"));
    if (entry == nullptr)
    {
        ADD_FAILURE() << QX_TEST_DRIVER_MODULE << " exports no DriverEntry";
        return false;
    }
    m.driver = std::make_unique<km::LoadedDriver>(entry);
    if (m.driver->status() != STATUS_SUCCESS)
    {
        ADD_FAILURE() << "DriverEntry returned 0x" << std::hex << m.driver->status();
        return false;
    }
    m.model = std::make_shared<QX::SIM::AudioInterface>(QX::SIM::AudioInterface::tSettings{});
    m.model->setRecording(true);
    m.bridge = std::make_unique<winkm::InProcessKernel>(m_callerIs32Bit);
    // With plugIn false the device can be plugged later through plug(), and the result is start's
    // success alone.
    return !plugIn || plug();
}

bool InProcessDriver::plug()
{
    tMachine& m = *m_machine;
    // Fails before start has built the bridge, or while a generation is present: only one device
    // is plugged in at a time.
    if (!m.bridge || m.present)
        return false;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    m.bridge->enter(
        [&]
        {
            auto generation = std::make_unique<tMachine::tGeneration>();
            generation->bus = std::make_shared<km::UsbBus>();
            // When the controller refuses the model, status stays STATUS_UNSUCCESSFUL and the
            // generation is freed when the lambda ends.
            if (!generation->bus->controller().plugIn(m.model))
                return;
            char hardwareId[64];
            // For example, vendor 0x1234 and product 0xAB give USB\VID_1234&PID_00AB, well within
            // the 64 bytes.
            std::snprintf(hardwareId, sizeof hardwareId, "USB\\VID_%04X&PID_%04X",
                          m.model->descriptors().vendorId, m.model->descriptors().productId);
            generation->node =
                std::make_unique<km::DeviceNode>(*m.driver, ascii(hardwareId), u"KA2-SCENARIO");
            generation->node->setResource(generation->bus);
            status = generation->node->plugIn();
            // A failed plug-in is still kept in retired, so finish tears its node down along with
            // the others.
            if (NT_SUCCESS(status))
                m.present = std::move(generation);
            else
                m.retired.push_back(std::move(generation));
        });
    return NT_SUCCESS(status);
}

bool InProcessDriver::unplug()
{
    tMachine& m = *m_machine;
    if (!m.bridge || !m.present)
        return false;
    m.bridge->enter(
        [&]
        {
            // The cable first: the bus fails what is under way, then the system notices.
            m.present->bus->controller().unplug();
            m.present->node->surpriseRemove();
            m.retired.push_back(std::move(m.present));
        });
    // True whenever a device was present; the outcome of the removal itself is not checked.
    return true;
}

bool InProcessDriver::isPlugged() const
{
    return m_machine->present != nullptr;
}

// Delivers the notifications the bridge has queued; does nothing before start has built the
// bridge.
void InProcessDriver::settle()
{
    if (m_machine->bridge)
        m_machine->bridge->flushNotifications();
}

// Does nothing before start has built the bridge, so a routine passed then never runs.
void InProcessDriver::enter(const std::function<void()>& routine)
{
    if (m_machine->bridge)
        m_machine->bridge->enter(routine);
}

void InProcessDriver::runForMilliseconds(std::uint32_t milliseconds)
{
    enter([&] { clock().runForMilliseconds(milliseconds); });
}

void InProcessDriver::stallDpcs(std::uint32_t microseconds)
{
    // Clock units are tenths of a microsecond, as nowMicroseconds' division by 10 shows: 250
    // microseconds stall for 2500 units; the cast comes before the multiply so the product cannot
    // overflow 32 bits.
    enter([&] { clock().stallDpcs(static_cast<LONGLONG>(microseconds) * 10); });
}

km::VirtualScheduler& InProcessDriver::clock()
{
    return m_machine->kernel->clock();
}

std::int64_t InProcessDriver::nowMicroseconds()
{
    std::int64_t now = 0;
    // Read inside the bridge like every other clock access; without a bridge enter does nothing
    // and 0 is returned.
    enter([&] { now = clock().now() / 10; });
    return now;
}

const std::shared_ptr<QX::SIM::AudioInterface>& InProcessDriver::model() const
{
    return m_machine->model;
}

std::size_t InProcessDriver::requestsInDriver() const
{
    return m_machine->bridge ? m_machine->bridge->runningRequests() : 0;
}

void* InProcessDriver::allocateLowMemory(std::size_t size)
{
    if (!m_machine->bridge)
        return nullptr;
    // MAP_32BIT places the mapping in the low 2 GB of the address space, so its address fits the
    // 32-bit tBufferMapping32 that a 32-bit caller sends.
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    m_lowMemory.emplace_back(memory, size);
    // Gives the bridge the offsets of the size and address fields of tBufferMapping32 for
    // IOCTL_AUDIO_MAP_BUFFER; this repeats on every allocation.
    m_machine->bridge->carryBuffer(IOCTL_AUDIO_MAP_BUFFER, offsetof(tBufferMapping32, size),
                                   offsetof(tBufferMapping32, address));
    // The memory stays mapped until finish unmaps it.
    return memory;
}

void InProcessDriver::finish()
{
    if (m_finished)
        return;
    // Set first, so a second call, from the destructor for one, returns at once.
    m_finished = true;
    tMachine& m = *m_machine;
    // The transport goes before the kernel: the handles it still has are closed.
    m.bridge.reset();
    if (m.present)
    {
        // A device still present is removed in order, not surprise-removed, and that removal must
        // succeed.
        EXPECT_EQ(m.present->node->remove(), STATUS_SUCCESS);
        m.retired.push_back(std::move(m.present));
    }
    // Nodes before their buses.
    for (auto& generation : m.retired)
        generation->node.reset();
    m.retired.clear();
    if (m.driver && m.driver->loaded())
        m.driver->unload(); // stops the system if any pool is still charged
    m.driver.reset();
    // Any stop recorded during the run fails the test, including one raised by the unload above;
    // the list is then cleared for the next test.
    for (const km::BugCheckRecord& record : km::bugChecks())
        ADD_FAILURE() << "stop 0x" << std::hex << record.code << ": " << record.message;
    km::clearBugChecks();
    // Closed only after the driver is unloaded and freed, since the entry point came from this
    // module.
    if (m.library != nullptr)
        ::dlclose(m.library);
    m.library = nullptr;
    m.model.reset();
    m.kernel.reset();
    // Low memory is unmapped only after the bridge and kernel are gone.
    for (const auto& [memory, size] : m_lowMemory)
        ::munmap(memory, size);
    m_lowMemory.clear();
    // Last of all: QX_REGISTRY_DIR is put back and the folder deleted.
    m_registry.reset();
}
} // namespace qxtest
