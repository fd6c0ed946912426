// Where a client's event is written when the driver signals it: in the signalling context, so
// that a period's signal wakes no thread of the host, unless a write there blocked once (a client
// that made its eventfd blocking and filled its counter); then on the signaller's thread, and
// the signalling context is held up no longer than the timer lets a write block.
#include "EventSignaller.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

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

TEST(SignallerWritesTest, AnEventWhoseWriteBlockedGoesToTheThreadAndOthersStayDirect)
{
    EventSignaller signaller;
    ASSERT_TRUE(signaller.start());
    const auto stuck = newEvent();
    const auto other = newEvent();
    // Blocking, with a counter that takes nothing more: a write waits until the client reads.
    const int flags = ::fcntl(stuck->get(), F_GETFL);
    ASSERT_EQ(::fcntl(stuck->get(), F_SETFL, flags & ~O_NONBLOCK), 0);
    const std::uint64_t full = 0xFFFFFFFFFFFFFFFEull;
    ASSERT_EQ(::write(stuck->get(), &full, sizeof full), static_cast<ssize_t>(sizeof full));

    signaller.signal(stuck, 1); // returns: the timer ended the write that blocked

    signaller.signal(other, 2);
    EXPECT_EQ(takeCount(*other), 1u);

    // Once the client reads, the thread's write arrives (on a description it made non-blocking).
    ASSERT_EQ(takeCount(*stuck), full);
    signaller.signal(stuck, 1);
    pollfd readable{stuck->get(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 60000), 1);
    std::uint64_t count = 0;
    ASSERT_EQ(::read(stuck->get(), &count, sizeof count), static_cast<ssize_t>(sizeof count));
    EXPECT_GE(count, 1u);
}
} // namespace
