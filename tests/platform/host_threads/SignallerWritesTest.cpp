// Where a client's event is written when the driver signals it: in the signalling context, so
// that a period's signal wakes no thread of the host. A client that made its eventfd blocking
// and filled its counter holds up neither that context (a full counter is an event signalled
// already) nor the event's later signals, not even when it fills the counter between the
// signaller's look at it and its write.
#include "EventSignaller.h"
#include "RefusingThreadStart.h"

#include <km/BugCheck.h>
#include <km/Kernel.h>
#include <km/RealTimeScheduler.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace
{
std::shared_ptr<devsock::UniqueFd> newEvent()
{
    return std::make_shared<devsock::UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

// The event's counter, read (and so cleared) without waiting; 0 when nothing was written.
std::uint64_t takeCount(const devsock::UniqueFd& event)
{
    std::uint64_t count = 0;
    return ::read(event.get(), &count, sizeof count) == sizeof count ? count : 0;
}

// The eventfd whose counter the client fills right after the signaller's next look at it; -1:
// none.
std::atomic<int> g_fillAfterLook{-1};
constexpr std::uint64_t kFullCounter = 0xFFFFFFFFFFFFFFFEull;
} // namespace

// poll for this test program: the system's, and then, when it found room in the counter of the
// eventfd a test named, that counter filled, as a client that writes to it at that very moment
// would. So the race between the signaller's look and its write happens every time it is asked
// for.
extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    using tPoll = int (*)(pollfd*, nfds_t, int);
    static const auto systemPoll = reinterpret_cast<tPoll>(::dlsym(RTLD_NEXT, "poll"));
    const int ready = systemPoll(fds, count, timeout);
    const int error = errno;
    for (nfds_t i = 0; ready > 0 && i < count; ++i)
    {
        int armed = fds[i].fd;
        if ((fds[i].revents & POLLOUT) != 0 && g_fillAfterLook.compare_exchange_strong(armed, -1))
            (void)!::write(armed, &kFullCounter, sizeof kFullCounter);
    }
    errno = error;
    return ready;
}

namespace
{
TEST(SignallerWritesTest, ASignalIsWrittenBeforeSignalReturns)
{
    EventSignaller signaller;
    ASSERT_TRUE(signaller.start());
    const auto event = newEvent();
    for (int round = 0; round < 3; ++round)
    {
        signaller.signal(event, 1);
        EXPECT_EQ(takeCount(*event), 1u) << "round " << round;
    }
}

// Blocking, with a counter that takes nothing more: a write waits until the client reads.
void makeBlockingAndFull(const devsock::UniqueFd& event)
{
    const int flags = ::fcntl(event.get(), F_GETFL);
    ASSERT_EQ(::fcntl(event.get(), F_SETFL, flags & ~O_NONBLOCK), 0);
    ASSERT_EQ(::write(event.get(), &kFullCounter, sizeof kFullCounter),
              static_cast<ssize_t>(sizeof kFullCounter));
}

enum class eContext
{
    eThread,  // a thread of the host, as a request's completion signals
    eDpcPass, // the kernel's DPC processor, whose signals are written at the end of its pass
};

// Signals each event once from the context and says whether that came back within ten seconds.
// A signal that waits for the client waits until it reads: the guard then reads stuck, so that a
// signal that waits fails the test instead of hanging it.
bool signalsReturn(eContext context, const std::shared_ptr<EventSignaller>& signaller,
                   const std::vector<std::shared_ptr<devsock::UniqueFd>>& events,
                   const devsock::UniqueFd& stuck)
{
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    const auto signalAll = [&]
    {
        for (const auto& event : events)
            signaller->signal(event, 1);
    };
    std::thread thread;
    if (context == eContext::eThread)
    {
        thread = std::thread(
            [&]
            {
                signalAll();
                done.set_value();
            });
    }
    else
    {
        km::scheduler().queueDpc(
            [&]
            {
                signalAll();
                // After the writes the signals asked for at the end of this pass.
                km::runAtEndOfDpcPass([&] { done.set_value(); });
            });
    }
    const bool inTime = returned.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!inTime)
    {
        std::uint64_t count = 0;
        (void)!::read(stuck.get(), &count, sizeof count);
        returned.wait();
    }
    if (thread.joinable())
        thread.join();
    return inTime;
}

// The client fills its blocking eventfd's counter between the signaller's look, which found room,
// and its write: the write blocks until the timer ends it, the signal returns, and the event is
// written by the signaller's thread from then on (which makes the description non-blocking before
// each write, as a write in the signalling context never does).
TEST(SignallerWritesTest, ACounterFilledBetweenTheLookAndTheWriteHoldsUpNothing)
{
    const auto signaller = std::make_shared<EventSignaller>();
    ASSERT_TRUE(signaller->start());
    const auto event = newEvent();
    const int flags = ::fcntl(event->get(), F_GETFL);
    ASSERT_EQ(::fcntl(event->get(), F_SETFL, flags & ~O_NONBLOCK), 0);

    g_fillAfterLook = event->get();
    ASSERT_TRUE(signalsReturn(eContext::eThread, signaller, {event}, *event));
    EXPECT_EQ(g_fillAfterLook.load(), -1) << "the signaller never looked at the counter";

    // The signal went to the thread, whose write found the counter full: it holds what the
    // client wrote, no more.
    for (int waited = 0; (::fcntl(event->get(), F_GETFL) & O_NONBLOCK) == 0 && waited < 60000;
         ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(::fcntl(event->get(), F_GETFL) & O_NONBLOCK, 0) << "the thread never wrote";
    EXPECT_EQ(takeCount(*event), kFullCounter);

    // Once the client has read, the next signal arrives, from the thread.
    ASSERT_EQ(::fcntl(event->get(), F_SETFL, flags & ~O_NONBLOCK), 0);
    signaller->signal(event, 1);
    pollfd readable{event->get(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 60000), 1);
    EXPECT_EQ(takeCount(*event), 1u);
    EXPECT_NE(::fcntl(event->get(), F_GETFL) & O_NONBLOCK, 0);
}

class FullCounterTest : public ::testing::TestWithParam<eContext>
{
protected:
    void SetUp() override
    {
        km::bootRealTimeKernel(2);
        km::setBugCheckMode(km::BugCheckMode::Record);
        // No thread of the signaller's own: a signal handed to one would never be written, so
        // every signal that arrives was written in the context that signalled.
        refusingthreads::refuse({0});
        m_signaller = std::make_shared<EventSignaller>();
        ASSERT_FALSE(m_signaller->start());
    }
    void TearDown() override
    {
        m_signaller.reset();
        refusingthreads::refuse({});
        km::shutdownKernel();
    }

    std::shared_ptr<EventSignaller> m_signaller;
};

// A client made its eventfd blocking again (the description is shared, so the host's is too) and
// filled its counter. A full counter is an event signalled already: signalling it returns at once
// and touches neither the counter nor the client's flags, and once the client has read, the
// event's next signal is written where it is given, as before.
TEST_P(FullCounterTest, IsAnEventSignalledAlreadyAndHoldsUpNothing)
{
    const auto stuck = newEvent();
    const auto other = newEvent();
    makeBlockingAndFull(*stuck);
    const int clientFlags = ::fcntl(stuck->get(), F_GETFL);

    ASSERT_TRUE(signalsReturn(GetParam(), m_signaller, {stuck, other}, *stuck));
    EXPECT_EQ(takeCount(*other), 1u);
    EXPECT_EQ(::fcntl(stuck->get(), F_GETFL), clientFlags);
    // The blocking read returns at once: the counter holds what the client wrote.
    std::uint64_t count = 0;
    ASSERT_EQ(::read(stuck->get(), &count, sizeof count), static_cast<ssize_t>(sizeof count));
    EXPECT_EQ(count, kFullCounter);

    ASSERT_TRUE(signalsReturn(GetParam(), m_signaller, {stuck}, *stuck));
    ASSERT_EQ(::fcntl(stuck->get(), F_SETFL, clientFlags | O_NONBLOCK), 0);
    EXPECT_EQ(takeCount(*stuck), 1u);
}

INSTANTIATE_TEST_SUITE_P(Contexts, FullCounterTest,
                         ::testing::Values(eContext::eThread, eContext::eDpcPass),
                         [](const ::testing::TestParamInfo<eContext>& info)
                         { return info.param == eContext::eThread ? "Thread" : "DpcPass"; });
} // namespace
