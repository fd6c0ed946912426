// Routines asked for at the end of the DPC processor's pass: they run on the DPC processor
// after every DPC of the pass (those the pass queued while it ran included), once each, and a
// thread that is no DPC processor is refused and keeps nothing.
#include <km/BugCheck.h>
#include <km/Kernel.h>
#include <km/RealTimeScheduler.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace
{

struct RealTimeKernel
{
    RealTimeKernel()
    {
        km::bootRealTimeKernel(2);
        km::setBugCheckMode(km::BugCheckMode::Record);
    }
    ~RealTimeKernel() { km::shutdownKernel(); }
};

TEST(RealTimeEndOfPassTest, RoutinesRunAfterThePassesDpcsOnTheDpcProcessor)
{
    RealTimeKernel kernel;
    km::Scheduler& clock = km::scheduler();
    // Touched only on the DPC processor until the promise is kept.
    std::string order;
    std::thread::id dpcThread;
    std::thread::id endThread;
    std::promise<void> ended;
    clock.queueDpc(
        [&]
        {
            dpcThread = std::this_thread::get_id();
            order += "dpc ";
            EXPECT_TRUE(km::runAtEndOfDpcPass(
                [&]
                {
                    endThread = std::this_thread::get_id();
                    order += "end ";
                    ended.set_value();
                }));
            clock.queueDpc([&] { order += "later-dpc "; });
        });
    ended.get_future().wait();
    EXPECT_EQ(order, "dpc later-dpc end ");
    EXPECT_EQ(endThread, dpcThread);
}

TEST(RealTimeEndOfPassTest, AThreadThatIsNoDpcProcessorIsRefused)
{
    RealTimeKernel kernel;
    bool ran = false;
    EXPECT_FALSE(km::runAtEndOfDpcPass([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

} // namespace
