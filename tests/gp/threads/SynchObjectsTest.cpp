// The semaphore and event wrappers, and the scoped counter.
#include "qx/gp/Event.h"
#include "qx/gp/ScopedCounter.h"
#include "qx/gp/Semaphore.h"

#include <gtest/gtest.h>

#include <thread>

namespace QX::GP
{
namespace
{
TEST(SemaphoreWrapperTest, CountsStartAtTheInitialCountAndStopAtAMillion)
{
    for (int initial : {0, 1, 3})
    {
        SCOPED_TRACE(::testing::Message() << "initial " << initial);
        Semaphore semaphore(initial);
        ASSERT_NE(semaphore.getHandle(), nullptr);
        // Taking exactly the initial count of waits and then finding the semaphore unsignalled
        // shows the count was neither lower nor higher.
        for (int i = 0; i < initial; ++i)
            semaphore.wait(); // would hang if a count were missing
        EXPECT_EQ(WaitForSingleObject(semaphore.getHandle(), 0), WAIT_TIMEOUT);
    }
    Semaphore full(Semaphore::kMaximumCount);
    // A release that would pass the maximum count fails.
    EXPECT_FALSE(full.release());
    Semaphore almost(Semaphore::kMaximumCount - 1);
    EXPECT_TRUE(almost.release());
    EXPECT_FALSE(almost.release());
}

TEST(SemaphoreWrapperTest, AReleaseFromAnotherThreadEndsAWait)
{
    Semaphore semaphore(0);
    std::thread releaser([&] { semaphore.release(); });
    // Returns only after the other thread's release.
    semaphore.wait();
    releaser.join();
    EXPECT_EQ(WaitForSingleObject(semaphore.getHandle(), 0), WAIT_TIMEOUT);
}

TEST(EventWrapperTest, AnAutoResetEventReleasesOneWaitPerSet)
{
    Event event;
    EXPECT_FALSE(event.isOpen());
    ASSERT_TRUE(event.create());
    EXPECT_EQ(WaitForSingleObject(event.getHandle(), 0), WAIT_TIMEOUT) << "created unsignalled";
    ASSERT_TRUE(event.set());
    // Two sets before a wait leave one signal, since an auto-reset event does not count them.
    ASSERT_TRUE(event.set());
    event.wait();
    EXPECT_EQ(WaitForSingleObject(event.getHandle(), 0), WAIT_TIMEOUT) << "auto reset";

    std::thread setter([&] { event.set(); });
    event.wait();
    setter.join();

    event.close();
    EXPECT_FALSE(event.isOpen());
    EXPECT_EQ(event.getHandle(), nullptr);
    // A second close is expected to do nothing.
    event.close();
    EXPECT_FALSE(event.set()) << "a closed event cannot be set";
}

TEST(ScopedCounterTest, CountsNestedScopesAndIgnoresNull)
{
    int depth = 0;
    {
        ScopedCounter outer(&depth);
        EXPECT_EQ(depth, 1);
        {
            ScopedCounter inner(&depth);
            EXPECT_EQ(depth, 2);
        }
        EXPECT_EQ(depth, 1);
        // A null counter is ignored both on entry and on exit.
        ScopedCounter none(nullptr);
    }
    EXPECT_EQ(depth, 0);
}
} // namespace
} // namespace QX::GP
