// Error modes per process and per thread, and finding SetThreadErrorMode by name.
#include "win/ErrorMode.h"
#include "win/Errors.h"
#include "win/Modules.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
TEST(ErrorModeTest, ThreadModesBelongToTheirThread)
{
    // old starts non-zero, so the check proves the call wrote the previous mode 0.
    DWORD old = 0xFFFF;
    ASSERT_TRUE(SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old));
    EXPECT_EQ(old, 0u);
    DWORD otherThreads = 0xFFFF;
    // A fresh thread reads 0, so the set above changed only this thread's mode.
    std::thread([&] { otherThreads = GetThreadErrorMode(); }).join();
    EXPECT_EQ(otherThreads, 0u);
    EXPECT_EQ(GetThreadErrorMode(), DWORD(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));

    SetLastError(0);
    // This flag is refused for thread modes with ERROR_INVALID_PARAMETER, and the mode stays as it
    // was set, as the next call's old value shows.
    EXPECT_FALSE(SetThreadErrorMode(SEM_NOALIGNMENTFAULTEXCEPT, &old));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Restoring 0 leaves this thread as it started for later tests.
    EXPECT_TRUE(SetThreadErrorMode(0, &old));
    EXPECT_EQ(old, DWORD(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
}

TEST(ErrorModeTest, TheProcessModeAnswersThePreviousMode)
{
    // SetErrorMode returns the mode from before the call, so passing original back returns the
    // flag just set and restores the process mode.
    const UINT original = SetErrorMode(SEM_NOGPFAULTERRORBOX);
    EXPECT_EQ(GetErrorMode(), SEM_NOGPFAULTERRORBOX);
    EXPECT_EQ(SetErrorMode(original), SEM_NOGPFAULTERRORBOX);
}

TEST(ErrorModeTest, SetThreadErrorModeIsFoundInKernel32ByName)
{
    // Lookup ignores case and accepts the name without .dll.
    for (const char16_t* name : {u"kernel32.dll", u"KERNEL32.DLL", u"kernel32"})
        EXPECT_NE(GetModuleHandleW(name), nullptr);
    HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
    using tSetThreadErrorMode = BOOL (*)(DWORD, LPDWORD);
    // The returned address is cast through a plain function pointer type to reach the real
    // signature.
    auto set = reinterpret_cast<tSetThreadErrorMode>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "SetThreadErrorMode")));
    ASSERT_NE(set, nullptr);
    DWORD old = 0xFFFF;
    // Calling through the found address must act like SetThreadErrorMode itself; the old mode is
    // put back right after.
    ASSERT_TRUE(set(SEM_FAILCRITICALERRORS, &old));
    EXPECT_EQ(GetThreadErrorMode(), DWORD(SEM_FAILCRITICALERRORS));
    set(old, nullptr);

    SetLastError(0);
    // Unknown names give null, with ERROR_PROC_NOT_FOUND for a function and ERROR_MOD_NOT_FOUND
    // for a module.
    EXPECT_EQ(GetProcAddress(kernel32, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetModuleHandleW(u"nosuchmodule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}
} // namespace
