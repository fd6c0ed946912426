/*
 * Implements a test device that routes handle creation and cleanup, power changes, hardware
 * release and per-handle control codes into one OpenHandleList, and feeds simulated device
 * messages into that list. It also implements the fixture helpers that load the driver, plug in a
 * device node, open the device from a user process and send the event control codes. startRead and
 * deliver each settle the virtual clock, so the driver has already acted by the time they return.
 * m_bReady is shared by D0 entry and exit, suspend, file create and onMessage: it is passed to add
 * when a handle opens, and it decides whether messages are delivered at all. expectedReadBytes
 * builds the bytes a read should return without using the driver, so tests can compare against it.
 */
#include "EventQueueHarness.h"

#include "TestDriverEntry.h"

#include "vemba/RequestContext.h"

#include <km/PoolAudit.h>

#include <algorithm>
#include <cstring>

namespace events
{

NTSTATUS EventTestDevice::init(PWDFDEVICE_INIT deviceInit)
{
    // The base init runs first so that m_hDevice exists before the handle list is initialised with
    // it; if the base fails, the list is never touched.
    NTSTATUS status = Device::init(deviceInit);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    return m_handles.init(m_hDevice);
}

NTSTATUS EventTestDevice::releaseHardware(WDFCMRESLIST resourcesTranslated)
{
    // Every listed handle is forgotten before the base releases hardware; the stop test shows the
    // pool blocks of queued events are returned at this point.
    m_handles.forgetAll();
    return Device::releaseHardware(resourcesTranslated);
}

NTSTATUS EventTestDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState)
{
    // Ready is set on every D0 entry; a test can clear it afterwards with setReady to model a
    // device that has not answered.
    m_bReady = 1;
    return Device::deviceD0Entry(previousState);
}

NTSTATUS EventTestDevice::deviceD0Exit(WDF_POWER_DEVICE_STATE targetState)
{
    // Cleared before the base exit runs, so messages arriving during the transition are dropped by
    // onMessage.
    m_bReady = 0;
    return Device::deviceD0Exit(targetState);
}

void EventTestDevice::setupRequestAttributes(WDF_OBJECT_ATTRIBUTES& attributes)
{
    Vemba::setRequestContextType(attributes);
}

void EventTestDevice::setupFileObjectAttributes(WDF_OBJECT_ATTRIBUTES& attributes)
{
    Vemba::setFileContextType(attributes);
}

void EventTestDevice::ioDeviceControl(WDFREQUEST request, size_t outputBufferLength,
                                      size_t inputBufferLength, ULONG ioControlCode)
{
    // The handle list completes per-handle requests itself, so they must not also reach the base
    // dispatcher.
    if (Vemba::OpenHandleList::isPerHandleCode(ioControlCode))
    {
        m_handles.ioDeviceControl(request, ioControlCode);
        return;
    }
    Device::ioDeviceControl(request, outputBufferLength, inputBufferLength, ioControlCode);
}

void EventTestDevice::fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject)
{
    PUNICODE_STRING name = WdfFileObjectGetFileName(fileObject);
    // A create that names a path below the device is refused; only the device itself, with an
    // empty name, can be opened.
    if (name != nullptr && name->Length != 0)
    {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    // The status from add completes the create, and the current m_bReady is passed along; a handle
    // opened while not ready is added but refuses reads until a power cycle.
    WdfRequestComplete(request, m_handles.add(fileObject, m_bReady));
}

void EventTestDevice::fileCleanup(WDFFILEOBJECT fileObject)
{
    m_handles.remove(fileObject);
}

NTSTATUS EventTestDevice::selfManagedIoSuspend()
{
    // Ready is cleared before the handles are deactivated, so onMessage stops delivering first.
    m_bReady = 0;
    m_handles.deactivateAll();
    return Device::selfManagedIoSuspend();
}

NTSTATUS EventTestDevice::selfManagedIoRestart()
{
    // m_bReady is not set here; deviceD0Entry sets it again.
    m_handles.activateAll();
    return Device::selfManagedIoRestart();
}

ULONGLONG EventTestDevice::onMessage(const std::vector<UCHAR>& message, ULONG value)
{
    // deliver runs this from a queued DPC, so the test expects dispatch level here.
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    ULONGLONG arrival = KeQueryPerformanceCounter(nullptr).QuadPart;
    if (m_bReady != 0)
    {
        // The message must hold at least the id byte, because the payload length is size minus one
        // cast to USHORT; for example, {4, 0x41, 0x42} gives id 4 and two payload bytes.
        Vemba::USBEventData event =
            Vemba::USBEventData::describe(message[0], message.data() + 1,
                                          static_cast<USHORT>(message.size() - 1), arrival, value);
        m_handles.deliver(event);
    }
    // The stamp is returned even when the device is not ready and nothing was delivered.
    return arrival;
}

NTSTATUS eventDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return qxtest::enterTestDriver<EventTestDriver>(driverObject, registryPath);
}

std::vector<uint8_t> Read::returned() const
{
    km::IoResult result = io->result();
    // The count is capped at the buffer size, so a reported length larger than the buffer cannot
    // copy past it; bytes after the count are not returned.
    size_t count = std::min<size_t>(result.information, buffer.size());
    return std::vector<uint8_t>(buffer.begin(), buffer.begin() + count);
}

std::vector<uint8_t> expectedReadBytes(const DeviceEvent& event, ULONGLONG arrival,
                                       bool timestamped, size_t bufferLength)
{
    // Writes the lowest byte first; for example, 0x01020304 at width 4 gives 04 03 02 01.
    auto putLittleEndian = [](std::vector<uint8_t>& bytes, uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i)
        {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    // Only id 0xE0 carries the 4-byte value; for any other id the value is ignored.
    const bool withValue = event.id == 0xE0;
    std::vector<uint8_t> bytes;
    if (timestamped)
    {
        // The header is tag 1, then the record size (id plus value plus payload), then the 8-byte
        // arrival, 16 bytes in all. For example, id 2 with payload {9, 8} gives size 3 and 19
        // bytes in total.
        putLittleEndian(bytes, 1, 4);
        putLittleEndian(bytes, 1 + (withValue ? 4 : 0) + event.payload.size(), 4);
        putLittleEndian(bytes, arrival, 8);
    }
    bytes.push_back(event.id);
    if (withValue)
    {
        putLittleEndian(bytes, event.value, 4);
    }
    bytes.insert(bytes.end(), event.payload.begin(), event.payload.end());
    // Cut to the reader's buffer: a 4-byte stamped read keeps only the tag, and a 0-byte buffer
    // gives an empty result.
    bytes.resize(std::min(bytes.size(), bufferLength));
    return bytes;
}

void EventQueueTest::SetUp()
{
    // The steps run in order: load the driver, plug in a node that creates and starts the device,
    // then create the process that will open it.
    m_driver = std::make_unique<km::LoadedDriver>(eventDriverEntry, u"eventqueues");
    ASSERT_EQ(m_driver->status(), STATUS_SUCCESS);
    m_node = std::make_unique<km::DeviceNode>(*m_driver);
    ASSERT_EQ(m_node->plugIn(), STATUS_SUCCESS);
    m_process = std::make_unique<km::UserProcess>();
}

void EventQueueTest::TearDown()
{
    // Objects are released in the reverse of creation: the process closes its handles, then the
    // node is removed, then the driver is unloaded.
    km::clearPoolFailures();
    m_process.reset();
    m_node.reset();
    // Unloading checks that the driver gave back every pool block.
    m_driver.reset();
    // Bug checks recorded anywhere during the test are turned into test failures.
    for (const km::BugCheckRecord& record : km::bugChecks())
    {
        ADD_FAILURE() << "bug check " << std::hex << record.code << ": " << record.message;
    }
}

EventTestDevice& EventQueueTest::device()
{
    // pDevice is the EventTestDevice that EventTestDriver::createDevice built, so the cast is to
    // the type actually created.
    return *static_cast<EventTestDevice*>(getDevicePtr(m_node->device())->pDevice);
}

File EventQueueTest::open()
{
    std::vector<std::u16string> paths = km::deviceInterfacePaths(EVENT_TEST_INTERFACE);
    // Exactly one plugged-in node, and so one interface path, is expected.
    EXPECT_EQ(paths.size(), 1u);
    File file;
    EXPECT_EQ(m_process->openDevice(paths.front(), file), STATUS_SUCCESS);
    return file;
}

NTSTATUS EventQueueTest::setDepth(const File& file, uint32_t depth)
{
    // The depth is sent as its four bytes in native order; sendDepthInput is kept separate so
    // tests can send other inputs.
    std::vector<uint8_t> input(sizeof(depth));
    std::memcpy(input.data(), &depth, sizeof(depth));
    return sendDepthInput(file, input);
}

NTSTATUS EventQueueTest::sendDepthInput(const File& file, const std::vector<uint8_t>& input)
{
    return file
        ->deviceIoControl(IOCTL_USB_SET_EVENT_QUEUE_DEPTH, input.data(),
                          static_cast<ULONG>(input.size()), nullptr, 0)
        .status;
}

NTSTATUS EventQueueTest::abortReads(const File& file)
{
    return file->deviceIoControl(IOCTL_USB_ABORT_EVENT_READS, nullptr, 0, nullptr, 0).status;
}

std::shared_ptr<Read> EventQueueTest::startRead(const File& file, bool timestamped,
                                                ULONG bufferLength)
{
    auto read = std::make_shared<Read>();
    read->timestamped = timestamped;
    // Bytes the driver does not return keep this mark.
    read->buffer.assign(bufferLength, 0xEE);
    // A zero length sends no output buffer at all rather than an empty one.
    read->io = file->deviceIoControlAsync(
        timestamped ? IOCTL_USB_READ_EVENT_TIMESTAMPED : IOCTL_USB_READ_EVENT, nullptr, 0,
        bufferLength == 0 ? nullptr : read->buffer.data(), bufferLength);
    // Settling lets the driver take the read, so done() already shows whether it completed at once
    // or is waiting.
    clock().settle();
    return read;
}

ULONGLONG EventQueueTest::deliver(const DeviceEvent& event)
{
    // The message is built as the id byte followed by the payload, the layout onMessage splits.
    std::vector<UCHAR> message{event.id};
    message.insert(message.end(), event.payload.begin(), event.payload.end());
    ULONGLONG arrival = 0;
    // arrival is captured by reference; the DPC runs during settle below, so it is set before the
    // function returns.
    km::scheduler().queueDpc([&] { arrival = device().onMessage(message, event.value); });
    clock().settle();
    return arrival;
}

uint64_t EventQueueTest::driverPoolBlocks() const
{
    // Counts only blocks with the driver's tag, so tests compare before and after an action.
    return km::poolUsage(DRIVER_POOL_TAG).blocks;
}

} // namespace events
