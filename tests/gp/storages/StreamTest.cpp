// Typed reads and writes in both byte orders.
#include "qx/gp/Stream.h"
#include "qx/gp/MemoryStorage.h"

#include <gtest/gtest.h>

using namespace QX::GP;

namespace
{
TEST(StreamTest, ByteOrderDecidesHowWordsAreReadAndWritten)
{
    const u8 bytes[] = {0x01, 0x02, 0x03, 0x04};
    // byteOrder is a plain int so that the last row can pass 0, which is neither named order.
    const struct
    {
        int byteOrder;
        u16 word16;
        u32 word32;
    } cases[] = {
        {Stream::eByteOrder_Native, 0x0201, 0x04030201u},
        {Stream::eByteOrder_Swapped, 0x0102, 0x01020304u},
        {0, 0x0102, 0x01020304u}, // any order but 1 is big-endian
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.byteOrder);
        MemoryStorage storage;
        storage.attachReadOnly(bytes, sizeof(bytes));
        Stream stream;
        stream.setStorage(&storage);
        stream.setByteOrder(c.byteOrder);
        EXPECT_EQ(stream.readUInt32(), c.word32);
        // After rewinding, a 16-bit read followed by a byte read shows that the word used exactly
        // two bytes, because the next byte is 0x03.
        storage.seek64(0, IStorage::eWhence_Start);
        EXPECT_EQ(stream.readUInt16(), c.word16);
        EXPECT_EQ(stream.readUInt8(), 0x03);

        MemoryStorage out;
        out.create(0, 0, 1.0f);
        stream.setStorage(&out);
        // Writing the expected word in the same order must reproduce the source bytes. Each bool
        // takes one byte, 1 or 0, which leaves the position at 4 + 1 + 1 = 6.
        stream.writeUInt32(c.word32);
        stream.writeBool(true);
        stream.writeBool(false);
        ASSERT_EQ(out.getPosition64(), 6);
        EXPECT_TRUE(std::equal(bytes, bytes + 4, out.getData()));
        EXPECT_EQ(out.getData()[4], 1);
        EXPECT_EQ(out.getData()[5], 0);
    }
}

TEST(StreamTest, ShortReadsGiveZeroBytesAndLeaveTheErrorInTheStorage)
{
    const u8 bytes[] = {0xAB};
    MemoryStorage storage;
    storage.attachReadOnly(bytes, 1);
    Stream stream;
    stream.setStorage(&storage);
    // Only one of the four bytes exists. The three missing bytes read as zero, giving 0xAB, while
    // the storage records Error.
    EXPECT_EQ(stream.readUInt32(), 0xABu);
    EXPECT_EQ(storage.getState(), IStorage::eState_Error);

    // A stream with no storage answers reads with 0 instead of failing.
    Stream unattached;
    EXPECT_EQ(unattached.readUInt16(), 0);
    EXPECT_EQ(unattached.read(nullptr, 0), 0);
}
} // namespace
