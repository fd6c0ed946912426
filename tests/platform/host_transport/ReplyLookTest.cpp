// A thread that waits for a reply from the driver host looks for it for a moment before it
// sleeps: requests the driver answers at once cost the waiting thread no sleep, and a request
// the driver holds is still answered once the waiter has given up looking and sleeps.
#include "HostFixture.h"
#include "WaitUntil.h"

#include "win/ReplySpin.h"
#include "win/Synch.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace hosttest
{
namespace
{
// How often the calling thread has gone to sleep (its voluntary context switches).
long sleepsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Whether a thread of this process sleeps in the wait's poll now: the system call it is in, as
// the kernel shows it.
bool sleepsInPoll(pid_t thread)
{
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return (in >> number) && number == SYS_ppoll;
}

class ReplyLookTest : public HostTest
{
protected:
    void TearDown() override
    {
        qxwin::setReplyLookLimit(m_savedLimit);
        HostTest::TearDown();
    }

    const std::chrono::nanoseconds m_savedLimit = qxwin::replyLookLimit();
};

// Looking for as long as any reply may take, a run of requests that the driver answers at once
// never puts the waiting thread to sleep, and each brings back its own reply.
TEST_F(ReplyLookTest, RequestsAnsweredAtOnceCostTheWaiterNoSleep)
{
    qxwin::setReplyLookLimit(qxtest::kHangGuard);
    ScopedHandle device(probeclient::openProbe());
    ASSERT_TRUE(device.valid()) << GetLastError();

    constexpr std::uint32_t kRequests = 16;
    const long before = sleepsOfThisThread();
    for (std::uint32_t i = 0; i < kRequests; ++i)
    {
        const std::uint32_t sent = 0x5EED0000u + i;
        std::uint32_t received = 0;
        DWORD bytes = 0;
        ASSERT_TRUE(DeviceIoControl(device.get(), hostprobe::ECHO,
                                    const_cast<std::uint32_t*>(&sent), 4, &received, 4, &bytes,
                                    nullptr))
            << GetLastError();
        EXPECT_EQ(bytes, 4u);
        EXPECT_EQ(received, sent);
    }
    EXPECT_EQ(sleepsOfThisThread() - before, 0);
}

// A request the driver holds outlasts the look: the waiter sleeps, and the reply still ends its
// wait when it comes. Also when the waiter never looks.
class HeldRequestTest : public ReplyLookTest,
                        public ::testing::WithParamInterface<std::chrono::nanoseconds>
{
};

TEST_P(HeldRequestTest, TheReplyEndsTheWaitOfAWaiterThatGaveUpLooking)
{
    qxwin::setReplyLookLimit(GetParam());
    ScopedHandle device(probeclient::openProbe(true));
    ScopedHandle other(probeclient::openProbe());
    ASSERT_TRUE(device.valid());
    ASSERT_TRUE(other.valid());

    tOverlapped held;
    ASSERT_TRUE(!DeviceIoControl(device.get(), hostprobe::PARK, nullptr, 0, &held.reply, 4, nullptr,
                                 &held.record) &&
                GetLastError() == ERROR_IO_PENDING)
        << GetLastError();
    std::atomic<pid_t> waiterThread{0};
    DWORD waited = WAIT_FAILED;
    std::thread waiter(
        [&]
        {
            waiterThread = static_cast<pid_t>(::syscall(SYS_gettid));
            waited = WaitForSingleObject(held.record.hEvent, INFINITE);
        });
    // Released only once the driver holds the request and the waiter sleeps for it.
    const bool asleep = qxtest::waitUntil(
        [&]
        {
            return waiterThread != 0 && sleepsInPoll(waiterThread) &&
                   probeclient::stats(other.get()).parked == 1;
        });
    const probeclient::tCall release = probeclient::call(other.get(), hostprobe::RELEASE, {}, 4);
    waiter.join();
    EXPECT_TRUE(asleep);
    ASSERT_TRUE(release.ok);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    DWORD bytes = 0;
    EXPECT_TRUE(GetOverlappedResult(device.get(), &held.record, &bytes, FALSE));
    EXPECT_EQ(bytes, 4u);
}

INSTANTIATE_TEST_SUITE_P(LookLimits, HeldRequestTest,
                         ::testing::Values(std::chrono::nanoseconds(0),
                                           std::chrono::nanoseconds(std::chrono::microseconds(100)),
                                           std::chrono::nanoseconds(std::chrono::milliseconds(5))));
} // namespace
} // namespace hosttest
