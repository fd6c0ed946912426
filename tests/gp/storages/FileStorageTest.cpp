// File storages: modes, the state machine at the end of a file, locks and mixed reading and
// writing.
#include "testsupport/TempFolder.h"

#include "qx/gp/FileStorage.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace QX::GP;
using QXTest::TempFolder;

namespace
{
// Tests FileStorage against files in a temporary folder. SetUp writes a ten-byte data.xml and a
// subfolder and registers the built-in file types. The path helper turns a relative name into a
// FilePath whose type is detected unless told not to. Each test opens storages with a mode and a
// lock policy, then checks return values, the reported state and position, and the bytes left on
// disk. TearDown unregisters the types and resets the drives, so the next test starts clean.
class FileStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The modes test relies on .xml and .png being known once this runs, while .xyz stays
        // unknown.
        FileTypeRegistry::registerBuiltInTypes();
        m_folder.writeText("data.xml", "0123456789");
        m_folder.makeFolder("folder");
    }
    void TearDown() override
    {
        FileTypeRegistry::unregisterBuiltInTypes();
        qxwin::resetDrives();
    }

    FilePath path(const std::string& relative, bool withType = true) const
    {
        FilePath p(m_folder.windows(relative));
        // With withType false the type stays unset, which the modes test uses to show that an
        // untyped path cannot be created.
        if (withType)
            p.updateFileType();
        return p;
    }

    TempFolder m_folder{u'D'};
};

TEST_F(FileStorageTest, ReadingExactlyToTheEndStaysGoodAndOneMoreByteIsAnError)
{
    FileStorage storage;
    ASSERT_TRUE(storage.open(path("data.xml"), IStorage::eMode_Read, FileStorage::eLock_None));
    EXPECT_EQ(storage.getSize(), 10);
    char buffer[16] = {};
    EXPECT_EQ(storage.read(buffer, 10), 10);
    // Unlike MemoryStorage, reading exactly to the end leaves this storage Good rather than End.
    EXPECT_EQ(storage.getState(), IStorage::eState_Good);
    storage.seek64(8, IStorage::eWhence_Start);
    // From position 8 only two of the three bytes exist, so the short read turns the state to
    // Error.
    EXPECT_EQ(storage.read(buffer, 3), 2);
    EXPECT_EQ(storage.getState(), IStorage::eState_Error);
    EXPECT_EQ(storage.read(buffer, 1), 0); // blocked until a seek
    // A seek from the end clears the error: 10 - 4 = 6, and byte 6 of "0123456789" is '6'.
    storage.seek64(-4, IStorage::eWhence_End);
    EXPECT_EQ(storage.getState(), IStorage::eState_Good);
    EXPECT_EQ(storage.getPosition64(), 6);
    EXPECT_EQ(storage.read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], '6');
    storage.close();
    EXPECT_EQ(storage.getState(), IStorage::eState_Closed);
    // A closed storage reports position -1.
    EXPECT_EQ(storage.getPosition64(), -1);
}

TEST_F(FileStorageTest, ModesDecideWhatMayBeOpenedAndCreated)
{
    // Modes 0 and 4 both refuse to open. A refused write-mode open of an unknown or untyped name
    // creates no file.
    const struct
    {
        const char* name;
        bool typed;
        int mode;
        bool opens;
        bool existsAfter;
    } cases[] = {
        {"data.xml", true, IStorage::eMode_Read, true, true},
        {"missing.xml", true, IStorage::eMode_Read, false, false},
        {"new.xml", true, IStorage::eMode_Write, true, true},
        {"new.xyz", true, IStorage::eMode_Write, false, false}, // not a known type
        {"untyped.xml", false, IStorage::eMode_Write, false, false},
        {"folder/", true, IStorage::eMode_Write, false, true},
        {"created.png", true, IStorage::eMode_ReadWrite, true, true},
        {"created.xyz", true, IStorage::eMode_ReadWrite, false, false},
        {"data.xml", true, 0, false, true},
        {"data.xml", true, 4, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        FileStorage storage;
        // Names ending in '/' get a trailing backslash and no detected type, giving a folder path
        // that must not open for writing but stays on disk.
        FilePath p = std::string(c.name).back() == '/'
                         ? FilePath(String(m_folder.windows(c.name)) + u"\\")
                         : path(c.name, c.typed);
        EXPECT_EQ(storage.open(p, c.mode, FileStorage::eLock_None), c.opens);
        EXPECT_EQ(storage.isOpen(), c.opens);
        if (!c.opens)
        {
            // Every refused open must leave the storage in Error, not Closed.
            EXPECT_EQ(storage.getState(), IStorage::eState_Error);
        }
        EXPECT_EQ(std::filesystem::exists(m_folder.native(c.name)), c.existsAfter);
    }
}

TEST_F(FileStorageTest, SwitchingBetweenReadingAndWritingKeepsTheBytesInPlace)
{
    FileStorage storage;
    ASSERT_TRUE(storage.open(path("data.xml"), IStorage::eMode_ReadWrite, FileStorage::eLock_None));
    char buffer[4] = {};
    // Trace: reading 01 moves the position to 2, and AB overwrites bytes 2 and 3. The next read
    // returns 45 from bytes 4 and 5, and CD overwrites 6 and 7, leaving the position at 8 and the
    // size at 10.
    EXPECT_EQ(storage.read(buffer, 2), 2);
    EXPECT_EQ(storage.write("AB", 2), 2);
    EXPECT_EQ(storage.read(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "45");
    EXPECT_EQ(storage.write("CD", 2), 2);
    EXPECT_EQ(storage.getPosition64(), 8);
    EXPECT_EQ(storage.getSize(), 10);
    storage.close();
    const auto bytes = m_folder.readFile("data.xml");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "01AB45CD89");
}

TEST_F(FileStorageTest, ALockedFileRefusesASecondLockerAtOnceOrMakesItWait)
{
    FileStorage first;
    ASSERT_TRUE(
        first.open(path("data.xml"), IStorage::eMode_Read, FileStorage::eLock_FailIfLocked));
    EXPECT_TRUE(first.isLocked());
    FileStorage second;
    EXPECT_FALSE(
        second.open(path("data.xml"), IStorage::eMode_Read, FileStorage::eLock_FailIfLocked));
    FileStorage unlocked;
    // A storage opened without a lock is not stopped by another storage's lock.
    EXPECT_TRUE(unlocked.open(path("data.xml"), IStorage::eMode_Read, FileStorage::eLock_None));

    // The waiting open can only return once the first storage has let go.
    std::atomic<bool> released{false};
    std::atomic<bool> sawRelease{false};
    // released is set before first.close, so an open that returns only after the lock is dropped
    // sees true. One that returned while the lock was still held could see false.
    std::thread waiter(
        [&]
        {
            FileStorage third;
            const bool opened =
                third.open(path("data.xml"), IStorage::eMode_Read, FileStorage::eLock_Wait);
            sawRelease = opened && released.load();
        });
    released = true;
    first.close();
    waiter.join();
    EXPECT_TRUE(sawRelease);
    // With the waiting storage gone at the end of its thread, the fail-if-locked open that failed
    // earlier now succeeds.
    EXPECT_TRUE(
        second.open(path("data.xml"), IStorage::eMode_Read, FileStorage::eLock_FailIfLocked));
}

TEST_F(FileStorageTest, FlushRefreshesTheSizeOfAWrittenFile)
{
    FileStorage storage;
    ASSERT_TRUE(storage.open(path("out.xml"), IStorage::eMode_Write, FileStorage::eLock_None));
    EXPECT_EQ(storage.getSize(), 0);
    EXPECT_EQ(storage.write("abcdef", 6), 6);
    // The size counts written bytes before any flush; the file on disk is compared only after the
    // flush.
    EXPECT_EQ(storage.getSize(), 6);
    storage.flush();
    EXPECT_EQ(std::filesystem::file_size(m_folder.native("out.xml")), 6u);
    char buffer[2];
    EXPECT_EQ(storage.read(buffer, 1), 0); // written only
    EXPECT_EQ(storage.getState(), IStorage::eState_Error);
    FileStorage closed;
    // Flushing a storage that was never opened puts it in Error.
    closed.flush();
    EXPECT_EQ(closed.getState(), IStorage::eState_Error);
}

TEST_F(FileStorageTest, AFlushThatCannotWriteLeavesTheStorageInError)
{
    // Every write to this device fails for want of space; the bytes wait in the buffer until
    // the flush.
    std::filesystem::create_symlink("/dev/full", m_folder.native("full.xml"));
    FileStorage storage;
    // The link carries the .xml name, so it passes the same type check as any other data file.
    ASSERT_TRUE(storage.open(path("full.xml"), IStorage::eMode_ReadWrite, FileStorage::eLock_None));
    EXPECT_EQ(storage.write("abcdef", 6), 6);
    EXPECT_EQ(storage.getState(), IStorage::eState_Good);
    storage.flush();
    EXPECT_EQ(storage.getState(), IStorage::eState_Error);
}
} // namespace
