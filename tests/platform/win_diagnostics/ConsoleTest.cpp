// WriteConsoleA and WriteConsoleW: the text reaches the handle's descriptor in UTF-8.
#include "testsupport/TempFolder.h"

#include "win/Console.h"
#include "win/Errors.h"
#include "win/Files.h"
#include "win/Handles.h"

#include <gtest/gtest.h>

namespace
{
TEST(ConsoleTest, BothCallsWriteTheirCharactersInUtf8)
{
    // Windows paths from this folder start with the drive letter K, the same way the shell-link
    // tests use S.
    QXTest::TempFolder folder{u'K'};
    // The writes go to an ordinary file rather than a console, so out.txt afterwards holds exactly
    // the bytes the calls produced.
    HANDLE console = CreateFileW(folder.windows("out.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteConsoleA(console, "abc: ", 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    // The three UTF-16 units become five UTF-8 bytes plus the newline (C3 BC, E2 99 AA, 0A), yet
    // written counts characters and reports 3.
    const char16_t wide[] = u"\u00FC\u266A\n";
    EXPECT_TRUE(WriteConsoleW(console, wide, 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    // A zero-length write still succeeds and reports 0 written.
    EXPECT_TRUE(WriteConsoleW(console, wide, 0, &written, nullptr));
    EXPECT_EQ(written, 0u);
    CloseHandle(console);
    const std::vector<unsigned char> bytes = folder.readFile("out.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc: \xC3\xBC\xE2\x99\xAA\n");

    // After CloseHandle the same handle value is refused with ERROR_INVALID_HANDLE, and written
    // still reads 0.
    EXPECT_FALSE(WriteConsoleW(console, wide, 3, &written, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(written, 0u);
}
} // namespace
