// Version, bitness, elevation and the per-thread COM counts.
#include "win/ComInit.h"
#include "win/Errors.h"
#include "win/Handles.h"
#include "win/Security.h"
#include "win/SystemInfo.h"

#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace
{
TEST(SystemCallsTest, TheVersionRecordsAreFilledForEitherSize)
{
    OSVERSIONINFOEXW extended{};
    extended.dwOSVersionInfoSize = sizeof(extended);
    // The extended record is passed through the basic pointer type; its size field tells the call
    // which record it was given.
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended)));
    EXPECT_EQ(extended.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_GE(extended.dwMajorVersion, 6u);
    OSVERSIONINFOW basic{};
    basic.dwOSVersionInfoSize = sizeof(basic);
    EXPECT_TRUE(GetVersionExW(&basic));
    EXPECT_EQ(basic.dwMajorVersion, extended.dwMajorVersion);
    // A size that matches neither record is refused with ERROR_INVALID_PARAMETER.
    basic.dwOSVersionInfoSize = 3;
    EXPECT_FALSE(GetVersionExW(&basic));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(SystemCallsTest, BitnessAndElevationAnswerAsSet)
{
    // wow64 starts TRUE, so the check can pass only if the call writes FALSE.
    BOOL wow64 = TRUE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_FALSE(wow64);
    // setWow64Process overrides the answer; it is set back to false so later tests see the
    // default.
    qxwin::setWow64Process(true);
    IsWow64Process(GetCurrentProcess(), &wow64);
    EXPECT_TRUE(wow64);
    qxwin::setWow64Process(false);

    // Reads elevation through the process token; the size written back must equal the record's
    // size.
    const auto elevated = []
    {
        HANDLE token = nullptr;
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        EXPECT_TRUE(
            GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size));
        EXPECT_EQ(size, sizeof(elevation));
        CloseHandle(token);
        return elevation.TokenIsElevated != 0;
    };
    // With no override in place, elevation must follow whether the effective user id is root.
    EXPECT_EQ(elevated(), geteuid() == 0);
    qxwin::setProcessElevated(false);
    EXPECT_FALSE(elevated());
    qxwin::setProcessElevated(true);
    EXPECT_TRUE(elevated());
    // nullopt removes the override and returns to the answer based on geteuid.
    qxwin::setProcessElevated(std::nullopt);
}

TEST(SystemCallsTest, ComAndOleCountPerThread)
{
    // The first CoInitialize on a thread gives S_OK and repeats give S_FALSE; OleInitialize adds
    // to the COM count too, making 3 COM and 1 OLE.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE); // COM was started already on this thread
    EXPECT_EQ(qxwin::comInitCount(), 3);
    EXPECT_EQ(qxwin::oleInitCount(), 1);
    // The other thread's first CoInitialize gets S_OK, so the counts belong to each thread.
    std::thread other(
        []
        {
            EXPECT_EQ(CoInitialize(nullptr), S_OK);
            CoUninitialize();
        });
    other.join();
    // OleUninitialize takes back its OLE count and its COM count, so with the two CoUninitialize
    // calls both counts return to 0.
    OleUninitialize();
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(qxwin::comInitCount(), 0);
    EXPECT_EQ(qxwin::oleInitCount(), 0);
}

TEST(SystemCallsTest, TheComputerNameIsShortAndUpperCase)
{
    char16_t name[MAX_COMPUTERNAME_LENGTH + 1];
    // A one-unit buffer has no room for a name and its terminator, so the call fails and writes
    // the needed size back into size.
    DWORD size = 1;
    EXPECT_FALSE(GetComputerNameW(name, &size));
    EXPECT_GT(size, 1u);
    size = MAX_COMPUTERNAME_LENGTH + 1;
    // On input, size is the buffer capacity; on output it is the name length without the
    // terminator, at most MAX_COMPUTERNAME_LENGTH.
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_LE(size, static_cast<DWORD>(MAX_COMPUTERNAME_LENGTH));
    for (DWORD i = 0; i < size; ++i)
        EXPECT_FALSE(name[i] >= u'a' && name[i] <= u'z');
}
} // namespace
