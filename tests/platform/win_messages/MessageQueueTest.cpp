// Message queues: posted messages in order and by filter, the quit message, and messages sent
// from other threads, handled on the window's own thread.
#include "MessageRecorder.h"

#include "win/Errors.h"

#include <thread>

namespace qxwin::testing
{
namespace
{
// Adds nothing to the recording fixture; it only groups the queue tests.
class MessageQueueTest : public RecordingWindowTest
{
};

TEST_F(MessageQueueTest, PostedMessagesArriveInOrderAndGoToTheirWindow)
{
    HWND a = create();
    HWND b = create();
    // Clears the creation messages so that of(a) and of(b) hold only the posted ones.
    recorder().clear();
    ASSERT_TRUE(PostMessageW(a, WM_USER + 1, 10, 0));
    ASSERT_TRUE(PostMessageW(b, WM_USER + 2, 20, 0));
    ASSERT_TRUE(PostMessageW(a, WM_USER + 3, 30, 0));
    // One pump dispatches everything. Each window sees its own messages in posting order, with b's
    // message between them left out of a's list.
    pump();
    const auto ofA = recorder().of(a);
    ASSERT_EQ(ofA.size(), 2u);
    EXPECT_EQ(ofA[0].message, WM_USER + 1);
    EXPECT_EQ(ofA[1].message, WM_USER + 3);
    ASSERT_EQ(recorder().of(b).size(), 1u);
    EXPECT_EQ(recorder().of(b)[0].wParam, 20u);
}

TEST_F(MessageQueueTest, FiltersPickByWindowAndRangeAndNoRemoveLeavesTheMessage)
{
    HWND a = create();
    HWND b = create();
    PostMessageW(a, WM_USER + 1, 1, 0);
    PostMessageW(b, WM_USER + 5, 2, 0);
    PostMessageW(a, WM_USER + 9, 3, 0);
    MSG msg{};
    // The window filter skips a's earlier message. PM_NOREMOVE copies b's message but leaves it
    // queued.
    ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    // The range filter picks WM_USER+9 even though it was posted last, because WM_USER+1 and
    // WM_USER+5 fall outside WM_USER+6..WM_USER+10.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 6, WM_USER + 10, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(msg.hwnd, a);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 2u) << "the message looked at without removal is still there";
    // All three messages have now been removed, so the queue is empty.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, TheQuitMessageComesAfterEveryPostedMessage)
{
    HWND w = create();
    PostMessageW(w, WM_USER, 1, 0);
    // The quit is posted between two messages, yet both are handled before it: handled ends at 2.
    PostQuitMessage(42);
    PostMessageW(w, WM_USER, 2, 0);
    MSG msg{};
    int handled = 0;
    // GetMessageW returns 0 for WM_QUIT, which ends the loop with msg still holding the quit
    // message and its exit code.
    while (GetMessageW(&msg, nullptr, 0, 0))
    {
        DispatchMessageW(&msg);
        ++handled;
    }
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 42u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "quit is given once";
}

TEST_F(MessageQueueTest, AMessagePostedToNoWindowGoesToTheThread)
{
    // A null window posts to the calling thread's own queue.
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 7, 5, 6));
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.message, WM_USER + 7);
    EXPECT_EQ(DispatchMessageW(&msg), 0) << "no window, no procedure";
}

TEST_F(MessageQueueTest, SendingFromAnotherThreadRunsTheProcedureOnTheOwnerAndReturnsItsResult)
{
    HWND w = create();
    recorder().clear();
    // The recorder answers WM_USER with wParam*2+1, so 4 gives 9, returned directly on the same
    // thread.
    EXPECT_EQ(SendMessageW(w, WM_USER, 4, 0), 9) << "same thread: called at once";

    LRESULT result = 0;
    std::thread sender(
        [&]
        {
            // 20 gives 41. This call blocks until the owning thread handles the message.
            result = SendMessageW(w, WM_USER, 20, 0);
            PostMessageW(w, WM_USER + 1, 0, 0); // tells the owner that the reply arrived
        });
    // The owner's loop handles the sent message inside GetMessageW; only the posted one comes
    // out.
    MSG msg{};
    // The sent message is handled only while the owner reads its queue. Joining the sender before
    // this call would leave both threads waiting.
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 1);
    sender.join();
    EXPECT_EQ(result, 41);
    const auto sent = recorder().of(w, WM_USER);
    // Two records: the same-thread send and the cross-thread send. Both ran on this thread.
    ASSERT_EQ(sent.size(), 2u);
    for (const tRecorded& r : sent)
        EXPECT_EQ(r.thread, GetCurrentThreadId());
}

TEST_F(MessageQueueTest, InvalidWindowsAreRefused)
{
    HWND w = create();
    DestroyWindow(w);
    SetLastError(0);
    // Posting to a destroyed window fails and sets ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(PostMessageW(w, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 0);
    MSG msg{};
    // -1, not 0. It converts to true, so a bare while (GetMessageW(...)) loop would not stop on
    // this failure.
    EXPECT_EQ(GetMessageW(&msg, w, 0, 0), -1);
}
} // namespace
} // namespace qxwin::testing
