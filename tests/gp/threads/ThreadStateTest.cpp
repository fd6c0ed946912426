// The main-thread record, the thread-local slot and the error-mode guard.
#include "qx/gp/ErrorModeGuard.h"
#include "qx/gp/Thread.h"

#include "win/ErrorMode.h"

#include <gtest/gtest.h>

#include <thread>

namespace QX::GP
{
namespace
{
// The test needs a process with no main-thread record yet. It deletes the record at its end so
// that later tests see none again.
TEST(MainThreadTest, TheRecordNamesTheThreadThatMadeItAndIsMadeOnce)
{
    ASSERT_EQ(getMainThread(), nullptr);
    ASSERT_TRUE(createMainThread());
    EXPECT_FALSE(createMainThread()) << "the library makes one main thread";
    Thread* main = getMainThread();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getId(), GetCurrentThreadId());
    EXPECT_TRUE(main->getName().empty());
    ASSERT_NE(main->getHandle(), nullptr);
    // GetCurrentThread returns a pseudo-handle that means "the caller" in whichever thread uses
    // it. The record must hold a real handle that keeps naming this thread.
    EXPECT_NE(main->getHandle(), GetCurrentThread()) << "a real handle, not the pseudo-handle";
    DWORD seenFromElsewhere = 0;
    // Asked from a second thread, the record's handle must still give this thread's id. A
    // pseudo-handle would give the helper's own id there.
    std::thread([&] { seenFromElsewhere = GetThreadId(main->getHandle()); }).join();
    EXPECT_EQ(seenFromElsewhere, GetCurrentThreadId());
    // A zero timeout only polls the handle. A thread that is still running is not signalled, so
    // the wait times out.
    EXPECT_EQ(WaitForSingleObject(main->getHandle(), 0), WAIT_TIMEOUT) << "this thread runs";

    deleteMainThread();
    EXPECT_EQ(getMainThread(), nullptr);
    ASSERT_TRUE(createMainThread()) << "after the exit step the next init makes one again";
    deleteMainThread();
}

TEST(MainThreadTest, ARecordThatIsNoLongerRegisteredIsLeftAlone)
{
    ASSERT_TRUE(createMainThread());
    Thread* created = getMainThread();
    {
        MainThread other; // registers itself in place of the library's record
        EXPECT_EQ(getMainThread(), &other);
        deleteMainThread(); // must not delete a record that is not the registered one
        EXPECT_EQ(getMainThread(), &other);
    }
    // Leaving the scope ends other, which unregisters it. The library's record was replaced but
    // never freed, so the test frees it itself.
    EXPECT_EQ(getMainThread(), nullptr);
    delete created;
}

TEST(ThreadLocalSlotTest, AllocatedOnceAndFreedAtExit)
{
    // The getter reports 0 while no slot is held. The test expects that at the start and again
    // after each free.
    ASSERT_EQ(getThreadLocalSlot(), 0u);
    allocateThreadLocalSlot();
    const DWORD slot = getThreadLocalSlot();
    EXPECT_NE(slot, 0u);
    allocateThreadLocalSlot();
    EXPECT_EQ(getThreadLocalSlot(), slot) << "a second request changes nothing";
    EXPECT_TRUE(TlsSetValue(slot, nullptr)) << "the slot is allocated";
    freeThreadLocalSlot();
    EXPECT_EQ(getThreadLocalSlot(), 0u);
    // TlsSetValue fails on an index that is not allocated, which shows that the free reached the
    // system.
    EXPECT_FALSE(TlsSetValue(slot, nullptr)) << "the slot is free again";
    // A second free with no slot held is expected to do nothing.
    freeThreadLocalSlot();
}

TEST(ErrorModeGuardTest, GuardsSetTheThreadModeAndRestoreItInReverse)
{
    const DWORD original = GetThreadErrorMode();
    {
        ErrorModeGuard outer(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        EXPECT_EQ(GetThreadErrorMode(), DWORD(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
        // Starts non-zero so that the check below passes only if the helper thread really wrote a
        // zero.
        DWORD otherThread = 0xFFFF;
        std::thread([&] { otherThread = GetThreadErrorMode(); }).join();
        // The guard's mode is per thread, so a fresh helper thread must read 0 while this thread's
        // mode is changed.
        EXPECT_EQ(otherThread, 0u) << "only this thread's mode changes";
        {
            ErrorModeGuard inner(SEM_FAILCRITICALERRORS);
            EXPECT_EQ(GetThreadErrorMode(), DWORD(SEM_FAILCRITICALERRORS));
        }
        // Ending inner brings back what outer set, not the original mode. Guards therefore restore
        // in the reverse order of their creation.
        EXPECT_EQ(GetThreadErrorMode(), DWORD(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
    }
    EXPECT_EQ(GetThreadErrorMode(), original);
}

TEST(ErrorModeGuardTest, AModeTheSystemRefusesIsNotRestored)
{
    // Starts from a known mode so that the refusal below can be seen to leave it unchanged.
    SetThreadErrorMode(SEM_FAILCRITICALERRORS, nullptr);
    {
        // The test expects the system to refuse this flag as a thread mode, so the mode stays as
        // set above.
        ErrorModeGuard refused(SEM_NOALIGNMENTFAULTEXCEPT);
        EXPECT_EQ(GetThreadErrorMode(), DWORD(SEM_FAILCRITICALERRORS));
        // Changes the mode while the guard is alive. A guard whose set-up failed must leave this
        // value in place when it ends.
        SetThreadErrorMode(SEM_NOOPENFILEERRORBOX, nullptr);
    }
    EXPECT_EQ(GetThreadErrorMode(), DWORD(SEM_NOOPENFILEERRORBOX))
        << "a guard whose set-up failed must not write an old mode back";
    // Puts the thread back to mode 0 for later tests.
    SetThreadErrorMode(0, nullptr);
}
} // namespace
} // namespace QX::GP
