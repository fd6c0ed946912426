// Threads: start, identity, exit code and the handle signalled at the end.
#include "win/Errors.h"
#include "win/Handles.h"
#include "win/Synch.h"
#include "win/Threads.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Shared between a test and threadMain: the thread records its id, blocks until release is set,
// then returns exitCode.
struct tThreadData
{
    HANDLE release = nullptr;
    DWORD idSeenInside = 0;
    DWORD exitCode = 0;
};

// Blocking on release keeps the thread running so the test can inspect it before it ends.
DWORD threadMain(LPVOID parameter)
{
    auto* data = static_cast<tThreadData*>(parameter);
    data->idSeenInside = GetCurrentThreadId();
    WaitForSingleObject(data->release, INFINITE);
    return data->exitCode;
}

TEST(ThreadTest, TheHandleIsSignalledWithTheExitCodeWhenTheThreadEnds)
{
    // The codes include 0 and a value with the top bit set, which must come back unchanged.
    for (DWORD code : {0u, 7u, 0xC0000005u})
    {
        SCOPED_TRACE(::testing::Message() << "exit code " << code);
        tThreadData data;
        // A manual-reset event stays set once it is signalled, so the thread is released however
        // late it starts waiting.
        data.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        data.exitCode = code;
        DWORD id = 0;
        HANDLE thread = CreateThread(nullptr, 0, &threadMain, &data, 0, &id);
        ASSERT_NE(thread, nullptr);
        EXPECT_NE(id, 0u);
        EXPECT_EQ(GetThreadId(thread), id);

        DWORD exitCode = 0;
        ASSERT_TRUE(GetExitCodeThread(thread, &exitCode));
        // While the thread blocks, GetExitCodeThread gives STILL_ACTIVE and the handle is not yet
        // signalled.
        EXPECT_EQ(exitCode, STILL_ACTIVE) << "the thread waits for its release";
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

        SetEvent(data.release);
        // Setting release lets threadMain return; the handle then becomes signalled and stays so.
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "an ended thread stays so";
        ASSERT_TRUE(GetExitCodeThread(thread, &exitCode));
        EXPECT_EQ(exitCode, code);
        EXPECT_EQ(data.idSeenInside, id);
        CloseHandle(thread);
        CloseHandle(data.release);
    }
}

TEST(ThreadTest, WaitAnyOverThreadsReportsTheOneThatEnded)
{
    tThreadData first;
    first.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    tThreadData second;
    second.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE threads[] = {CreateThread(nullptr, 0, &threadMain, &first, 0, nullptr),
                        CreateThread(nullptr, 0, &threadMain, &second, 0, nullptr)};
    // Only the second thread is released, so wait-any must report index 1 while the first still
    // blocks.
    SetEvent(second.release);
    EXPECT_EQ(WaitForMultipleObjects(2, threads, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    SetEvent(first.release);
    EXPECT_EQ(WaitForSingleObject(threads[0], INFINITE), WAIT_OBJECT_0);
    // Both threads have ended now, so the lowest index, 0, wins.
    EXPECT_EQ(WaitForMultipleObjects(2, threads, FALSE, 0), WAIT_OBJECT_0);
    for (HANDLE h : threads)
        CloseHandle(h);
    CloseHandle(first.release);
    CloseHandle(second.release);
}

TEST(ThreadTest, TheCurrentThreadPseudoHandleBecomesARealHandleByDuplication)
{
    HANDLE self = nullptr;
    DWORD idInside = 0;
    std::thread worker(
        [&]
        {
            idInside = GetCurrentThreadId();
            // Duplicating the pseudo-handle inside the worker yields a real handle that keeps
            // naming the worker after it returns.
            DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0,
                            FALSE, DUPLICATE_SAME_ACCESS);
        });
    worker.join();
    ASSERT_NE(self, nullptr);
    EXPECT_NE(idInside, GetCurrentThreadId());
    EXPECT_EQ(GetThreadId(self), idInside) << "the duplicate names the worker, not its user";
    // The worker was joined, so its handle is already signalled.
    EXPECT_EQ(WaitForSingleObject(self, INFINITE), WAIT_OBJECT_0) << "the worker has ended";
    CloseHandle(self);
}

TEST(ThreadTest, CreationArgumentsThatCannotBeHonouredFail)
{
    SetLastError(0);
    // A null start routine fails with ERROR_INVALID_PARAMETER, and suspended creation fails with
    // ERROR_NOT_SUPPORTED.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CreateThread(nullptr, 0, &threadMain, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

    DWORD code = 0;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Both thread queries refuse a handle to an event; GetThreadId answers 0.
    EXPECT_FALSE(GetExitCodeThread(event, &code)) << "an event is no thread";
    EXPECT_EQ(GetThreadId(event), 0u);
    CloseHandle(event);
}
} // namespace
