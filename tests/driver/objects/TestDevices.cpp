/*
 * Implements the test devices and driver. RecordingDevice writes the name of each framework slot
 * it reaches into the shared journal, then hands on to the Device base, and handles three test
 * control codes itself. TestDriver builds whatever device its static factory returns, and Fixture
 * loads that driver, plugs in a recording device and clears the journal so tests see only their
 * own slots. A magic value set at construction and cleared in the destructor lets note mark slots
 * that run on a freed object.
 */
#include "TestDevices.h"

#include "TestDriverEntry.h"

#include "UserBufferMapping.h"
#include "UserEventRef.h"

#include <gtest/gtest.h>

namespace objects
{

// Empty unless a test sets it, in which case createDevice returns null.
std::function<Device*()> TestDriver::factory;

Journal& journal()
{
    // A function-local static shared by all tests; tests reset it by assigning a fresh Journal.
    static Journal instance;
    return instance;
}

RecordingDevice::RecordingDevice()
{
    // A notification event that starts unsignalled: the WAIT_THEN_COMPLETE handler blocks on it
    // until a test sets it, and once set it stays set.
    KeInitializeEvent(&m_handlerMayFinish, NotificationEvent, FALSE);
}

RecordingDevice::~RecordingDevice()
{
    journal().add("~RecordingDevice");
    // Cleared last, so a slot running after destruction finds the magic wrong and records its line
    // with " on a freed object".
    m_nMagic = 0;
}

void RecordingDevice::note(const std::string& slot)
{
    journal().add(alive() ? slot : slot + " on a freed object");
}

NTSTATUS RecordingDevice::init(PWDFDEVICE_INIT deviceInit)
{
    note("init");
    // The base creates the framework device first; the manual park queue is made only if that
    // worked, and its creation status is what init returns.
    NTSTATUS status = Device::init(deviceInit);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    WDF_IO_QUEUE_CONFIG config;
    // Manual dispatch: forwarded requests stay in the queue until something takes them out.
    WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchManual);
    return WdfIoQueueCreate(m_hDevice, &config, WDF_NO_OBJECT_ATTRIBUTES, &m_hParkQueue);
}

NTSTATUS RecordingDevice::prepareHardware(WDFCMRESLIST raw, WDFCMRESLIST translated)
{
    note("prepareHardware");
    return Device::prepareHardware(raw, translated);
}

NTSTATUS RecordingDevice::releaseHardware(WDFCMRESLIST translated)
{
    note("releaseHardware");
    return Device::releaseHardware(translated);
}

NTSTATUS RecordingDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState)
{
    note("deviceD0Entry");
    return Device::deviceD0Entry(previousState);
}

NTSTATUS RecordingDevice::deviceD0Exit(WDF_POWER_DEVICE_STATE targetState)
{
    note("deviceD0Exit");
    return Device::deviceD0Exit(targetState);
}

void RecordingDevice::ioDeviceControl(WDFREQUEST request, size_t outputBufferLength,
                                      size_t inputBufferLength, ULONG ioControlCode)
{
    if (ioControlCode == PARK)
    {
        // A request that cannot be forwarded is completed with the forwarding status here.
        NTSTATUS status = WdfRequestForwardToIoQueue(request, m_hParkQueue);
        if (!NT_SUCCESS(status))
        {
            WdfRequestComplete(request, status);
        }
        return;
    }
    if (ioControlCode == WAIT_THEN_COMPLETE)
    {
        note("handler waits");
        // Waits at passive level with no timeout.
        KeWaitForSingleObject(&m_handlerMayFinish, Executive, KernelMode, FALSE, nullptr);
        note("handler completes");
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    }
    if (ioControlCode == HANDOVER)
    {
        PVOID input = nullptr;
        NTSTATUS status =
            WdfRequestRetrieveInputBuffer(request, sizeof(tHandover), &input, nullptr);
        if (NT_SUCCESS(status))
        {
            const auto* handover = static_cast<const tHandover*>(input);
            UserEventRef event;
            UserBufferMapping buffer;
            // The event is attached first, the buffer is mapped only if that worked, and the mark
            // is written and the event set only when both did; the request completes with the
            // first failing status.
            status = event.attach(reinterpret_cast<HANDLE>(handover->event));
            if (NT_SUCCESS(status))
            {
                status = buffer.map(reinterpret_cast<PVOID>(handover->address), handover->size,
                                    IoModifyAccess);
            }
            if (NT_SUCCESS(status))
            {
                *static_cast<uint32_t*>(buffer.getMappedAddress()) = HANDOVER_MARK;
                KeSetEvent(event.getEvent(), 1, FALSE);
            }
        }
        WdfRequestComplete(request, status);
        return;
    }
    // Every other code goes to the base.
    Device::ioDeviceControl(request, outputBufferLength, inputBufferLength, ioControlCode);
}

void RecordingDevice::fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject)
{
    note("fileCreate");
    PUNICODE_STRING name = WdfFileObjectGetFileName(fileObject);
    // Only an open with an empty file name succeeds; any name after the device path is refused.
    WdfRequestComplete(request, name->Length == 0 ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_REQUEST);
}

void RecordingDevice::fileCleanup(WDFFILEOBJECT fileObject)
{
    note("fileCleanup");
}

void RecordingDevice::fileClose(WDFFILEOBJECT fileObject)
{
    note("fileClose");
}

NTSTATUS RecordingDevice::selfManagedIoInit()
{
    note("selfManagedIoInit");
    return Device::selfManagedIoInit();
}

NTSTATUS RecordingDevice::selfManagedIoSuspend()
{
    note("selfManagedIoSuspend");
    // The optional hook runs before the base's suspend, so a test can act while the device is
    // suspending.
    if (journal().onSuspend)
    {
        journal().onSuspend(*this);
    }
    return Device::selfManagedIoSuspend();
}

NTSTATUS RecordingDevice::selfManagedIoRestart()
{
    note("selfManagedIoRestart");
    return Device::selfManagedIoRestart();
}

void RecordingDevice::selfManagedIoFlush()
{
    note("selfManagedIoFlush");
}

void RecordingDevice::selfManagedIoCleanup()
{
    note("selfManagedIoCleanup");
}

NTSTATUS testDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return qxtest::enterTestDriver<TestDriver>(driverObject, registryPath);
}

Fixture::Fixture()
{
    // The journal is reset and the factory set before loading, since the driver makes its device
    // through the factory when the node plugs in.
    journal() = Journal();
    TestDriver::factory = [] { return new RecordingDevice(); };
    driver = std::make_unique<km::LoadedDriver>(testDriverEntry, u"objects");
    EXPECT_EQ(driver->status(), STATUS_SUCCESS);
    node = std::make_unique<km::DeviceNode>(*driver);
    EXPECT_EQ(node->plugIn(), STATUS_SUCCESS);
    // Drops the slots from plugging in, so each test's journal starts empty.
    journal().take();
}

std::u16string Fixture::path() const
{
    std::vector<std::u16string> paths = km::deviceInterfacePaths(TEST_INTERFACE);
    // Empty when no instance of the test interface is registered, otherwise the first path.
    return paths.empty() ? std::u16string() : paths.front();
}

std::shared_ptr<km::DeviceFile> Fixture::open()
{
    std::shared_ptr<km::DeviceFile> file;
    // A failed open is recorded as a test failure, and the returned file may then be empty.
    EXPECT_EQ(process.openDevice(path(), file), STATUS_SUCCESS);
    return file;
}

} // namespace objects
