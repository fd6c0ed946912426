// Windows onto other storages: relative positions, reads and writes kept inside, 64-bit starts.
#include "qx/gp/RangeLimitingStorage.h"
#include "qx/gp/MemoryStorage.h"

#include <gtest/gtest.h>
#include <numeric>
#include <vector>

using namespace QX::GP;

namespace
{
// A storage of a given size far beyond 4 GiB whose byte at position p is p & 0xFF; only
// positions are real, no memory stands behind them.
class LargeStorage : public IStorage
{
public:
    // Tests RangeLimitingStorage, a window with a start and a length over another storage, whose
    // positions count from that start. The fixture attaches a 50-byte window at 100 over a
    // 300-byte MemoryStorage whose byte i is i, after first seeking the inner storage to the
    // window's start. LargeStorage serves as the inner storage for windows past 4 GiB. Its reads
    // synthesize bytes from positions, its writes only count bytes, and its seeks outside 0 to
    // size set Error and keep the position.
    explicit LargeStorage(s64 size) : m_nSize(size)
    {
        m_nMode = eMode_ReadWrite;
        m_nState = eState_Good;
    }
    int read(void* buffer, int size) override
    {
        if (!isGood())
            return 0;
        // The count is capped by what remains before the size; a short read ends in Error, and one
        // landing exactly on the size ends in End.
        const s64 count = std::min<s64>(size, m_nSize - m_nPosition);
        for (s64 i = 0; i < count; ++i)
            static_cast<u8*>(buffer)[i] = static_cast<u8>(m_nPosition + i);
        m_nPosition += count;
        m_nState =
            count < size ? eState_Error : (m_nPosition == m_nSize ? eState_End : eState_Good);
        return static_cast<int>(count);
    }
    int write(const void*, int size) override
    {
        written += size;
        m_nPosition += size;
        return size;
    }
    s64 getPosition64() override { return m_nPosition; }
    void seek64(s64 offset, int whence) override
    {
        // Any whence other than Start or End is treated as Current.
        const s64 target = whence == eWhence_Start ? offset
                           : whence == eWhence_End ? m_nSize + offset
                                                   : m_nPosition + offset;
        if (target < 0 || target > m_nSize)
        {
            m_nState = eState_Error;
            return;
        }
        m_nPosition = target;
        m_nState = target == m_nSize ? eState_End : eState_Good;
    }
    // written totals the bytes handed to write, so a test can see how many the window passed on.
    s64 written = 0;

private:
    s64 m_nSize;
    s64 m_nPosition = 0;
};

class RangeLimitingStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // iota on u8 wraps after 255, but every index the tests read is below 256, so those bytes
        // equal their index.
        m_bytes.resize(300);
        std::iota(m_bytes.begin(), m_bytes.end(), u8{0});
        ASSERT_TRUE(m_inner.attach(m_bytes.data(), 300, IStorage::eMode_ReadWrite));
        // attach checks the inner position, so the inner storage is first placed at the window's
        // start.
        m_inner.seek64(100, IStorage::eWhence_Start);
        ASSERT_TRUE(m_window.attach(100, 50, &m_inner, false));
    }

    std::vector<u8> m_bytes;
    MemoryStorage m_inner;
    RangeLimitingStorage m_window;
};

TEST_F(RangeLimitingStorageTest, PositionsCountFromTheWindowAndReadsStopAtItsEnd)
{
    EXPECT_EQ(m_window.getPosition64(), 0);
    u8 buffer[64] = {};
    EXPECT_EQ(m_window.read(buffer, 30), 30);
    EXPECT_EQ(m_window.getState(), IStorage::eState_Good);
    // Window position 0 is inner byte 100.
    EXPECT_EQ(buffer[0], 100);
    EXPECT_EQ(m_window.read(buffer, 20), 20); // exactly to the window's end
    EXPECT_EQ(m_window.getState(), IStorage::eState_End);
    EXPECT_EQ(m_window.getPosition64(), 50);

    // A positive offset from the end moves back into the window: 50 - 10 = 40.
    m_window.seek64(10, IStorage::eWhence_End);
    EXPECT_EQ(m_window.getPosition64(), 40);
    EXPECT_EQ(m_window.getState(), IStorage::eState_Good);
    EXPECT_EQ(m_window.read(buffer, 64), 10); // no byte past the window
    EXPECT_EQ(m_window.getState(), IStorage::eState_Error);
    // The window's last byte is inner byte 149.
    EXPECT_EQ(buffer[9], 149);
}

TEST_F(RangeLimitingStorageTest, SeeksFollowTheWindowRules)
{
    // Rows run in order, and offsets from End count backwards, so 50 reaches 0 and 51 falls before
    // the start. A negative start offset keeps position 15, while 60 past the window leaves
    // position -1. The next Current seek does not leave that error, and a seek to start 0
    // recovers.
    const struct
    {
        s64 offset;
        int whence;
        int state;
        s64 position;
    } cases[] = {
        {50, IStorage::eWhence_Start, IStorage::eState_End, 50},
        {0, IStorage::eWhence_End, IStorage::eState_End, 50},
        {50, IStorage::eWhence_End, IStorage::eState_Good, 0},
        {51, IStorage::eWhence_End, IStorage::eState_Error, 0},
        {20, IStorage::eWhence_Start, IStorage::eState_Good, 20},
        {-5, IStorage::eWhence_Current, IStorage::eState_Good, 15},
        {-5, IStorage::eWhence_Start, IStorage::eState_Error, 15},
        {60, IStorage::eWhence_Start, IStorage::eState_Error, -1},     // outside the window
        {-100, IStorage::eWhence_Current, IStorage::eState_Error, -1}, // refused in error
        {0, IStorage::eWhence_Start, IStorage::eState_Good, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.whence));
        m_window.seek64(c.offset, c.whence);
        EXPECT_EQ(m_window.getState(), c.state);
        EXPECT_EQ(m_window.getPosition64(), c.position);
    }
}

TEST_F(RangeLimitingStorageTest, WritesAreCutAtTheWindowsEnd)
{
    const std::vector<u8> ones(40, 0xEE);
    m_window.seek64(30, IStorage::eWhence_Start);
    // From window position 30 only 20 of the 40 bytes fit, covering inner bytes 130 to 149.
    EXPECT_EQ(m_window.write(ones.data(), 40), 20);
    EXPECT_EQ(m_window.getState(), IStorage::eState_Error);
    EXPECT_EQ(m_bytes[149], 0xEE);
    EXPECT_EQ(m_bytes[150], 150); // the byte behind the window is untouched
}

TEST(RangeLimitingStorageAttachTest, AttachChecksTheInnerPositionAndReleasesWhatItOwns)
{
    std::vector<u8> bytes(10);
    auto* inner = new MemoryStorage;
    inner->attach(bytes.data(), 10, IStorage::eMode_Read);
    RangeLimitingStorage window;
    EXPECT_FALSE(window.attach(5, 2, inner, true)); // inner still at 0: deleted (leak check)
    // A failed attach leaves the window closed with no inner storage.
    EXPECT_EQ(window.getState(), IStorage::eState_Closed);
    EXPECT_EQ(window.getInner(), nullptr);

    MemoryStorage kept;
    kept.attach(bytes.data(), 10, IStorage::eMode_Read);
    kept.seek64(7, IStorage::eWhence_Start);
    EXPECT_TRUE(window.attach(5, 2, &kept, false)); // at the window's end
    // The window takes the inner storage's Read mode.
    EXPECT_EQ(window.getMode(), IStorage::eMode_Read);
    EXPECT_TRUE(window.attach(5, 0, &kept, false)); // unbounded: runs to the inner end
    u8 buffer[8];
    // The second attach runs without a close. The inner position 7 is window position 2, so the
    // read returns the 3 bytes up to the inner end at 10.
    EXPECT_EQ(window.read(buffer, 8), 3);
}

TEST(RangeLimitingStorageLargeTest, WindowsBeyondFourGibibytesKeepTheirPositions)
{
    // start = 5 * 2^32 + 17 lies beyond 32-bit range, inside an inner storage of 6 * 2^32 bytes.
    const s64 start = (s64{5} << 32) + 17;
    LargeStorage inner(s64{6} << 32);
    inner.seek64(start, IStorage::eWhence_Start);
    RangeLimitingStorage window;
    ASSERT_TRUE(window.attach(start, 1000, &inner, false));
    EXPECT_EQ(window.getPosition64(), 0);
    // 1000 - 10 = 990, and the inner storage must sit at start + 990, which shows the 64-bit start
    // survives the addition.
    window.seek64(10, IStorage::eWhence_End);
    EXPECT_EQ(window.getPosition64(), 990);
    EXPECT_EQ(inner.getPosition64(), start + 990);
    u8 buffer[16];
    // Only 10 bytes remain in the window, and the first is the low byte of the inner position.
    EXPECT_EQ(window.read(buffer, 16), 10);
    EXPECT_EQ(buffer[0], static_cast<u8>(start + 990));
    window.seek64(995, IStorage::eWhence_Start);
    const u8 data[16] = {};
    // From 995 only 5 bytes fit; since LargeStorage accepts any size, written being 5 shows the
    // window itself cut the write.
    EXPECT_EQ(window.write(data, 16), 5);
    EXPECT_EQ(inner.written, 5);
}
} // namespace
