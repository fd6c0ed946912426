/*
 * Implements the child-device harness. ChildTestDevice's lifecycle hooks drive its client in
 * order: it is initialised after the base device, connected with the copied serial number at
 * hardware preparation, and disconnected before the base releases hardware. Its callback overrides
 * only record what reaches them. KernelStreamingDriverDouble queries the child's interface record,
 * keeps the client from it, and flags the child's removal. ChildDeviceTest sets the shared serial
 * number before loading the driver, plugs in a node, and at teardown destroys the node, then the
 * driver, and reports every recorded bug check as a failure.
 */
#include "ChildDeviceHarness.h"

#include "TestDriverEntry.h"

#include <km/BugCheck.h>
#include <km/Scheduler.h>

namespace child_test
{

// Read only by the constructor, so start must set it before the driver creates a device; changing
// it later does not affect a device that already exists.
std::u16string ChildTestDevice::s_serialNumber;

namespace
{

class ChildTestDriver : public Driver
{
public:
    Device* createDevice() override { return new ChildTestDevice(); }
};

} // namespace

NTSTATUS ChildTestDevice::init(PWDFDEVICE_INIT deviceInit)
{
    // The client is initialised only after the base init succeeds, and it uses the base's
    // m_hDevice handle.
    NTSTATUS status = Device::init(deviceInit);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    return m_client.init(m_hDevice);
}

NTSTATUS ChildTestDevice::prepareHardware(WDFCMRESLIST, WDFCMRESLIST)
{
    // The resource lists are ignored; only the serial number copied at construction goes to the
    // connection.
    return m_client.connectToAudioMIDIDevice(*this, m_serialNumber.c_str());
}

NTSTATUS ChildTestDevice::releaseHardware(WDFCMRESLIST resourcesTranslated)
{
    // Disconnects the client before the base device releases hardware.
    m_client.disconnectFromAudioMIDIDevice();
    return Device::releaseHardware(resourcesTranslated);
}

void ChildTestDevice::sendMIDIFromClient(ULONG port, const UCHAR* data, ULONG length)
{
    // Copies length bytes into the record, so later comparisons do not depend on the caller's
    // buffer.
    midiSent.push_back({port, Bytes(data, data + length)});
}

NTSTATUS ChildTestDevice::activateKSClient(ULONG sampleRate)
{
    // Only records the rate and reports success, so the test decides what counts as activation.
    ksRates.push_back(sampleRate);
    return STATUS_SUCCESS;
}

NTSTATUS childDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return qxtest::enterTestDriver<ChildTestDriver>(driverObject, registryPath);
}

bool KernelStreamingDriverDouble::bind(WDFDEVICE child)
{
    // The interface type and version as the other driver knows them.
    constexpr GUID interfaceType = {
        0x9EE9FBA3, 0xBBF4, 0x4E45, {0x89, 0xD6, 0x8B, 0x69, 0x05, 0xFE, 0xD2, 0x59}};
    // The query fills m_record through its header, sized as the whole record.
    NTSTATUS status =
        km::queryDeviceInterface(child, interfaceType, sizeof(m_record), 0x0202, &m_record.header);
    if (!NT_SUCCESS(status))
    {
        return false;
    }
    m_heldClient = m_record.client;
    // Reset so that binding again after a removal tracks the new child rather than the old
    // removal.
    m_removed = false;
    // The removal callback sets only the flag; m_heldClient stays, so heldClient() still returns
    // it afterwards.
    return km::watchChildRemoval(child, [this] { m_removed = true; });
}

void KernelStreamingDriverDouble::midiInput(UCHAR port, const UCHAR* data, ULONG length)
{
    // Records the IRQL so tests can check the level at which MIDI input arrives.
    midiReceived.push_back({port, Bytes(data, data + length), KeGetCurrentIrql()});
}

bool KernelStreamingDriverDouble::processAudio(AudioBuffer&, AudioBuffer&, ULONG, ULONG)
{
    ++audioCalls;
    return audioResult;
}

void ChildDeviceTest::start(const std::u16string& serialNumber)
{
    // Must come before the driver loads, because each device copies the value when it is
    // constructed.
    ChildTestDevice::s_serialNumber = serialNumber;
    m_driver = std::make_unique<km::LoadedDriver>(childDriverEntry, u"childdevice");
    ASSERT_EQ(m_driver->status(), STATUS_SUCCESS);
    m_node = std::make_unique<km::DeviceNode>(*m_driver);
    ASSERT_EQ(m_node->plugIn(), STATUS_SUCCESS);
}

void ChildDeviceTest::TearDown()
{
    // The node goes first, so its device and child are gone before the unload check runs.
    m_node.reset();
    // Unloading checks that no framework object (the child included) and no pool is left.
    m_driver.reset();
    // Bug checks raised anywhere during the test only surface here, as test failures.
    for (const km::BugCheckRecord& record : km::bugChecks())
    {
        ADD_FAILURE() << "bug check " << std::hex << record.code << ": " << record.message;
    }
}

ChildTestDevice& ChildDeviceTest::device()
{
    // The cast holds because ChildTestDriver's factory creates every device of this driver as a
    // ChildTestDevice.
    return *static_cast<ChildTestDevice*>(getDevicePtr(m_node->device())->pDevice);
}

WDFDEVICE ChildDeviceTest::liveChild() const
{
    // children() also lists removed children, whose device is null; the first non-null one is
    // returned, or nullptr when none is live, for example after a stop.
    for (const km::ChildDeviceInfo& child : children())
    {
        if (child.device != nullptr)
        {
            return child.device;
        }
    }
    return nullptr;
}

} // namespace child_test
