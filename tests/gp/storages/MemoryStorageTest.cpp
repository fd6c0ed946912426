// The memory storage: its state machine, growth and refusals.
#include "qx/gp/MemoryStorage.h"

#include <gtest/gtest.h>
#include <numeric>
#include <vector>

using namespace QX::GP;

namespace
{
// Tests MemoryStorage on blocks it owns or borrows. counting builds blocks whose byte at index i
// holds i + 1, so any byte read back shows where it came from. The tests walk reads and seeks
// through the Good, End and Error states and grow owned blocks created empty. They also check that
// blocks which cannot grow, and read-only blocks, refuse what does not fit.
std::vector<u8> counting(std::size_t size)
{
    std::vector<u8> bytes(size);
    std::iota(bytes.begin(), bytes.end(), u8{1});
    return bytes;
}

TEST(MemoryStorageTest, ReadsAndSeeksWalkTheStateMachine)
{
    std::vector<u8> block = counting(10);
    MemoryStorage storage;
    EXPECT_EQ(storage.getState(), IStorage::eState_Closed);
    EXPECT_EQ(storage.getPosition64(), -1);
    ASSERT_TRUE(storage.attach(block.data(), 10, IStorage::eMode_ReadWrite));

    // Each step: the operation, then the state, position and bytes it must leave.
    u8 buffer[16] = {};
    EXPECT_EQ(storage.read(buffer, 4), 4);
    EXPECT_EQ(storage.getState(), IStorage::eState_Good);
    EXPECT_EQ(storage.read(buffer, 6), 6); // exactly to the end
    EXPECT_EQ(storage.getState(), IStorage::eState_End);
    // From position 4 the six bytes are 5 to 10, so buffer[5] holds 10 and the position lands on
    // the end, giving End.
    EXPECT_EQ(buffer[5], 10);
    EXPECT_EQ(storage.read(buffer, 1), 0); // past the end
    EXPECT_EQ(storage.getState(), IStorage::eState_Error);
    EXPECT_EQ(storage.read(buffer, 1), 0); // refused in the error state

    storage.seek64(1, IStorage::eWhence_Current); // refused from the current position
    EXPECT_EQ(storage.getState(), IStorage::eState_Error);
    // A seek from the end is accepted even in Error and clears it: 10 - 3 = 7.
    storage.seek64(-3, IStorage::eWhence_End);
    EXPECT_EQ(storage.getState(), IStorage::eState_Good);
    EXPECT_EQ(storage.getPosition64(), 7);
    EXPECT_EQ(storage.read(buffer, 5), 3); // what is left, then error
    EXPECT_EQ(storage.getState(), IStorage::eState_Error);
    // Bytes 7, 8 and 9 hold 8, 9 and 10.
    EXPECT_EQ(buffer[0], 8);

    // The rows run in order, starting from position 10 left by the short read. A refused seek
    // keeps the old position, as rows three and five show. An offset of INT64_MAX from position 5
    // is refused rather than wrapping.
    const struct
    {
        s64 offset;
        int whence;
        int state;
        s64 position;
    } seeks[] = {
        {10, IStorage::eWhence_Start, IStorage::eState_End, 10},
        {-10, IStorage::eWhence_Current, IStorage::eState_Good, 0},
        {11, IStorage::eWhence_Start, IStorage::eState_Error, 0},
        {0, IStorage::eWhence_End, IStorage::eState_End, 10},
        {-11, IStorage::eWhence_End, IStorage::eState_Error, 10},
        {5, IStorage::eWhence_Start, IStorage::eState_Good, 5},
        {INT64_MAX, IStorage::eWhence_Current, IStorage::eState_Error, 5},
    };
    for (const auto& s : seeks)
    {
        SCOPED_TRACE(std::to_string(s.offset) + "/" + std::to_string(s.whence));
        storage.seek64(s.offset, s.whence);
        EXPECT_EQ(storage.getState(), s.state);
        EXPECT_EQ(storage.getPosition64(), s.position);
    }
}

TEST(MemoryStorageTest, AnOwnedBlockGrowsFromEmptyByFactorOrStep)
{
    const std::vector<u8> data = counting(100);
    const struct
    {
        u32 step;
        float factor;
        u32 minimumSize;
        u32 multiple;
    } cases[] = {
        {0, 1.0f, 100, 1},
        {0, 0.1f, 100, 1},
        {16, 0.0f, 112, 16},
        {64, 0.0f, 128, 64},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.factor));
        MemoryStorage storage;
        // Each case starts at size 0 and writes ten chunks of ten bytes, so the block must grow
        // several times.
        ASSERT_TRUE(storage.create(0, c.step, c.factor));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(storage.write(data.data() + i * 10, 10), 10);
        EXPECT_EQ(storage.getState(), IStorage::eState_Good);
        // With a step, the size is a multiple of it: 100 bytes round up to 112 = 7 * 16 or to 128
        // = 2 * 64. Factor-only cases check just that the 100 bytes fit.
        EXPECT_GE(storage.getSize(), c.minimumSize);
        EXPECT_EQ(storage.getSize() % c.multiple, 0u);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), storage.getData()));
        EXPECT_EQ(storage.getPosition64(), 100);
    }
}

TEST(MemoryStorageTest, ABlockThatCannotGrowTakesWhatFits)
{
    const std::vector<u8> data = counting(8);
    std::vector<u8> callers(6, 0);
    MemoryStorage fixedOwned, notGrowing, foreign;
    // All three blocks are six bytes. One is owned and created with an extra true argument, one is
    // owned with neither step nor factor, and one is borrowed from callers.
    ASSERT_TRUE(fixedOwned.create(6, 0, 1.0f, true));
    ASSERT_TRUE(notGrowing.create(6, 0, 0.0f));
    ASSERT_TRUE(foreign.attach(callers.data(), 6, IStorage::eMode_ReadWrite));
    for (MemoryStorage* storage : {&fixedOwned, &notGrowing, &foreign})
    {
        storage->seek64(2, IStorage::eWhence_Start);
        // From position 2 only four of the eight bytes fit, so values 1 to 4 land at indexes 2 to
        // 5 and the write ends in Error without growing.
        EXPECT_EQ(storage->write(data.data(), 8), 4);
        EXPECT_EQ(storage->getState(), IStorage::eState_Error);
        EXPECT_EQ(storage->getSize(), 6u);
        EXPECT_EQ(storage->getData()[5], 4);
    }
    // The borrowed block was written in place: callers[2] got the first byte.
    EXPECT_EQ(callers[2], 1);
}

TEST(MemoryStorageTest, AReadOnlyBlockIsNeverWritten)
{
    const std::vector<u8> block = counting(4);
    MemoryStorage storage;
    ASSERT_TRUE(storage.attachReadOnly(block.data(), 4));
    const u8 zero[2] = {};
    // The write is refused outright: nothing is written, the state is Error, the caller's bytes
    // stay unchanged and the mode reads as Read.
    EXPECT_EQ(storage.write(zero, 2), 0);
    EXPECT_EQ(storage.getState(), IStorage::eState_Error);
    EXPECT_EQ(block, counting(4));
    EXPECT_EQ(storage.getMode(), IStorage::eMode_Read);
}
} // namespace
