// Dialogs: the template built from the creation record (style, size in dialog units, title),
// the close and cancel rules of closeFlags, one dialog at a time, the owner found for a dialog
// without a parent, a dialog that cannot be made and a Dialog object destroyed while it runs.
#include "WindowFixture.h"

#include "qx/uia/Dialog.h"
#include "qx/uia/Events.h"
#include "qx/uia/detail/DialogImplWin32.h"

#include "ui/HeadlessBackend.h"

#include "win/Dialogs.h"
#include "win/Keyboard.h"
#include "win/Threads.h"

#include <string>

namespace
{
using namespace uiatest;
using QX::GP::u32;
using QX::UIA::Dialog;
using QX::UIA::WindowBase;
using QX::UIA::DETAIL::DialogImplWin32;

// Records each event a dialog receives and lets a test answer any event through handlers, so
// close, cancel, created and destroyed counts can be checked once runModal returns.
class RecordingDialog : public RecordingWindow<Dialog>
{
};

class DialogTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // With base units 8 and 16, a pixel x becomes x × 4 / 8 dialog units and a pixel y becomes
        // y × 8 / 16, so 400 × 300 pixels turn into 200 × 150 units.
        qxwin::setDialogBaseUnits(8, 16);
    }
    void TearDown() override
    {
        // Clearing the script keeps a lambda that captured this test's locals from running in a
        // later test's dialog; the base units go back to the same fixed values for the same
        // reason.
        qxwin::setDialogScript(nullptr);
        qxwin::setDialogBaseUnits(8, 16);
        WindowFixture::TearDown();
    }
    // A main window to own the dialogs.
    void makeOwner()
    {
        // The owner exists before any dialog runs because runModal fails when the thread has no
        // window; pumping lets its creation and show messages settle first.
        ASSERT_TRUE(owner.create(sizedParams(tCreateParams::FIELD_SIZE, 0, 0, 300, 200)));
        owner.show(true);
        pumpMessages();
    }
    // Reads four template bytes as a little-endian 32-bit value; at must leave room for four bytes
    // inside the array.
    static u32 dword(const std::array<QX::GP::u8, DialogImplWin32::kTemplateSize>& t, int at)
    {
        return u32(t[at]) | u32(t[at + 1]) << 8 | u32(t[at + 2]) << 16 | u32(t[at + 3]) << 24;
    }
    // Reads two template bytes as a little-endian 16-bit value, the width of each header field
    // after the first two.
    static int word(const std::array<QX::GP::u8, DialogImplWin32::kTemplateSize>& t, int at)
    {
        return int(t[at]) | int(t[at + 1]) << 8;
    }

    TestStandaloneWindow owner;
};

struct tStyleCase
{
    u32 style;
    u32 expected;
};

TEST_F(DialogTest, TheTemplateStyleFollowsTheRecordsStyleBits)
{
    // The case table maps each record style to a template style word: frameless drops the 0x80 the
    // default carries and cancels the resizable bit, popup swaps the default's 0x00C00000 for
    // 0x80000000, and the system menu adds 0x00080000.
    const tStyleCase cases[] = {
        {0, 0x00C00800 | 0x80},
        {WindowBase::STYLE_DIALOG_POPUP, 0x80000800 | 0x80},
        {WindowBase::STYLE_DIALOG_RESIZABLE, 0x00C00800 | 0x00040000},
        {WindowBase::STYLE_FRAMELESS, 0x00C00800},
        {WindowBase::STYLE_FRAMELESS | WindowBase::STYLE_DIALOG_RESIZABLE, 0x00C00800},
        {WindowBase::STYLE_DIALOG_SYSTEM_MENU, 0x00C00800 | 0x80 | 0x00080000},
    };
    Dialog dialog;
    DialogImplWin32 impl(&dialog);
    for (const tStyleCase& c : cases)
    {
        SCOPED_TRACE(c.style);
        tCreateParams params;
        params.style = c.style;
        impl.buildTemplate(params);
        const auto& t = impl.getTemplate();
        EXPECT_EQ(dword(t, 0), c.expected);
        // The header layout checked here: style at 0, extended style at 4, control count at 8, x
        // and y at 10 and 12, width and height at 14 and 16, two zero words at 18 and 20, and the
        // title from byte 22.
        EXPECT_EQ(dword(t, 4), 0u);
        EXPECT_EQ(word(t, 8), 0) << "no controls";
        EXPECT_EQ(word(t, 10), 0);
        EXPECT_EQ(word(t, 12), 0);
        // A record with no size gives a 100 × 100 dialog-unit template.
        EXPECT_EQ(word(t, 14), 100);
        EXPECT_EQ(word(t, 16), 100);
        EXPECT_EQ(word(t, 18), 0);
        EXPECT_EQ(word(t, 20), 0);
        // 22 header bytes plus the 2-byte terminator of the empty title give 24.
        EXPECT_EQ(impl.getTemplateLength(), 24u) << "an empty title: its terminator";
    }
    tCreateParams placed = sizedParams(tCreateParams::FIELD_POSITION, 40, 32, 0, 0);
    impl.buildTemplate(placed);
    // 0x00C00880 without its 0x800 bit is 0x00C00080, so a record carrying a position is no longer
    // centred.
    EXPECT_EQ(dword(impl.getTemplate(), 0), 0x00C00080u) << "a position removes DS_CENTER";
    EXPECT_EQ(word(impl.getTemplate(), 10), 20) << "40 x 4 / 8";
    EXPECT_EQ(word(impl.getTemplate(), 12), 16) << "32 x 8 / 16";
}

TEST_F(DialogTest, TheSizeIsInDialogUnitsWithTheFrameAddedForAWindowSize)
{
    Dialog dialog;
    DialogImplWin32 impl(&dialog);
    // With FIELD_CLIENT_SIZE the pixels convert straight to units: 400 × 4 / 8 = 200 and 300 × 8 /
    // 16 = 150.
    impl.buildTemplate(
        sizedParams(tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE, 0, 0, 400, 300));
    EXPECT_EQ(word(impl.getTemplate(), 14), 200);
    EXPECT_EQ(word(impl.getTemplate(), 16), 150);
    // Without FIELD_CLIENT_SIZE the converted 200 × 150 is grown by the frame of the default
    // style, computed here the same way with AdjustWindowRectEx.
    impl.buildTemplate(sizedParams(tCreateParams::FIELD_SIZE, 0, 0, 400, 300));
    RECT frame{0, 0, 200, 150};
    AdjustWindowRectEx(&frame, 0x00C00880, FALSE, 0);
    EXPECT_EQ(word(impl.getTemplate(), 14), frame.right - frame.left);
    EXPECT_EQ(word(impl.getTemplate(), 16), frame.bottom - frame.top);
    // Makes sure the adjustment added something, so the equalities above cannot pass on an
    // unchanged size.
    EXPECT_GT(frame.bottom - frame.top, 150);
}

TEST_F(DialogTest, ATitleIsCutTo256CharactersAndKeepsItsTerminator)
{
    Dialog dialog;
    DialogImplWin32 impl(&dialog);
    tCreateParams params;
    // 300 characters exceed the cap, so the build must truncate rather than write past the
    // fixed-size template array.
    params.setTitle(std::u16string(300, u'x').c_str());
    impl.buildTemplate(params);
    EXPECT_EQ(impl.getTemplateLength(), DialogImplWin32::kTemplateSize);
    const auto& t = impl.getTemplate();
    // Character 255, the last one kept, sits at 22 + 255 × 2 = 532.
    EXPECT_EQ(word(t, 22 + 255 * 2), 'x');
    EXPECT_EQ(word(t, 22 + 256 * 2), 0) << "the terminator after 256 characters";
}

struct tCloseCase
{
    u32 closeFlags;
    int closeRequests;
    int cancelRequests;
    bool endedByEndModal;
};

TEST_F(DialogTest, CloseFlagsDecideWhetherTheCloseBoxAndEscEndTheDialog)
{
    makeOwner();
    // Esc comes first, then the close box; a timer ends the dialog when neither did.
    const tCloseCase cases[] = {
        {3, 0, 1, false},
        {1, 1, 1, false},
        {2, 0, 1, false},
        {0, 1, 1, true},
    };
    for (const tCloseCase& c : cases)
    {
        SCOPED_TRACE(c.closeFlags);
        RecordingDialog dialog;
        dialog.setCloseFlags(c.closeFlags);
        bool endedByTimer = false;
        QX::UIA::ApplicationTimer* timer = nullptr;
        // The fallback end; it fires only if neither Esc nor the close box ended the dialog within
        // 100 ms.
        dialog.handlers[QX::UIA::EVENT_TIMER] = [&](void*)
        {
            endedByTimer = true;
            dialog.endModal();
            return true;
        };
        HWND seen = nullptr;
        // The script runs inside runModal once the dialog window exists, so what it injects is
        // handled by the dialog's modal loop.
        qxwin::setDialogScript(
            [&](HWND window)
            {
                seen = window;
                qxui::headless().injectKey(reinterpret_cast<qxui::WindowId>(window), VK_ESCAPE,
                                           true);
                qxui::headless().injectKey(reinterpret_cast<qxui::WindowId>(window), VK_ESCAPE,
                                           false);
                // Posted rather than sent, so it is handled after the Esc keys, in the order the
                // table assumes.
                PostMessageW(window, WM_CLOSE, 0, 0);
                timer = dialog.startTimer(100, 0);
            });
        tCreateParams params;
        params.setTitle(u"Settings");
        EXPECT_TRUE(dialog.runModal(params));
        // Removed whether or not it fired, so it cannot reach a dialog object that leaves scope at
        // the end of the iteration.
        application->removeTimer(timer);
        EXPECT_EQ(dialog.count(QX::UIA::EVENT_CLOSE_REQUEST), c.closeRequests);
        EXPECT_EQ(dialog.count(QX::UIA::EVENT_CANCEL_REQUEST), c.cancelRequests);
        EXPECT_EQ(endedByTimer, c.endedByEndModal);
        EXPECT_EQ(dialog.count(QX::UIA::EVENT_CREATED), 1);
        EXPECT_EQ(dialog.count(QX::UIA::EVENT_DESTROYED), 1);
        EXPECT_FALSE(IsWindow(seen));
        EXPECT_EQ(dialog.getImpl(), nullptr) << "each run's implementation is gone afterwards";
        EXPECT_TRUE(IsWindowEnabled(owner.getHandle())) << "the owner is enabled again";
    }
}

TEST_F(DialogTest, ASecondDialogIsRefusedWithoutAWindowWhileOneRuns)
{
    makeOwner();
    RecordingDialog first;
    RecordingDialog second;
    bool secondRan = true;
    std::size_t windowsBefore = 0;
    std::size_t windowsAfter = 0;
    HWND ownerSeen = nullptr;
    qxwin::setDialogScript(
        [&](HWND window)
        {
            ownerSeen = GetWindow(window, GW_OWNER);
            EXPECT_FALSE(IsWindowEnabled(owner.getHandle())) << "the owner is disabled";
            // Counts this thread's top-level windows by enumerating them with a counter passed
            // through LPARAM.
            auto count = []
            {
                std::size_t n = 0;
                EnumThreadWindows(
                    GetCurrentThreadId(),
                    [](HWND, LPARAM data)
                    {
                        ++*reinterpret_cast<std::size_t*>(data);
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(&n));
                return n;
            };
            windowsBefore = count();
            // The nested run must fail while the first runs and create no window, which equal
            // counts before and after show.
            secondRan = second.runModal(tCreateParams());
            windowsAfter = count();
            // Ending the first dialog from its own script lets runModal return without a timer.
            first.endModal();
        });
    EXPECT_TRUE(first.runModal(tCreateParams()));
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(windowsBefore, windowsAfter);
    EXPECT_EQ(second.getImpl(), nullptr);
    EXPECT_EQ(ownerSeen, owner.getHandle()) << "the thread's first parentless window";
    EXPECT_FALSE(DialogImplWin32::isDialogRunning());
}

TEST_F(DialogTest, AThreadWhoseOnlyParentlessWindowIsAPopupLendsThePopup)
{
    // A frameless window, never shown, is the only window on the thread, so the owner search has
    // nothing else to choose.
    tCreateParams params = sizedParams(tCreateParams::FIELD_SIZE, 0, 0, 100, 100);
    params.style = WindowBase::STYLE_FRAMELESS;
    ASSERT_TRUE(owner.create(params));
    Dialog dialog;
    HWND ownerSeen = nullptr;
    qxwin::setDialogScript(
        [&](HWND window)
        {
            ownerSeen = GetWindow(window, GW_OWNER);
            dialog.endModal();
        });
    EXPECT_TRUE(dialog.runModal(tCreateParams()));
    EXPECT_EQ(ownerSeen, owner.getHandle());
}

TEST_F(DialogTest, NoOwnerWindowOrAFailedCreationLeavesNoImplementation)
{
    Dialog dialog;
    // With no window on the thread runModal returns false before creating anything.
    EXPECT_FALSE(dialog.runModal(tCreateParams())) << "no window on the thread at all";
    EXPECT_EQ(dialog.getImpl(), nullptr);

    makeOwner();
    // Fails the next creation after an owner exists, so this failure path too must release the
    // implementation and clear the running flag.
    qxwin::failNextDialog();
    EXPECT_FALSE(dialog.runModal(tCreateParams()));
    EXPECT_EQ(dialog.getImpl(), nullptr);
    EXPECT_FALSE(DialogImplWin32::isDialogRunning());

    // The same object runs afterwards.
    qxwin::setDialogScript([&](HWND) { dialog.endModal(); });
    // A successful run of the same object shows the failures left nothing behind that blocks a
    // later run.
    EXPECT_TRUE(dialog.runModal(tCreateParams()));
}

// Receives the test's own timer apart from the dialog, so it can still fire after the dialog
// object is deleted.
class FallbackTarget : public QX::UIA::EventTarget
{
public:
    bool handleEvent(int eventId, void*) override
    {
        if (eventId == QX::UIA::EVENT_TIMER && onTimer)
            onTimer();
        // Answers timer events as handled whether or not a callback is set.
        return eventId == QX::UIA::EVENT_TIMER;
    }
    std::function<void()> onTimer;
};

TEST_F(DialogTest, DestroyingTheDialogObjectWhileItRunsEndsTheDialog)
{
    makeOwner();
    // On the heap so the script can delete it while runModal is still running on it.
    auto* dialog = new RecordingDialog;
    HWND seen = nullptr;
    // Should the dialog go on running, the test's own timer ends it instead of waiting for ever.
    FallbackTarget fallback;
    bool endedByFallback = false;
    fallback.onTimer = [&]
    {
        // Ends the window at most once, and only while it exists, through the system call rather
        // than the deleted object.
        if (IsWindow(seen) && !endedByFallback)
        {
            endedByFallback = true;
            EndDialog(seen, 0);
        }
    };
    QX::UIA::ApplicationTimer* timer = nullptr;
    qxwin::setDialogScript(
        [&](HWND window)
        {
            seen = window;
            // 40 ms gives the deleted object's dialog time to end by itself; a fired fallback is
            // what the expectation below reports as a failure.
            timer = fallback.startTimer(40, 0);
            delete dialog;
        });
    EXPECT_TRUE(dialog->runModal(tCreateParams()));
    // fallback lives until the test ends, but its timer must not outlast the run it guards.
    application->removeTimer(timer);
    EXPECT_FALSE(endedByFallback) << "the dialog ran on after its object was destroyed";
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_FALSE(DialogImplWin32::isDialogRunning());
    EXPECT_TRUE(IsWindowEnabled(owner.getHandle())) << "the owner is enabled again";
}
} // namespace
