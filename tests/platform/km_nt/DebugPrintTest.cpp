/*
 * Checks that DbgPrintEx formats its message printf-style into the kernel's debug log, keeping the
 * component ID and level. A breakpoint is stored as its own entry in the same log. A message
 * longer than the limit is truncated.
 */
#include <km/DebugLog.h>
#include <km/Kernel.h>
#include <km/Nt.h>

#include <gtest/gtest.h>

namespace
{

TEST(DebugPrintTest, FormatsIntoTheLogWithComponentAndLevel)
{
    km::VirtualKernel kernel;
    DbgPrintEx(79, 0, "Device::init: DeviceCreate() failed with status %X (%s)!\n", 0xC000009Au,
               "INSUFFICIENT_RESOURCES");
    // %02x pads to two lowercase digits, so 10 prints as "0a".
    DbgPrintEx(77, 3, "%d-%02x\n", 7, 10);
    auto log = km::debugLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].componentId, 79u);
    EXPECT_EQ(log[0].level, 0u);
    EXPECT_EQ(
        log[0].text,
        "Device::init: DeviceCreate() failed with status C000009A (INSUFFICIENT_RESOURCES)!\n");
    EXPECT_EQ(log[1].text, "7-0a\n");
    EXPECT_EQ(km::debugBreakCount(), 0u);
}

TEST(DebugPrintTest, BreakpointsAreCountedInOrder)
{
    km::VirtualKernel kernel;
    DbgPrintEx(79, 0, "a\n");
    DbgBreakPoint();
    auto log = km::debugLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[1].breakpoint);
    EXPECT_EQ(km::debugBreakCount(), 1u);
    // The breakpoint entry adds no text, so the concatenated text is just the printed line.
    EXPECT_EQ(km::debugText(), "a\n");
}

TEST(DebugPrintTest, LongMessagesAreTruncatedLikeTheKernelDoes)
{
    km::VirtualKernel kernel;
    std::string longText(600, 'x');
    DbgPrintEx(79, 0, "%s", longText.c_str());
    // A 600-character message comes back cut to 511 characters.
    EXPECT_EQ(km::debugText().size(), 511u);
}

} // namespace
