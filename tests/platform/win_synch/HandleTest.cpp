// Handles: closing, duplicating, and objects that outlive a handle closed during a wait.
#include "win/Errors.h"
#include "win/Handles.h"
#include "win/Synch.h"
#include "win/Threads.h"

#include <gtest/gtest.h>

namespace
{
TEST(HandleTest, AHandleClosesOnceAndNamesNothingAfterwards)
{
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    // Clearing the last error first means the check below can pass only if the failing second
    // CloseHandle set ERROR_INVALID_HANDLE itself.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(event));

    // A new event is created right after the close so the test can see that the closed value is
    // not handed out again at once.
    HANDLE later = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_NE(later, event) << "a closed handle's value must not name a newer object";
    CloseHandle(later);
}

TEST(HandleTest, ADuplicateNamesTheSameObjectAndKeepsItAlive)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    ASSERT_NE(copy, event);
    // Closing the original handle leaves the event alive through the duplicate, so setting and
    // waiting on copy still succeed; the zero-time wait takes the auto-reset signal.
    CloseHandle(event);
    ASSERT_TRUE(SetEvent(copy));
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);

    HANDLE moved = nullptr;
    // DUPLICATE_CLOSE_SOURCE moves the handle, so copy is closed by this call and only moved is
    // left to close.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &moved, 0, FALSE,
                                DUPLICATE_CLOSE_SOURCE));
    EXPECT_FALSE(CloseHandle(copy)) << "the source was closed";
    EXPECT_TRUE(CloseHandle(moved));

    HANDLE out = nullptr;
    // event's value was closed earlier, so duplicating it must fail with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &out, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(HandleTest, PseudoHandlesAreNoTableEntries)
{
    // Pseudo-handles are no table entries, so closing them succeeds and changes nothing;
    // GetThreadId still resolves the current thread afterwards.
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId())
        << "the pseudo-handle still names this thread";
}
} // namespace
