/*
 * Tests the driver's kernel support pieces on a virtual kernel. It covers the pool-backed UTF-16
 * string with clone, append and concat, including aliasing its own text and failed allocations,
 * and the table of status names. It also covers the two global switches that decide whether a
 * diagnostic is printed and whether it breaks. Finally it covers a user event reference that takes
 * only event handles of the caller, and a user buffer mapping that locks only ranges the caller
 * may write. Calls that need the caller's context run inside UserProcess::enter. TearDown puts
 * both switches back to zero so a test that raises them doesn't affect the next.
 */
#include "Device.h"
#include "Diagnostics.h"
#include "StringBase.h"
#include "UserBufferMapping.h"
#include "UserEventRef.h"

#include <km/DebugLog.h>
#include <km/Kernel.h>
#include <km/MemoryAudit.h>
#include <km/PoolAudit.h>
#include <km/UserProcess.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using String16 = StringBase<unsigned short>;

// Converts a String16 for comparison, treating a null text as empty; it reads exactly getLength()
// units and separately checks that a zero unit follows, so every comparison also checks
// termination.
std::u16string textOf(const String16& s)
{
    if (s.getText() == nullptr)
    {
        return u"";
    }
    std::u16string text(reinterpret_cast<const char16_t*>(s.getText()), s.getLength());
    EXPECT_EQ(s.getText()[s.getLength()], 0) << "not terminated";
    return text;
}

// Lets UTF-16 literals be passed where the string class takes unsigned short units.
const unsigned short* units(const char16_t* text)
{
    return reinterpret_cast<const unsigned short*>(text);
}

class KernelSupportTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        g_nDebugLevel = 0;
        g_bDebugBreak = 0;
    }
    km::VirtualKernel kernel;
};

TEST_F(KernelSupportTest, StringsCloneAppendAndConcatenate)
{
    {
        String16 id;
        id.clone(units(u"QXUSB_ENUM"), 10);
        EXPECT_EQ(textOf(id), u"QXUSB_ENUM");
        id.append(units(u"\\QORX4_AUDIO"), 12);
        EXPECT_EQ(textOf(id), u"QXUSB_ENUM\\QORX4_AUDIO");
        id.clone(units(u"abcdef"), 3); // only length characters are taken
        EXPECT_EQ(textOf(id), u"abc");

        // A default-constructed string holds a null text, so the checks below show that appending
        // zero units allocates a terminated buffer of length 0.
        String16 empty;
        EXPECT_EQ(empty.getText(), nullptr);
        empty.append(units(u""), 0);
        ASSERT_NE(empty.getText(), nullptr); // an allocated empty string
        EXPECT_EQ(empty.getLength(), 0u);
        EXPECT_EQ(empty.getText()[0], 0);

        String16 a;
        String16 b;
        String16 out;
        a.clone(units(u"QXUSB_ENUM\\"), 11);
        b.clone(units(u"QORX4_AUDIO"), 11);
        // concat returns its output string, so the result can be read straight from the call.
        EXPECT_EQ(textOf(String16::concat(a, b, out)), u"QXUSB_ENUM\\QORX4_AUDIO");
    }
    // Checked after the scope, once the strings' destructors have returned their buffers.
    EXPECT_TRUE(km::outstandingPool().empty()) << km::describeOutstandingPool();
}

TEST_F(KernelSupportTest, CloningFromTheStringsOwnTextIsSafe)
{
    struct Case
    {
        size_t offset;
        size_t length;
        std::u16string expected;
    };
    // Each case clones part of the string's own buffer into itself: offset 2, length 3 takes units
    // 2 to 4 of "serial", giving "ria", so the old text has to stay readable until the copy is
    // done; 0 and 0 gives an empty string.
    const std::vector<Case> cases = {{0, 6, u"serial"}, {2, 3, u"ria"}, {5, 1, u"l"}, {0, 0, u""}};
    for (const Case& c : cases)
    {
        String16 s;
        s.clone(units(u"serial"), 6);
        s.clone(s.getText() + c.offset, c.length);
        EXPECT_EQ(textOf(s), c.expected);
    }
    String16 a;
    String16 b;
    a.clone(units(u"head-"), 5);
    b.clone(units(u"tail"), 4);
    // The output aliases the first input here; the calls below alias the second input and then
    // both.
    String16::concat(a, b, a);
    EXPECT_EQ(textOf(a), u"head-tail");
    a.clone(units(u"head-"), 5);
    String16::concat(a, b, b);
    EXPECT_EQ(textOf(b), u"head-tail");
    // b joined with itself doubles its text, 9 units becoming 18.
    String16::concat(b, b, b);
    EXPECT_EQ(textOf(b), u"head-tailhead-tail");
}

TEST_F(KernelSupportTest, StringAllocationFailuresLeaveAValidString)
{
    g_nDebugLevel = 1;
    String16 s;
    s.clone(units(u"abc"), 3);
    // Fails the next allocation under the driver's tag; debug level 1 lets the out-of-memory
    // messages be logged.
    km::failPoolAllocations(DRIVER_POOL_TAG, 0, 1);
    s.append(units(u"de"), 2);
    EXPECT_EQ(textOf(s), u"abc"); // append failed: unchanged
    // The size in the message is 3 + 2 + 1 = 6 here and 4 + 1 = 5 for the clone below: the old and
    // new units plus a terminator.
    EXPECT_NE(km::debugText().find("StringBase<unsigned short>::append: Out of memory in "
                                   "StringBase::append (0x00000006 bytes)!\n"),
              std::string::npos);
    km::failPoolAllocations(DRIVER_POOL_TAG, 0, 1);
    // A failed clone drops the old text, while a failed append keeps it.
    s.clone(units(u"xyz0"), 4);
    EXPECT_EQ(s.getText(), nullptr); // clone failed: empty
    EXPECT_EQ(s.getLength(), 0u);
    EXPECT_NE(km::debugText().find("StringBase<unsigned short>::clone: Out of memory in "
                                   "StringBase::clone (0x00000005 bytes)!\n"),
              std::string::npos);
}

TEST_F(KernelSupportTest, StatusNamesFollowTheTable)
{
    // Each name is its status constant's name without the prefix, so a code and a name that
    // drifted apart in the table show up here.
#define NAMED(suffix)                                                                              \
    {                                                                                              \
        STATUS_##suffix, #suffix                                                                   \
    }
    struct Case
    {
        NTSTATUS code;
        const char* name;
    };
    const std::vector<Case> cases = {
        NAMED(TIMEOUT),
        NAMED(NO_MORE_ENTRIES),
        NAMED(UNSUCCESSFUL),
        NAMED(NOT_IMPLEMENTED),
        NAMED(INVALID_HANDLE),
        NAMED(INVALID_PARAMETER),
        NAMED(NO_SUCH_DEVICE),
        NAMED(NO_SUCH_FILE),
        NAMED(INVALID_DEVICE_REQUEST),
        NAMED(NO_MEMORY),
        NAMED(ACCESS_DENIED),
        NAMED(BUFFER_TOO_SMALL),
        NAMED(INVALID_PARAMETER_MIX),
        NAMED(DATA_OVERRUN),
        NAMED(DATA_LATE_ERROR),
        NAMED(DATA_ERROR),
        NAMED(INVALID_SUB_AUTHORITY),
        NAMED(INVALID_ACL),
        NAMED(INVALID_SID),
        NAMED(INVALID_SECURITY_DESCR),
        NAMED(INSUFFICIENT_RESOURCES),
        NAMED(DEVICE_DATA_ERROR),
        NAMED(DEVICE_NOT_CONNECTED),
        NAMED(DEVICE_POWER_FAILURE),
        NAMED(IO_TIMEOUT),
        NAMED(NOT_SUPPORTED),
        NAMED(INVALID_USER_BUFFER),
        NAMED(CANCELLED),
        NAMED(TOO_LATE),
        NAMED(NOT_FOUND),
        NAMED(REQUEST_ABORTED),
        {STATUS_INVALID_DEVICE_STATE, "?"}, // not in the table
        {STATUS_SUCCESS, "?"},
    };
#undef NAMED
    // A code missing from the table, STATUS_SUCCESS included, names as "?"; a failing case prints
    // the code in hex.
    for (const Case& c : cases)
    {
        EXPECT_STREQ(Device::statusName(c.code), c.name) << std::hex << c.code;
    }
}

TEST_F(KernelSupportTest, TheTwoSwitchesGovernDiagnosticPoints)
{
    struct Case
    {
        ULONG level;
        UCHAR breakFlag;
        bool printed;
        bool breaks;
    };
    // The level decides printing and the flag decides breaking, each on its own: levels 1 and 7
    // print alike, and flag 1 breaks even at level 0, when nothing is printed.
    const std::vector<Case> cases = {
        {0, 0, false, false}, {1, 0, true, false}, {7, 0, true, false},
        {0, 1, false, true},  {2, 1, true, true},
    };
    for (const Case& c : cases)
    {
        // Cleared per case because the debug text builds up; the non-breaking cases come first, so
        // the break check holds whether or not this also resets the break count.
        km::clearDebugLog();
        g_nDebugLevel = c.level;
        g_bDebugBreak = c.breakFlag;
        // The %X prints the number in upper-case hex and %s the name looked up from the table, as
        // the expected text shows.
        reportDiagnostic("Device::init: DeviceCreate() failed with status %X (%s)!\n", 0xC000009Au,
                         Device::statusName(STATUS_INSUFFICIENT_RESOURCES));
        std::vector<km::DebugRecord> log = km::debugLog();
        bool printed = !km::debugText().empty();
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(km::debugBreakCount() > 0, c.breaks);
        if (printed)
        {
            // The record carries component id 79 and level 0 whatever the global level is, as the
            // level 2 and 7 cases show.
            EXPECT_EQ(log[0].componentId, 79u);
            EXPECT_EQ(log[0].level, 0u);
            EXPECT_EQ(log[0].text, "Device::init: DeviceCreate() failed with status C000009A "
                                   "(INSUFFICIENT_RESOURCES)!\n");
        }
    }
}

TEST_F(KernelSupportTest, AUserEventReferenceTakesOnlyEventsOfTheCaller)
{
    km::UserProcess process;
    HANDLE event = process.createEvent(false, false);
    HANDLE semaphore = process.createSemaphore(0, 4);
    UserEventRef reference;
    struct Case
    {
        HANDLE handle;
        NTSTATUS expected;
    };
    // Only a handle to an event the process created is taken; a semaphore handle or a value that
    // names no handle is refused with STATUS_INVALID_HANDLE.
    const std::vector<Case> cases = {
        {event, STATUS_SUCCESS},
        {semaphore, STATUS_INVALID_HANDLE},
        {reinterpret_cast<HANDLE>(0x7770), STATUS_INVALID_HANDLE},
    };
    for (const Case& c : cases)
    {
        NTSTATUS status = STATUS_PENDING;
        // attach runs inside process.enter, so the handle is looked up as the calling process's
        // own.
        process.enter([&] { status = reference.attach(c.handle); });
        EXPECT_EQ(status, c.expected);
        // A failed attach leaves the reference empty, even right after a successful one.
        EXPECT_EQ(reference.getEvent() != nullptr, NT_SUCCESS(c.expected));
    }
    process.enter([&] { reference.attach(event); });
    // Setting the kernel event reached through the reference signals the process's own event.
    KeSetEvent(reference.getEvent(), 1, FALSE);
    EXPECT_TRUE(process.isSignalled(event)); // the driver's signal reaches the process
    reference.release();
    reference.release(); // harmless when empty
    EXPECT_EQ(reference.getEvent(), nullptr);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST_F(KernelSupportTest, AUserBufferIsLockedAndMappedOnlyWhenTheCallerMayWriteIt)
{
    km::UserProcess process;
    std::vector<uint8_t> writable(4096);
    std::vector<uint8_t> readOnly(4096);
    // The process sees writable at 0x10000 and readOnly at 0x20000, each 4096 bytes long.
    process.mapMemory(0x10000, writable.data(), writable.size(), true);
    process.mapMemory(0x20000, readOnly.data(), readOnly.size(), false);
    struct Case
    {
        uint64_t address;
        SIZE_T size;
        NTSTATUS expected;
    };
    // Zero size and a null address are refused as parameters; 0x10F00 + 512 = 0x11100 runs past
    // the writable range's end at 0x11000.
    const std::vector<Case> cases = {
        {0x10000, 4096, STATUS_SUCCESS},
        {0x10010, 16, STATUS_SUCCESS},
        {0x10000, 0, STATUS_INVALID_PARAMETER},
        {0, 16, STATUS_INVALID_PARAMETER},
        {0x20000, 16, STATUS_INVALID_USER_BUFFER},  // read-only for the process
        {0x10F00, 512, STATUS_INVALID_USER_BUFFER}, // runs past the end
        {0x30000, 16, STATUS_INVALID_USER_BUFFER},  // not the process's memory
    };
    // One mapping serves all cases, so each map replaces the previous one; the locked-range count
    // below stays at most 1, and a failed map leaves nothing locked.
    UserBufferMapping mapping;
    for (const Case& c : cases)
    {
        NTSTATUS status = STATUS_PENDING;
        process.enter(
            [&]
            { status = mapping.map(reinterpret_cast<PVOID>(c.address), c.size, IoModifyAccess); });
        EXPECT_EQ(status, c.expected) << std::hex << c.address;
        EXPECT_EQ(mapping.isMapped(), NT_SUCCESS(c.expected));
        EXPECT_EQ(km::lockedUserRangeCount(), NT_SUCCESS(c.expected) ? 1u : 0u);
        if (NT_SUCCESS(c.expected))
        {
            // The mapped address reaches the same memory as the user address: 0x10010 gives
            // writable.data() + 0x10.
            EXPECT_EQ(mapping.getMappedAddress(), writable.data() + (c.address - 0x10000));
        }
    }
    mapping.unmap();
    mapping.unmap(); // harmless when empty
    EXPECT_EQ(km::lockedUserRangeCount(), 0u);

    // The system mapping fails, so map must undo its lock: the status is
    // STATUS_INSUFFICIENT_RESOURCES and no range stays locked.
    km::failSystemMappings(1);
    NTSTATUS status = STATUS_PENDING;
    process.enter([&]
                  { status = mapping.map(reinterpret_cast<PVOID>(0x10000), 64, IoModifyAccess); });
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(km::lockedUserRangeCount(), 0u);
    EXPECT_TRUE(km::outstandingPool().empty()) << km::describeOutstandingPool();
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

} // namespace
