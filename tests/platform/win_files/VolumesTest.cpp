// The drive table: logical drives, drive types and the medium test of a volume.
#include "testsupport/TempFolder.h"

#include "win/DeviceIoControl.h"
#include "win/FileErrors.h"
#include "win/Files.h"
#include "win/Handles.h"
#include "win/Volumes.h"

#include <gtest/gtest.h>

using QXTest::TempFolder;

namespace
{
class VolumesTest : public ::testing::Test
{
protected:
    // Undoes the setDrive calls, so the table is as before for later tests.
    void TearDown() override { qxwin::resetDrives(); }
    TempFolder m_folder{0};
};

TEST_F(VolumesTest, LogicalDrivesListEveryDriveOfTheTableInLetterOrder)
{
    ASSERT_TRUE(qxwin::setDrive(u'E', m_folder.native(), DRIVE_CDROM));
    // The letter is stored upper case, so the list shows A alongside the C already present and E.
    ASSERT_TRUE(qxwin::setDrive(u'a', m_folder.native(), DRIVE_REMOVABLE));
    char16_t buffer[64];
    const DWORD length = GetLogicalDriveStringsW(64, buffer);
    // Each root "X:\" is followed by a NUL, so three drives take 12 characters and the list ends
    // with one more NUL.
    EXPECT_EQ(std::u16string(buffer, length), std::u16string(u"A:\\\0C:\\\0E:\\\0", 12));
    EXPECT_EQ(buffer[length], u'\0');
    // Asking for 4 characters is too small, so the result is 13: the 12 characters plus the final
    // NUL.
    EXPECT_EQ(GetLogicalDriveStringsW(4, buffer), 13u); // too small: the size needed
}

TEST_F(VolumesTest, DriveTypesComeFromTheTable)
{
    qxwin::setDrive(u'E', m_folder.native(), DRIVE_CDROM);
    qxwin::setDrive(u'F', m_folder.native(), DRIVE_REMOTE);
    qxwin::setDrive(u'G', m_folder.native() + "/missing", DRIVE_FIXED);
    const struct
    {
        const char16_t* root;
        UINT type;
    } cases[] = {
        {u"C:\\", DRIVE_FIXED},        {u"c:", DRIVE_FIXED},         {u"E:\\", DRIVE_CDROM},
        {u"F:\\", DRIVE_REMOTE},       {u"G:\\", DRIVE_NO_ROOT_DIR}, {u"Z:\\", DRIVE_NO_ROOT_DIR},
        {u"C:\\x", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(QXTest::ascii(c.root));
        EXPECT_EQ(GetDriveTypeW(c.root), c.type);
    }
    // A drive needs a letter and an absolute folder.
    EXPECT_FALSE(qxwin::setDrive(u'1', "/tmp"));
    EXPECT_FALSE(qxwin::setDrive(u'H', "relative"));
}

TEST_F(VolumesTest, AVolumeAnswersTheMediumTestWhileItsDriveHoldsAMedium)
{
    // The last argument puts a medium in the drive, so the volume opened through "\\.\E:" answers
    // the medium test.
    qxwin::setDrive(u'E', m_folder.native(), DRIVE_CDROM, true);
    HANDLE volume = CreateFileW(u"\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    // Starts at 99 to show that the call writes the 0 bytes it returns.
    DWORD returned = 99;
    EXPECT_TRUE(DeviceIoControl(volume, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0,
                                &returned, nullptr));
    EXPECT_EQ(returned, 0u);

    qxwin::setDriveMedium(u'E', false);
    EXPECT_FALSE(DeviceIoControl(volume, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));

    OVERLAPPED overlapped{};
    // An unknown control code fails with ERROR_INVALID_FUNCTION and leaves its failure status in
    // the OVERLAPPED.
    EXPECT_FALSE(DeviceIoControl(volume, 0x12345, nullptr, 0, nullptr, 0, &returned, &overlapped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_NE(overlapped.Internal, 0u); // the request's failure status
    CloseHandle(volume);

    // A volume whose letter isn't in the table can't be opened.
    EXPECT_EQ(CreateFileW(u"\\\\.\\Q:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A plain file refuses the medium test, and its handle is invalid once it has been closed.
TEST_F(VolumesTest, ControlRequestsToAPlainFileAreRefused)
{
    m_folder.writeText("plain.txt", "x");
    HANDLE file = CreateFileW(qxwin::windowsPath(m_folder.native("plain.txt")).c_str(),
                              GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(file, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    CloseHandle(file);
    EXPECT_FALSE(DeviceIoControl(file, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
} // namespace
