// Requests that outlive the call: completion into the caller's record and buffers, the results
// GetOverlappedResult gives, cancellation by thread and by record, handles without
// FILE_FLAG_OVERLAPPED, and closing a handle with requests under way. Time is the kernel's
// virtual clock: waits with a time-out let it run.
#include "DeviceIoFixture.h"

#include "win/Threads.h"

#include <atomic>
#include <thread>
#include <vector>

namespace deviceio
{
namespace
{
using scripted::Bytes;
using scripted::tAnswer;

// One code per scripted behaviour: answered after a delay, held past cancellation, and echoed by a
// callback.
constexpr DWORD kParked = testCode(0x901);
constexpr DWORD kHeld = testCode(0x902);
constexpr DWORD kQuick = testCode(0x903);

TEST_F(DeviceIoTest, APendingRequestFillsTheRecordWhenItCompletes)
{
    // Answered 40 ms of virtual time after the request arrives.
    m_kernel.answer(kParked, tAnswer::park(40, {7, 7, 7}));
    HANDLE file = open(true);
    OverlappedRecord record;
    SetEvent(record.record.hEvent); // a request starts with its event reset
    std::uint8_t output[8] = {};
    DWORD returned = 0xDEAD;
    ASSERT_FALSE(DeviceIoControl(file, kParked, nullptr, 0, output, sizeof output, &returned,
                                 &record.record));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(record.signalled());
    EXPECT_FALSE(HasOverlappedIoCompleted(&record.record));
    DWORD transferred = 0;
    // Without waiting, a pending request reports ERROR_IO_INCOMPLETE.
    EXPECT_FALSE(GetOverlappedResult(file, &record.record, &transferred, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

    const std::int64_t start = m_kernel.nowMs();
    // Waiting lets the virtual clock run until the parked answer is delivered.
    ASSERT_TRUE(GetOverlappedResult(file, &record.record, &transferred, TRUE));
    EXPECT_GE(m_kernel.nowMs() - start, 40);
    EXPECT_EQ(transferred, 3u);
    EXPECT_EQ(Bytes(output, output + 3), (Bytes{7, 7, 7}));
    EXPECT_TRUE(record.signalled());
    EXPECT_TRUE(HasOverlappedIoCompleted(&record.record));
    CloseHandle(file);
}

TEST_F(DeviceIoTest, GetOverlappedResultWaitsOnTheHandleWhenTheRecordHasNoEvent)
{
    m_kernel.answer(kParked, tAnswer::park(25, {5}));
    HANDLE file = open(true);
    // A zeroed record, so hEvent is null and the wait has to use the handle itself.
    OVERLAPPED record{};
    std::uint8_t output = 0;
    // A null returned-count pointer is accepted for an overlapped request; the count is read back
    // through GetOverlappedResult instead.
    ASSERT_FALSE(DeviceIoControl(file, kParked, nullptr, 0, &output, 1, nullptr, &record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    DWORD transferred = 0;
    EXPECT_TRUE(GetOverlappedResult(file, &record, &transferred, TRUE));
    EXPECT_EQ(transferred, 1u);
    EXPECT_EQ(output, 5);
    CloseHandle(file);
}

TEST_F(DeviceIoTest, ASynchronousHandleWaitsForTheRequestOnTheVirtualClock)
{
    m_kernel.answer(kParked, tAnswer::park(30, {1, 2}));
    HANDLE file = open(false);
    std::uint8_t output[2] = {};
    DWORD returned = 0;
    const std::int64_t start = m_kernel.nowMs();
    // A synchronous handle blocks until the 30 ms park is over.
    ASSERT_TRUE(DeviceIoControl(file, kParked, nullptr, 0, output, 2, &returned, nullptr));
    EXPECT_GE(m_kernel.nowMs() - start, 30);
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(output[1], 2);
    CloseHandle(file);
}

TEST_F(DeviceIoTest, WithoutARecordAnOverlappedHandleReturnsBeforeTheReply)
{
    // As on the platform: the reply still lands in the buffer later, when nobody waits for it.
    m_kernel.answer(kParked, tAnswer::park(20, {9}));
    HANDLE file = open(true);
    std::uint8_t output = 0;
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(file, kParked, nullptr, 0, &output, 1, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(output, 0);
    // Running 30 ms lets the 20 ms park finish even though nothing is waiting on the request.
    m_kernel.runForMs(30);
    EXPECT_EQ(output, 9);
    CloseHandle(file);
}

TEST_F(DeviceIoTest, CancelIoCancelsOnlyTheCallingThreadsRequests)
{
    // Parked with no delay: the request stays held until it is cancelled.
    m_kernel.answer(kParked, tAnswer::park());
    HANDLE file = open(true);
    OverlappedRecord mine;
    OverlappedRecord theirs;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    ASSERT_FALSE(DeviceIoControl(file, kParked, nullptr, 0, &a, 1, nullptr, &mine.record));
    std::thread other(
        [&] { DeviceIoControl(file, kParked, nullptr, 0, &b, 1, nullptr, &theirs.record); });
    // The other thread's request is queued before the join, which is why two requests are held.
    other.join();
    ASSERT_EQ(m_kernel.heldRequests(), 2u);

    EXPECT_TRUE(CancelIo(file));
    DWORD transferred = 0;
    EXPECT_FALSE(GetOverlappedResult(file, &mine.record, &transferred, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(m_kernel.heldRequests(), 1u);
    // The other thread's request is still pending.
    EXPECT_FALSE(HasOverlappedIoCompleted(&theirs.record));

    // CancelIoEx reaches a record of any thread; a record with nothing running is not found.
    EXPECT_TRUE(CancelIoEx(file, &theirs.record));
    EXPECT_FALSE(GetOverlappedResult(file, &theirs.record, &transferred, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    // The record has nothing running any more, so there is nothing to find.
    EXPECT_FALSE(CancelIoEx(file, &theirs.record));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    CloseHandle(file);
}

TEST_F(DeviceIoTest, ARequestTheDriverKeepsCompletesAfterItsCancellation)
{
    // Cancelling asks; a driver that holds the request on completes it when it wants, and the
    // caller's buffer is written then.
    m_kernel.answer(kHeld, tAnswer::hold(60, {4, 4}));
    HANDLE file = open(true);
    OverlappedRecord record;
    std::uint8_t output[2] = {};
    ASSERT_FALSE(DeviceIoControl(file, kHeld, nullptr, 0, output, 2, nullptr, &record.record));
    const std::int64_t start = m_kernel.nowMs();
    // CancelIo reports success, yet the held request stays pending until the driver completes it.
    EXPECT_TRUE(CancelIo(file));
    EXPECT_FALSE(HasOverlappedIoCompleted(&record.record));
    DWORD transferred = 0;
    // The request succeeds with its data and is not aborted.
    EXPECT_TRUE(GetOverlappedResult(file, &record.record, &transferred, TRUE));
    EXPECT_GE(m_kernel.nowMs() - start, 60);
    EXPECT_EQ(transferred, 2u);
    EXPECT_EQ(output[0], 4);
    CloseHandle(file);
}

TEST_F(DeviceIoTest, ClosingTheLastHandleCancelsWhatWaitsInTheDriver)
{
    m_kernel.answer(kParked, tAnswer::park());
    HANDLE file = open(true);
    HANDLE second = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &second, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    OverlappedRecord record;
    std::uint8_t output = 0;
    ASSERT_FALSE(DeviceIoControl(file, kParked, nullptr, 0, &output, 1, nullptr, &record.record));
    // Closing one of the two handles leaves the request waiting.
    CloseHandle(file);
    EXPECT_FALSE(HasOverlappedIoCompleted(&record.record)); // a second handle is still open
    CloseHandle(second);
    ASSERT_EQ(WaitForSingleObject(record.record.hEvent, 0), WAIT_OBJECT_0);
    DWORD transferred = 0;
    // No wait is asked for and the event is already set, so the result is read from the record
    // alone.
    EXPECT_FALSE(GetOverlappedResult(nullptr, &record.record, &transferred, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    // Both handles shared one file object, which is closed once.
    EXPECT_EQ(m_kernel.filesClosed(), 1);
}

TEST_F(DeviceIoTest, TimedWaitsRunOnTheVirtualClock)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::int64_t start = m_kernel.nowMs();
    // With nothing to set the event, the virtual clock runs the full 500 ms.
    EXPECT_EQ(WaitForSingleObject(event, 500), WAIT_TIMEOUT);
    EXPECT_EQ(m_kernel.nowMs() - start, 500);

    // Set from the kernel's side after 100 ms: the wait ends then.
    m_kernel.at(100, [event] { SetEvent(event); });
    start = m_kernel.nowMs();
    EXPECT_EQ(WaitForSingleObject(event, 500), WAIT_OBJECT_0);
    EXPECT_EQ(m_kernel.nowMs() - start, 100);
    CloseHandle(event);
}

TEST_F(DeviceIoTest, TwoThreadsSendOnOneHandleAtOnce)
{
    // Each request echoes its input; each thread checks that it got its own answers back.
    m_kernel.answerWith(kQuick,
                        [](const scripted::tSeen& seen)
                        {
                            tAnswer a = tAnswer::replyWith(seen.input);
                            // Inputs whose first byte is a multiple of 3 are parked for 1 +
                            // (second byte % 4) ms; for example, request 3 from thread 2 waits 1 +
                            // 2 = 3 ms. The others are echoed at once.
                            if (!seen.input.empty() && seen.input[0] % 3 == 0)
                            {
                                a.kind = tAnswer::eKind::Park;
                                a.delayMs = 1 + seen.input[1] % 4;
                            }
                            return a;
                        });
    HANDLE file = open(true);
    constexpr int kRequests = 200;
    std::atomic<int> failures{0};
    auto sender = [&](std::uint8_t thread)
    {
        // Each thread reuses its own record, one request at a time, so no two requests in flight
        // share a record.
        OverlappedRecord record;
        for (int i = 0; i < kRequests; ++i)
        {
            std::uint8_t input[2] = {static_cast<std::uint8_t>(i), thread};
            std::uint8_t output[2] = {};
            DWORD transferred = 0;
            // A request either succeeds at once or goes pending and is then waited for; any other
            // outcome, or a reply that is not this thread's own input, counts as a failure.
            if (!DeviceIoControl(file, kQuick, input, 2, output, 2, &transferred, &record.record) &&
                (GetLastError() != ERROR_IO_PENDING ||
                 !GetOverlappedResult(file, &record.record, &transferred, TRUE)))
                ++failures;
            else if (transferred != 2 || output[0] != input[0] || output[1] != thread)
                ++failures;
        }
    };
    std::thread first(sender, std::uint8_t{1});
    std::thread second(sender, std::uint8_t{2});
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    // Two threads sent 200 requests each.
    EXPECT_EQ(m_kernel.seen().size(), 2u * kRequests);
    CloseHandle(file);
}
} // namespace
} // namespace deviceio
