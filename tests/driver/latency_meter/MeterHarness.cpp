/*
 * Implements the meter fixture. It loads the test driver on a virtual kernel, plugs in its node
 * and opens its single interface from a user process. Its helpers send control codes, capture
 * reads over a marked buffer, and step the virtual clock onto timer ticks and window boundaries.
 * lateRunThenNextWindow asserts the clock stands where the last window opened, so it follows
 * startOnTick or itself.
 */
#include "MeterHarness.h"

#include "TestDriverEntry.h"

namespace meter
{

// Any name after the device path refuses the open; a null or empty name accepts it.
void MeterTestDevice::fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject)
{
    PUNICODE_STRING name = WdfFileObjectGetFileName(fileObject);
    WdfRequestComplete(request, name != nullptr && name->Length != 0 ? STATUS_INVALID_DEVICE_REQUEST
                                                                     : STATUS_SUCCESS);
}

NTSTATUS meterDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return qxtest::enterTestDriver<MeterTestDriver>(driverObject, registryPath);
}

// Takes count() 8-byte entries from just after the header, in report order.
std::vector<uint64_t> ReadResult::entries() const
{
    std::vector<uint64_t> result;
    for (uint32_t j = 0; j < count(); ++j)
    {
        result.push_back(at<uint64_t>(LATENCY_REPORT_HEADER_SIZE + 8 * j));
    }
    return result;
}

// Each step needs the one before it. The node plugs into the loaded driver, and the open needs
// exactly one registered interface path.
void MeterTest::SetUp()
{
    m_driver = std::make_unique<km::LoadedDriver>(meterDriverEntry, u"latencymeter");
    ASSERT_EQ(m_driver->status(), STATUS_SUCCESS);
    m_node = std::make_unique<km::DeviceNode>(*m_driver);
    ASSERT_EQ(m_node->plugIn(), STATUS_SUCCESS);
    m_process = std::make_unique<km::UserProcess>();
    std::vector<std::u16string> paths = km::deviceInterfacePaths(METER_TEST_INTERFACE);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(m_process->openDevice(paths.front(), m_file), STATUS_SUCCESS);
}

// Released in reverse order of creation, the handle first so the device can go; a bug check
// anywhere in the test fails it here.
void MeterTest::TearDown()
{
    m_file.reset();
    m_process.reset();
    m_node.reset();
    m_driver.reset();
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

km::IoResult MeterTest::control(ULONG code, ULONG outputLength)
{
    // The output is thrown away; callers need only the status and byte count.
    std::vector<uint8_t> output(outputLength);
    return m_file->deviceIoControl(code, nullptr, 0, output.data(), outputLength);
}

ReadResult MeterTest::read(ULONG outputLength)
{
    ReadResult result;
    // Bytes the driver does not return keep this mark.
    result.bytes.assign(outputLength, 0xEE);
    km::IoResult io = m_file->deviceIoControl(IOCTL_DPC_LATENCY_READ, nullptr, 0,
                                              result.bytes.data(), outputLength);
    result.status = io.status;
    result.information = io.information;
    return result;
}

void MeterTest::alignToTick()
{
    // Steps one microframe at a time until the time is a multiple of the resolution in effect.
    while (clock().now() % km::currentTimerResolution() != 0)
    {
        clock().runMicroframe();
    }
}

void MeterTest::startOnTick()
{
    // Aligns to 1 ms, not the current resolution, which before start is still the default.
    while (clock().now() % MS != 0)
    {
        clock().runMicroframe();
    }
    const LONGLONG started = clock().now();
    ASSERT_EQ(control(IOCTL_DPC_LATENCY_START).status, STATUS_SUCCESS);
    // If the request advanced virtual time, the first run would not fall one millisecond after
    // started.
    ASSERT_EQ(clock().now(), started) << "the request moved the clock";
    ASSERT_EQ(km::currentTimerResolution(), static_cast<ULONG>(MS));
    // The meter's first run comes one tick later and opens the first window.
    clock().runFor(MS);
    m_windowOpened = clock().now();
}

void MeterTest::lateRunThenNextWindow(ULONG gapMs)
{
    ASSERT_EQ(clock().now(), m_windowOpened);
    if (gapMs > 0)
    {
        clock().stallDpcs(gapMs * MS);
    }
    // With 1 ms ticks the window closes on the run at 1001 ms, and the run at 1002 ms opens the
    // next.
    m_windowOpened += 1002 * MS;
    clock().runFor(m_windowOpened - clock().now());
}

} // namespace meter
