// What a request names in this process reaches the driver in the host: events it signals, and
// memory from VirtualAlloc it locks, reads and writes. What this process does not have (any
// more) is refused as the kernel refuses it.
#include "HostFixture.h"

#include "win/NtStatus.h"
#include "win/Synch.h"
#include "win/VirtualMemory.h"

#include <cstring>
#include <functional>
#include <numeric>

namespace hosttest
{
namespace
{
// Widens the handle to 64 bits through uintptr_t, then serialises it as TAKE_EVENT input.
std::vector<std::uint8_t> handleInput(HANDLE handle)
{
    const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    return probeclient::bytesOf(value);
}

// Packs address, size and a 0/1 writable flag into a tLockRequest, then serialises it as LOCK
// input.
std::vector<std::uint8_t> lockInput(const void* address, std::uint32_t size, bool writable)
{
    const hostprobe::tLockRequest lock{reinterpret_cast<std::uintptr_t>(address), size,
                                       writable ? 1u : 0u};
    return probeclient::bytesOf(lock);
}

// Sums in 64 bits so long ranges cannot wrap. For example, 5000 bytes of 0xA5 sum to 825000.
std::uint64_t sumOf(const std::uint8_t* bytes, std::size_t length)
{
    return std::accumulate(bytes, bytes + length, std::uint64_t{0});
}

// Asks the driver for the sum of its locked range. A failed call is recorded as a test failure,
// and any reply not exactly 8 bytes long yields 0.
std::uint64_t driverSum(HANDLE device)
{
    const probeclient::tCall reply = probeclient::call(device, hostprobe::SUM, {}, 8);
    EXPECT_TRUE(reply.ok) << reply.error;
    std::uint64_t sum = 0;
    if (reply.output.size() == 8)
        std::memcpy(&sum, reply.output.data(), 8);
    return sum;
}

// The parameter is the event's manual-reset flag.
class EventResetTest : public HostTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(EventResetTest, TheDriverSignalsTheCallersEvent)
{
    const bool manualReset = GetParam();
    ScopedHandle device(probeclient::openProbe());
    ScopedHandle event(CreateEventW(nullptr, manualReset, FALSE, nullptr));
    ASSERT_TRUE(device.valid());
    ASSERT_TRUE(
        probeclient::call(device.get(), hostprobe::TAKE_EVENT, handleInput(event.get())).ok);
    // One accepted TAKE_EVENT leaves the driver holding exactly one event.
    EXPECT_EQ(probeclient::stats(device.get()).events, 1u);
    // Taking the event must not signal it.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    ASSERT_TRUE(probeclient::call(device.get(), hostprobe::SIGNAL).ok);
    EXPECT_EQ(WaitForSingleObject(event.get(), 60000), WAIT_OBJECT_0);
    // The event keeps the reset mode this process gave it.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0),
              manualReset ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT));

    // Signalled again after a reset: every signal of the driver comes across.
    ResetEvent(event.get());
    ASSERT_TRUE(probeclient::call(device.get(), hostprobe::SIGNAL).ok);
    EXPECT_EQ(WaitForSingleObject(event.get(), 60000), WAIT_OBJECT_0);
}

INSTANTIATE_TEST_SUITE_P(ResetModes, EventResetTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Manual" : "Auto"; });

// The name becomes the instantiation's test suffix.
struct tHandleCase
{
    const char* name;
    // Makes the handle value to hand over; may use the device first.
    std::function<std::uint64_t(HANDLE device)> make;
};

class NoEventTest : public HostTest, public ::testing::WithParamInterface<tHandleCase>
{
};

// A refused handle must leave the driver's event count unchanged, so a failed take keeps no
// reference.
TEST_P(NoEventTest, AHandleThatNamesNoEventOfTheCallerIsInvalid)
{
    ScopedHandle device(probeclient::openProbe());
    ASSERT_TRUE(device.valid());
    // make runs before the count is read. The successful take in ClosedSinceHandedOver is
    // therefore part of the baseline.
    const std::uint64_t value = GetParam().make(device.get());
    const std::uint32_t referenced = probeclient::stats(device.get()).events;
    const probeclient::tCall reply =
        probeclient::call(device.get(), hostprobe::TAKE_EVENT, probeclient::bytesOf(value));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, RtlNtStatusToDosError(static_cast<NTSTATUS>(0xC0000008u)));
    EXPECT_EQ(probeclient::stats(device.get()).events, referenced);
}

// The same widening as handleInput, kept as a number so the cases can pass values that are no live
// handle.
std::uint64_t valueOf(HANDLE handle)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

INSTANTIATE_TEST_SUITE_P(
    Handles, NoEventTest,
    ::testing::Values(
        tHandleCase{"Semaphore",
                    [](HANDLE) { return valueOf(CreateSemaphoreW(nullptr, 0, 1, nullptr)); }},
        tHandleCase{"ClosedEvent",
                    [](HANDLE)
                    {
                        // The value of a handle already closed before the driver ever sees it.
                        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
                        CloseHandle(event);
                        return valueOf(event);
                    }},
        tHandleCase{"NeverGiven", [](HANDLE) { return std::uint64_t{0x7FFFFFFC}; }},
        // Handed over once, then closed here: the host must not keep it alive for the driver.
        tHandleCase{
            "ClosedSinceHandedOver",
            [](HANDLE device)
            {
                // This first take must succeed, so the later refusal comes from the close alone.
                HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
                EXPECT_TRUE(
                    probeclient::call(device, hostprobe::TAKE_EVENT, handleInput(event)).ok);
                CloseHandle(event);
                return valueOf(event);
            }}),
    [](const auto& info) { return std::string(info.param.name); });

// Locks part of a VirtualAlloc region, then checks that driver reads follow later writes here. It
// also checks that driver writes land only inside the locked range.
TEST_F(HostTest, TheDriverReadsAndWritesTheCallersMemory)
{
    ScopedHandle device(probeclient::openProbe());
    ASSERT_TRUE(device.valid());
    // Three pages. The range 100..5100 crosses the first page boundary at 4096.
    constexpr std::size_t kSize = 3 * 4096;
    auto* memory = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(memory, nullptr);
    for (std::size_t i = 0; i < kSize; ++i)
        memory[i] = static_cast<std::uint8_t>(i * 13 + 5);

    // A range inside the region, not at its start.
    ASSERT_TRUE(
        probeclient::call(device.get(), hostprobe::LOCK, lockInput(memory + 100, 5000, true)).ok);
    EXPECT_EQ(probeclient::stats(device.get()).locks, 1u);
    EXPECT_EQ(driverSum(device.get()), sumOf(memory + 100, 5000));

    // The driver sees the pages themselves, not a copy taken with the request.
    std::memset(memory, 2, kSize);
    // After the memset, every locked byte is 2, so the driver must now report 2 × 5000 = 10000.
    EXPECT_EQ(driverSum(device.get()), 2u * 5000u);

    // And what it writes is here.
    ASSERT_TRUE(probeclient::call(device.get(), hostprobe::FILL, {0xA5}).ok);
    EXPECT_EQ(sumOf(memory + 100, 5000), 0xA5u * 5000u);
    // Bytes 99 and 5100 lie just outside the range [100, 5100) and keep the memset value.
    EXPECT_EQ(memory[99], 2);
    EXPECT_EQ(memory[5100], 2);

    ASSERT_TRUE(probeclient::call(device.get(), hostprobe::UNLOCK).ok);
    // After UNLOCK, the driver holds no range.
    EXPECT_EQ(probeclient::stats(device.get()).locks, 0u);
    EXPECT_TRUE(VirtualFree(memory, 0, MEM_RELEASE));
}

// The name becomes the instantiation's test suffix.
struct tRangeCase
{
    const char* name;
    // The range to lock (address, size, writable); may prepare with the device first.
    std::function<std::vector<std::uint8_t>(HANDLE device)> make;
};

class RangeTest : public HostTest, public ::testing::WithParamInterface<tRangeCase>
{
};

// Every case must fail with the same error and leave no lock held in the driver.
TEST_P(RangeTest, ARangeOutsideTheCallersSharedMemoryIsRefused)
{
    ScopedHandle device(probeclient::openProbe());
    ASSERT_TRUE(device.valid());
    const probeclient::tCall reply =
        probeclient::call(device.get(), hostprobe::LOCK, GetParam().make(device.get()));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, RtlNtStatusToDosError(static_cast<NTSTATUS>(0xC00000E8u)));
    EXPECT_EQ(probeclient::stats(device.get()).locks, 0u);
}

// Returns VirtualAlloc's result unchecked, so it may be null.
void* commit(std::size_t size, DWORD protect = PAGE_READWRITE)
{
    return VirtualAlloc(nullptr, size, MEM_COMMIT, protect);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeTest,
    ::testing::Values(
        tRangeCase{"PastTheEnd", [](HANDLE) { return lockInput(commit(4096), 4097, false); }},
        tRangeCase{"OrdinaryHeapMemory",
                   [](HANDLE)
                   {
                       // Static, so the heap buffer outlives the lambda and its address stays
                       // valid ordinary memory when the request is made.
                       static std::vector<std::uint8_t> heap(8192);
                       return lockInput(heap.data(), 4096, false);
                   }},
        tRangeCase{"ReadOnlyForWriting",
                   [](HANDLE) { return lockInput(commit(4096, PAGE_READONLY), 4096, true); }},
        tRangeCase{"FreedBeforeItWasHandedOver",
                   [](HANDLE)
                   {
                       // The region is released before its address is used, so the range names
                       // pages this process no longer has.
                       void* memory = commit(4096);
                       VirtualFree(memory, 0, MEM_RELEASE);
                       return lockInput(memory, 4096, false);
                   }},
        // Handed over once, then freed here: the host must not keep the pages for the driver.
        tRangeCase{
            "FreedSinceHandedOver",
            [](HANDLE device)
            {
                // The first lock and unlock must succeed, so the refusal that follows comes from
                // the release alone.
                void* memory = commit(4096);
                EXPECT_TRUE(
                    probeclient::call(device, hostprobe::LOCK, lockInput(memory, 4096, false)).ok);
                EXPECT_TRUE(probeclient::call(device, hostprobe::UNLOCK).ok);
                VirtualFree(memory, 0, MEM_RELEASE);
                return lockInput(memory, 4096, false);
            }}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
} // namespace hosttest
