// Window classes and windows: registration rules, creation and destruction messages, names.
#include "MessageRecorder.h"

#include "win/Errors.h"
#include "win/WindowPosition.h"

#include <thread>

namespace qxwin::testing
{
namespace
{
class WindowTest : public RecordingWindowTest
{
};

TEST_F(WindowTest, ClassNamesAreUniqueWithoutRegardToCase)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProcW;
    // Both the exact name and a case variant collide with the class the fixture registered.
    for (const char16_t* name : {u"RecordingWindowClass", u"recordingwindowCLASS"})
    {
        wc.lpszClassName = name;
        SetLastError(0);
        EXPECT_EQ(RegisterClassW(&wc), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    }
    // Last error still holds ERROR_CLASS_ALREADY_EXISTS at this point, so the check below shows
    // this call replaced it.
    wc.lpszClassName = nullptr;
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    wc.lpszClassName = u"WindowTest.NoProcedure";
    wc.lpfnWndProc = nullptr;
    // A class without a procedure is refused; its error code is not checked.
    EXPECT_EQ(RegisterClassW(&wc), 0);

    EXPECT_FALSE(UnregisterClassW(u"WindowTest.NeverRegistered", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(WindowTest, ALiveWindowKeepsItsClassRegistered)
{
    HWND w = create();
    ASSERT_NE(w, nullptr);
    SetLastError(0);
    // The class still has w, so unregistering it fails.
    EXPECT_FALSE(UnregisterClassW(kClass, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    // Destroying w lets TearDown's EXPECT_TRUE on UnregisterClassW succeed.
    ASSERT_TRUE(DestroyWindow(w));
    // TearDown unregisters the class now that its window is gone.
}

TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesInOrder)
{
    HWND w = create(nullptr, u"A window");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsWindow(w));
    ASSERT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    std::vector<UINT> seen;
    for (const tRecorded& r : recorder().of(w))
    {
        seen.push_back(r.message);
        EXPECT_EQ(r.thread, GetCurrentThreadId());
    }
    // Creation sends three messages and destruction two, all on this thread and in this order.
    EXPECT_EQ(seen,
              (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    SetLastError(0);
    // The handle is stale after destruction, so a second destroy fails.
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, AProcedureThatRefusesCreationLeavesNoWindow)
{
    // The procedure now answers WM_NCCREATE with FALSE. The flag is reset right after the creation
    // attempt; SetUp also resets it for the next test.
    recorder().m_bRefuseCreate = true;
    EXPECT_EQ(create(), nullptr);
    recorder().m_bRefuseCreate = false;
    // The class has no window left, so TearDown can unregister it.
}

TEST_F(WindowTest, CreationNeedsAKnownClassAndParent)
{
    SetLastError(0);
    EXPECT_EQ(CreateWindowExW(0, u"WindowTest.NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    // A value that no creation returned, passed as the parent, makes creation fail.
    HWND notAWindow = reinterpret_cast<HWND>(std::uintptr_t{0x7ff0});
    EXPECT_EQ(create(notAWindow), nullptr);
    HWND byAtom = CreateWindowExW(0, MAKEINTATOM(m_atom), u"", 0, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
    EXPECT_NE(byAtom, nullptr) << "the class atom names the class too";
    // Added by hand because it was made without create(), so TearDown can destroy it before
    // unregistering the class.
    m_windows.push_back(byAtom);
}

TEST_F(WindowTest, TheNameIsCopiedWithinTheGivenRoom)
{
    HWND w = create(nullptr, u"Window name");
    struct tCase
    {
        int room;
        std::u16string expected;
    } cases[] = {{100, u"Window name"}, {12, u"Window name"}, {7, u"Window"}, {1, u""}};
    for (const tCase& c : cases)
    {
        char16_t buffer[100];
        // Filling with '#' means the string read back ends only where a terminator was written.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(GetWindowTextW(w, buffer, c.room), int(c.expected.size()));
        EXPECT_EQ(std::u16string(buffer), c.expected);
    }
}

TEST_F(WindowTest, OnlyTheOwningThreadDestroysAWindow)
{
    HWND w = create();
    BOOL destroyed = TRUE;
    DWORD error = 0;
    DWORD ownerSeen = 0;
    // The other thread's destroy fails with ERROR_ACCESS_DENIED, and it still sees this thread as
    // the owner.
    std::thread(
        [&]
        {
            destroyed = DestroyWindow(w);
            error = GetLastError();
            ownerSeen = GetWindowThreadProcessId(w, nullptr);
        })
        .join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ownerSeen, GetCurrentThreadId());
    EXPECT_TRUE(IsWindow(w));
}
} // namespace
} // namespace qxwin::testing
