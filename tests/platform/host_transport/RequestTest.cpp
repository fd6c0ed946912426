// Buffered requests from this process to the driver in the host: replies, failures, waiting
// requests, cancellation, and a handle's close.
#include "HostFixture.h"
#include "WaitUntil.h"

#include "win/DeviceErrors.h"
#include "win/Errors.h"
#include "win/NtStatus.h"
#include "win/Synch.h"

#include <devsock/Wire.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

namespace hosttest
{
namespace
{
std::vector<std::uint8_t> pattern(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

struct tEchoCase
{
    std::uint32_t inputLength;
    std::uint32_t outputLength;
};

class EchoTest : public HostTest, public ::testing::WithParamInterface<tEchoCase>
{
};

// The reply is exactly what the driver said it wrote: the input's first bytes, as many as the
// smaller length.
TEST_P(EchoTest, ARequestComesBackWithTheBytesTheDriverWrote)
{
    const tEchoCase c = GetParam();
    ScopedHandle device(probeclient::openProbe());
    ASSERT_TRUE(device.valid()) << GetLastError();
    const std::vector<std::uint8_t> input = pattern(c.inputLength);

    std::vector<std::uint8_t> output(c.outputLength + 8, 0xCC);
    DWORD bytes = 0xFFFF;
    ASSERT_TRUE(DeviceIoControl(device.get(), hostprobe::ECHO,
                                const_cast<std::uint8_t*>(input.data()), c.inputLength,
                                output.data(), c.outputLength, &bytes, nullptr))
        << GetLastError();
    const std::uint32_t expected = std::min(c.inputLength, c.outputLength);
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(std::equal(input.begin(), input.begin() + expected, output.begin()));
    // Nothing beyond what came back is touched.
    EXPECT_TRUE(std::all_of(output.begin() + expected, output.end(),
                            [](std::uint8_t b) { return b == 0xCC; }));
}

INSTANTIATE_TEST_SUITE_P(Lengths, EchoTest,
                         ::testing::Values(tEchoCase{0, 0}, tEchoCase{1, 1}, tEchoCase{16, 4},
                                           tEchoCase{4, 16}, tEchoCase{0, 64},
                                           tEchoCase{1000, 1000},
                                           tEchoCase{devsock::kMaxData, devsock::kMaxData}));

TEST_F(HostTest, AFailedRequestBringsNothingBackAndSaysWhy)
{
    ScopedHandle device(probeclient::openProbe());
    ASSERT_TRUE(device.valid());

    // The driver wrote its buffer and claimed 4 bytes, but failed.
    std::vector<std::uint8_t> output(16, 0x11);
    DWORD bytes = 0xFFFF;
    EXPECT_FALSE(DeviceIoControl(device.get(), hostprobe::FAIL, nullptr, 0, output.data(), 16,
                                 &bytes, nullptr));
    EXPECT_EQ(GetLastError(), RtlNtStatusToDosError(static_cast<NTSTATUS>(0xC0000001u)));
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(
        std::all_of(output.begin(), output.end(), [](std::uint8_t b) { return b == 0x11; }));

    // A code no one takes.
    const probeclient::tCall unknown = probeclient::call(device.get(), hostprobe::code(0x9FF));
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.error, RtlNtStatusToDosError(static_cast<NTSTATUS>(0xC0000010u)));

    // More than a packet carries fails here and leaves the handle working.
    const probeclient::tCall huge =
        probeclient::call(device.get(), hostprobe::ECHO, pattern(devsock::kMaxData + 1), 4);
    EXPECT_FALSE(huge.ok);
    const probeclient::tCall after = probeclient::call(device.get(), hostprobe::ECHO, {7}, 1);
    EXPECT_TRUE(after.ok);
    EXPECT_EQ(after.output, std::vector<std::uint8_t>{7});
}

TEST_F(HostTest, OpeningWithAFileNameOrAnUnservedPathFails)
{
    const std::vector<std::u16string> paths =
        probeclient::listInterfaces(probeclient::probeClass());
    ASSERT_EQ(paths.size(), 1u);

    // The driver refuses names after the interface path.
    EXPECT_EQ(probeclient::open(paths.front() + u"\\name"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), RtlNtStatusToDosError(static_cast<NTSTATUS>(0xC0000010u)));

    // A path that merely begins like the interface's is another path.
    EXPECT_EQ(probeclient::open(paths.front() + u"x"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Paths compare without regard to case.
    std::u16string upper = paths.front();
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; });
    ScopedHandle device(probeclient::open(upper));
    EXPECT_TRUE(device.valid());
}

// An OVERLAPPED record with its own manual-reset event.
struct tOverlapped
{
    OVERLAPPED record{};
    std::uint32_t reply = 0;
    tOverlapped() { record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~tOverlapped() { CloseHandle(record.hEvent); }
    tOverlapped(const tOverlapped&) = delete;
    tOverlapped& operator=(const tOverlapped&) = delete;
};

bool startPark(HANDLE device, tOverlapped& request)
{
    return !DeviceIoControl(device, hostprobe::PARK, nullptr, 0, &request.reply, 4, nullptr,
                            &request.record) &&
           GetLastError() == ERROR_IO_PENDING;
}

TEST_F(HostTest, CancellingAWaitingRequestReachesTheDriver)
{
    ScopedHandle device(probeclient::openProbe(true));
    ASSERT_TRUE(device.valid());
    tOverlapped parked;
    ASSERT_TRUE(startPark(device.get(), parked));
    // Requests of one handle reach the driver in order: the park is there before the count.
    const hostprobe::tProbeStats before = probeclient::stats(device.get());
    EXPECT_EQ(before.parked, 1u);

    ASSERT_TRUE(CancelIo(device.get()));
    DWORD bytes = 0;
    EXPECT_FALSE(GetOverlappedResult(device.get(), &parked.record, &bytes, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    const hostprobe::tProbeStats after = probeclient::stats(device.get());
    EXPECT_EQ(after.parked, 0u);
    EXPECT_EQ(after.cancelled, before.cancelled + 1);
}

TEST_F(HostTest, ARequestWaitingOnOneHandleIsCompletedThroughAnother)
{
    ScopedHandle waiting(probeclient::openProbe(true));
    ScopedHandle other(probeclient::openProbe());
    ASSERT_TRUE(waiting.valid());
    ASSERT_TRUE(other.valid());
    tOverlapped first;
    tOverlapped second;
    ASSERT_TRUE(startPark(waiting.get(), first));
    ASSERT_TRUE(startPark(waiting.get(), second));
    ASSERT_EQ(probeclient::stats(waiting.get()).parked, 2u);

    const probeclient::tCall release =
        probeclient::call(other.get(), hostprobe::RELEASE, {}, sizeof(std::uint32_t));
    ASSERT_TRUE(release.ok);
    std::uint32_t released = 0;
    std::memcpy(&released, release.output.data(), sizeof released);
    EXPECT_EQ(released, 2u);

    std::set<std::uint32_t> orders;
    for (tOverlapped* request : {&first, &second})
    {
        DWORD bytes = 0;
        EXPECT_TRUE(GetOverlappedResult(waiting.get(), &request->record, &bytes, TRUE));
        EXPECT_EQ(bytes, 4u);
        orders.insert(request->reply);
    }
    EXPECT_EQ(orders, (std::set<std::uint32_t>{0, 1}));
}

bool isPending(const tOverlapped& request)
{
    return static_cast<NTSTATUS>(std::atomic_ref<const ULONG_PTR>(request.record.Internal)
                                     .load(std::memory_order_acquire)) == STATUS_PENDING;
}

// A waiting thread reads the replies itself; these are the requests that no thread waits for at
// the moment their reply comes, each alone on its handle: one whose waiter gave up before the
// driver answered, and one that nobody waits for at all. Each still completes, with its reply and
// its event set.
TEST_F(HostTest, ARequestCompletesWhenNobodyWaitsForItAsItsReplyComes)
{
    ScopedHandle abandonedDevice(probeclient::openProbe(true));
    ScopedHandle unwatchedDevice(probeclient::openProbe(true));
    ScopedHandle other(probeclient::openProbe());
    ASSERT_TRUE(abandonedDevice.valid());
    ASSERT_TRUE(unwatchedDevice.valid());
    ASSERT_TRUE(other.valid());
    tOverlapped abandoned;
    tOverlapped unwatched;
    ASSERT_TRUE(startPark(abandonedDevice.get(), abandoned));
    EXPECT_EQ(WaitForSingleObject(abandoned.record.hEvent, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(startPark(unwatchedDevice.get(), unwatched));
    ASSERT_TRUE(qxtest::waitUntil([&] { return probeclient::stats(other.get()).parked == 2; }));

    ASSERT_TRUE(probeclient::call(other.get(), hostprobe::RELEASE, {}, 4).ok);
    std::set<std::uint32_t> orders;
    for (auto [device, request] : {std::pair{abandonedDevice.get(), &abandoned},
                                   std::pair{unwatchedDevice.get(), &unwatched}})
    {
        EXPECT_TRUE(qxtest::waitUntil([&] { return !isPending(*request); }));
        EXPECT_EQ(WaitForSingleObject(request->record.hEvent, 0), WAIT_OBJECT_0);
        DWORD bytes = 0;
        EXPECT_TRUE(GetOverlappedResult(device, &request->record, &bytes, FALSE));
        EXPECT_EQ(bytes, 4u);
        orders.insert(request->reply);
    }
    EXPECT_EQ(orders, (std::set<std::uint32_t>{0, 1}));
}

// Threads that wait at once for requests of one handle: one of them reads, and its reply may
// come before the others'. Every wait ends with its own request's reply, whoever read it, also
// when the waits are on the records' events or, through a record without one, on the handle.
TEST_F(HostTest, ThreadsWaitingAtOnceOnOneHandleEachGetTheirReply)
{
    constexpr std::uint32_t kThreads = 6;
    ScopedHandle device(probeclient::openProbe(true));
    ScopedHandle other(probeclient::openProbe());
    ASSERT_TRUE(device.valid());
    ASSERT_TRUE(other.valid());

    struct tWaiter
    {
        tOverlapped request;
        bool started = false;
        bool done = false;
        DWORD bytes = 0;
    };
    std::vector<tWaiter> waiters(kThreads);
    std::vector<std::thread> threads;
    for (std::uint32_t i = 0; i < kThreads; ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                tWaiter& waiter = waiters[i];
                if (i % 3 == 2)
                {
                    CloseHandle(waiter.request.record.hEvent);
                    waiter.request.record.hEvent = nullptr;
                }
                // The release may come before the call returns, which then reports the
                // request complete.
                waiter.started =
                    DeviceIoControl(device.get(), hostprobe::PARK, nullptr, 0,
                                    &waiter.request.reply, 4, nullptr, &waiter.request.record) ||
                    GetLastError() == ERROR_IO_PENDING;
                if (!waiter.started)
                    return;
                if (i % 3 == 0)
                    waiter.done =
                        WaitForSingleObject(waiter.request.record.hEvent, 60000) == WAIT_OBJECT_0;
                else if (i % 3 == 1)
                    waiter.done = WaitForMultipleObjects(1, &waiter.request.record.hEvent, FALSE,
                                                         60000) == WAIT_OBJECT_0;
                else
                    waiter.done = true;
                waiter.done =
                    waiter.done &&
                    GetOverlappedResult(device.get(), &waiter.request.record, &waiter.bytes, TRUE);
            });
    }
    const bool allParked =
        qxtest::waitUntil([&] { return probeclient::stats(other.get()).parked == kThreads; });
    const probeclient::tCall release = probeclient::call(other.get(), hostprobe::RELEASE, {}, 4);
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(allParked);
    ASSERT_TRUE(release.ok);

    std::set<std::uint32_t> orders;
    for (const tWaiter& waiter : waiters)
    {
        ASSERT_TRUE(waiter.started);
        EXPECT_TRUE(waiter.done);
        EXPECT_EQ(waiter.bytes, 4u);
        orders.insert(waiter.request.reply);
    }
    EXPECT_EQ(orders.size(), kThreads);
    EXPECT_EQ(*orders.rbegin(), kThreads - 1);
}

TEST_F(HostTest, ClosingAHandleCancelsItsRequestsAndClosesItInTheDriver)
{
    ScopedHandle watcher(probeclient::openProbe());
    const hostprobe::tProbeStats before = probeclient::stats(watcher.get());
    HANDLE device = probeclient::openProbe(true);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    tOverlapped parked;
    ASSERT_TRUE(startPark(device, parked));
    ASSERT_EQ(probeclient::stats(device).parked, 1u);

    ASSERT_TRUE(CloseHandle(device));
    ASSERT_EQ(WaitForSingleObject(parked.record.hEvent, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(static_cast<NTSTATUS>(parked.record.Internal), static_cast<NTSTATUS>(0xC0000120u));

    EXPECT_TRUE(qxtest::waitUntil(
        [&] { return probeclient::stats(watcher.get()).closed == before.closed + 1; }));
    const hostprobe::tProbeStats after = probeclient::stats(watcher.get());
    EXPECT_EQ(after.opened, before.opened + 1);
    EXPECT_EQ(after.cleanedUp, before.cleanedUp + 1);
    EXPECT_EQ(after.parked, 0u);
}
} // namespace
} // namespace hosttest
