// Asynchronous events: ids that are never reused, delivery on the thread of the async window
// whichever thread posted, and events for targets that left before delivery.
#include "qx/uia/AsyncEvents.h"

#include "qx/gp/CriticalSection.h"

#include "win/Messages.h"
#include "win/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
class Recorder : public QX::UIA::AsyncEventTarget<>
{
public:
    bool handleEvent(int eventId, void* data) override
    {
        events.push_back(eventId);
        threads.push_back(GetCurrentThreadId());
        return true;
    }
    std::vector<int> events;
    std::vector<DWORD> threads;
};

class AsyncEventTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QX::GP::initCriticalSectionPool());
        ASSERT_TRUE(QX::UIA::initAsyncEvents());
    }
    void TearDown() override { QX::UIA::exitAsyncEvents(); }

    static void pump()
    {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
};

TEST_F(AsyncEventTest, IdsCountUpAndAreNeverReused)
{
    int first = 0;
    {
        Recorder a;
        first = a.getAsyncId();
        EXPECT_GE(first, 1);
        Recorder b;
        EXPECT_EQ(b.getAsyncId(), first + 1);
    }
    Recorder c;
    EXPECT_EQ(c.getAsyncId(), first + 2);
}

TEST_F(AsyncEventTest, APostFromAnotherThreadArrivesOnTheLoopsThread)
{
    Recorder target;
    std::thread([&target] { target.postEvent(4711); }).join();
    EXPECT_TRUE(target.events.empty()) << "nothing is delivered before the loop runs";
    pump();
    ASSERT_EQ(target.events, std::vector<int>{4711});
    EXPECT_EQ(target.threads[0], GetCurrentThreadId());
}

TEST_F(AsyncEventTest, ATargetThatLeftBeforeDeliveryGetsNothing)
{
    int id = 0;
    {
        Recorder gone;
        id = gone.getAsyncId();
        gone.postEvent(1);
    }
    EXPECT_FALSE(QX::UIA::deliverAsyncEvent(1, id));
    pump(); // the posted event finds no target
    Recorder present;
    EXPECT_TRUE(QX::UIA::deliverAsyncEvent(2, present.getAsyncId()));
    EXPECT_EQ(present.events, std::vector<int>{2});
}

TEST_F(AsyncEventTest, ASecondStartLeavesTheRunningRegistryAlone)
{
    EXPECT_FALSE(QX::UIA::initAsyncEvents());
    Recorder target;
    target.postEvent(9);
    pump();
    EXPECT_EQ(target.events, std::vector<int>{9});
}

// The layer shuts down while the registry's lock is in use: by the handler of an event being
// delivered on this thread, and by another thread that went for the lock meanwhile. The lock
// lives until both have left it, and then goes back to the pool.
TEST_F(AsyncEventTest, AShutdownWhileTheLockIsInUseKeepsItUntilItIsLeft)
{
    const std::size_t locksBefore = QX::GP::DETAIL::getCriticalSectionPool().getNodesInUse();
    class ShuttingDown : public QX::UIA::AsyncEventTarget<>
    {
    public:
        bool handleEvent(int, void*) override
        {
            worker = std::thread(
                [this]
                {
                    started.store(true);
                    Recorder registeredMeanwhile;
                    workerId = registeredMeanwhile.getAsyncId();
                });
            while (!started.load())
                std::this_thread::yield();
            QX::UIA::exitAsyncEvents();
            return true;
        }
        std::thread worker;
        std::atomic<bool> started{false};
        int workerId = 0;
    };
    int id = 0;
    {
        ShuttingDown target;
        id = target.getAsyncId();
        EXPECT_TRUE(QX::UIA::deliverAsyncEvent(1, id));
        target.worker.join();
        EXPECT_GT(target.workerId, id);
    }
    EXPECT_FALSE(QX::UIA::asyncEventsStarted());
    EXPECT_EQ(QX::GP::DETAIL::getCriticalSectionPool().getNodesInUse(), locksBefore - 1)
        << "the lock went back to the pool once it was left";
    // The layer starts again with a working registry.
    ASSERT_TRUE(QX::UIA::initAsyncEvents());
    Recorder again;
    EXPECT_TRUE(QX::UIA::deliverAsyncEvent(3, again.getAsyncId()));
    EXPECT_EQ(again.events, std::vector<int>{3});
}
} // namespace
