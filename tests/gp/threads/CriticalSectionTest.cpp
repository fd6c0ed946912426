// Critical sections on pool blocks: create and destroy rules, pool growth, exclusion.
#include "qx/gp/CriticalSection.h"

#include "win/Synch.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace QX::GP
{
namespace
{
// Each test gets a fresh pool, and TearDown requires every lock to have given back its block, so
// test locals must be gone by then.
class CriticalSectionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(initCriticalSectionPool()); }
    void TearDown() override
    {
        EXPECT_EQ(DETAIL::getCriticalSectionPool().getNodesInUse(), 0u);
        exitCriticalSectionPool();
    }
    // The allocator behind the critical sections, read to count blocks and nodes.
    const DA::RegularAllocator& pool() { return DETAIL::getCriticalSectionPool(); }
};

TEST_F(CriticalSectionTest, CreatingTwiceMakesOneLockAndDestroyingANeverCreatedOneDoesNothing)
{
    CriticalSection never;
    never.destroy();
    // A section never created can be destroyed and stays not created.
    EXPECT_FALSE(never.isCreated());

    CriticalSection section;
    ASSERT_TRUE(section.create());
    // A second create on a created section succeeds without taking another block, as the count of
    // one below shows.
    ASSERT_TRUE(section.create());
    EXPECT_EQ(pool().getNodesInUse(), 1u);
    section.destroy();
    EXPECT_FALSE(section.isCreated());
    EXPECT_EQ(pool().getNodesInUse(), 0u);
    // Destroying again is expected to do nothing.
    section.destroy();
}

TEST_F(CriticalSectionTest, TheSetUpRunsOnceHoweverOftenItIsCalled)
{
    CriticalSection section;
    ASSERT_TRUE(section.create());
    // The set-up is run again while a lock still holds a block.
    ASSERT_TRUE(initCriticalSectionPool());
    EXPECT_EQ(pool().getNodesInUse(), 1u) << "a second set-up must keep the pool's locks";
    EXPECT_EQ(pool().getBlockCount(), 1u);
}

TEST_F(CriticalSectionTest, ManyLocksGrowThePoolAndGiveItBackWhenDestroyed)
{
    std::vector<std::unique_ptr<CriticalSection>> locks;
    // 121 locks: the first block holds 40 and the second 80, so the 121st forces a third block.
    for (int i = 0; i < 40 + 80 + 1; ++i)
    {
        locks.push_back(std::make_unique<CriticalSection>());
        ASSERT_TRUE(locks.back()->create());
    }
    EXPECT_EQ(pool().getBlockCount(), 3u) << "40, then 80, then more";
    // Each node must hold a CRITICAL_SECTION plus at least one byte more.
    EXPECT_GE(pool().getNodeSize(), sizeof(CRITICAL_SECTION) + 1);
    for (auto& lock : locks)
    {
        lock->lock(); // every lock works on its own block
        lock->unlock();
    }
    locks.clear();
    // Emptied blocks are given back, leaving only the first.
    EXPECT_EQ(pool().getBlockCount(), 1u);
}

TEST_F(CriticalSectionTest, ALockKeepsOtherThreadsOutUntilLeft)
{
    CriticalSection section;
    ASSERT_TRUE(section.create());
    // counter = counter + 1 is not atomic, so with 4 threads of 10000 steps any lost update would
    // leave it below 40000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 10000; ++i)
                {
                    ScopedLock guard(&section);
                    ScopedLock again(&section); // recursive entry by the owner
                    counter = counter + 1;
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(CriticalSectionWithoutPoolTest, CreateFailsWithoutThePool)
{
    CriticalSection section;
    // This suite has no fixture, so no pool has been set up.
    EXPECT_FALSE(section.create());
    EXPECT_FALSE(section.isCreated());
}

TEST(CriticalSectionWithoutPoolTest, ALockOutlivingThePoolIsDroppedSafely)
{
    // The reference is taken before set-up and used across exit and a later set-up, so it names
    // one lasting object.
    const DA::RegularAllocator& pool = DETAIL::getCriticalSectionPool();
    ASSERT_TRUE(initCriticalSectionPool());
    auto section = std::make_unique<CriticalSection>();
    ASSERT_TRUE(section->create());
    auto other = std::make_unique<CriticalSection>();
    ASSERT_TRUE(other->create());
    // The pool goes while two locks still hold blocks; afterwards it reports no nodes in use.
    exitCriticalSectionPool();
    EXPECT_FALSE(pool.isInitialised());
    EXPECT_EQ(pool.getNodesInUse(), 0u);
    // Its block went with the pool: destroying lets go of it and gives nothing back.
    section->destroy();
    EXPECT_FALSE(section->isCreated());
    EXPECT_EQ(pool.getNodesInUse(), 0u);
    EXPECT_FALSE(pool.isInitialised());
    // Dropping a section already destroyed and one never destroyed leaves the exited pool
    // untouched.
    section.reset();
    other.reset();
    EXPECT_EQ(pool.getNodesInUse(), 0u);
    EXPECT_FALSE(pool.isInitialised());
    // A pool set up afterwards starts empty and hands out working locks.
    ASSERT_TRUE(initCriticalSectionPool());
    EXPECT_EQ(pool.getNodesInUse(), 0u);
    EXPECT_EQ(pool.getBlockCount(), 1u);
    CriticalSection fresh;
    ASSERT_TRUE(fresh.create());
    fresh.lock();
    fresh.unlock();
    fresh.destroy();
    EXPECT_EQ(pool.getNodesInUse(), 0u);
    exitCriticalSectionPool();
}
} // namespace
} // namespace QX::GP
