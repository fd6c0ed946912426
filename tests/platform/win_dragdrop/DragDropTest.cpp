// OLE drag and drop in the stand-in: the window under a point, registering drop targets, the
// drag loop's calls as the pointer crosses windows, the drag-image service and storage media.
#include "StandInWindow.h"

#include "win/ComCreation.h"
#include "win/ComInit.h"
#include "win/DragDriver.h"
#include "win/DragImages.h"
#include "win/Keyboard.h"
#include "win/WindowPosition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using namespace wintest;

// Records its calls; answers each drag with its effect.
class RecordingDropTarget final : public IDropTarget
{
public:
    // One recorded call: its name, the pointer's screen point, the key state and the effect the
    // drag loop offered before the target answered. A leave has no point, so it is recorded with
    // zeros.
    struct tCall
    {
        std::string what;
        POINTL point;
        DWORD keyState;
        DWORD offered;
    };

    // Answers only for IUnknown and IDropTarget. Each interface handed out adds a reference, so
    // the hold that a registration takes shows up in references.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (!(riid == IID_IUnknown || riid == IID_IDropTarget))
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Release only counts down and never deletes. The targets are fixture members, so tests only
    // read the count; for example, 1 means unheld and 2 means held by one registration.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // Keeps the data object pointer without adding a reference. It returns enterResult, so a test
    // can make the target refuse the drag.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                        DWORD* effect) override
    {
        lastData = data;
        return answer("enter", point, keyState, effect, enterResult);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL point, DWORD* effect) override
    {
        return answer("over", point, keyState, effect, S_OK);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override
    {
        calls.push_back({"leave", {0, 0}, 0, 0});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL point,
                                   DWORD* effect) override
    {
        lastData = data;
        return answer("drop", point, keyState, effect, S_OK);
    }

    // Gives the call names in order, so a test can compare the whole sequence at once.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const tCall& call : calls)
            result.push_back(call.what);
        return result;
    }

    // Starts at 1 for the object's own life. While a window is registered to it the count is 2.
    ULONG references = 1;
    // The effect that enter, over and drop all answer with, whatever was offered.
    DWORD effect = DROPEFFECT_COPY;
    HRESULT enterResult = S_OK;
    IDataObject* lastData = nullptr;
    std::vector<tCall> calls;

private:
    // Stores the offered effect before overwriting it with the answer, so calls hold what the drag
    // loop offered rather than the reply. Enter passes its configurable result; over and drop
    // always return S_OK.
    HRESULT answer(const char* what, POINTL point, DWORD keyState, DWORD* offered, HRESULT result)
    {
        calls.push_back({what, point, keyState, *offered});
        *offered = effect;
        return result;
    }
};

// Two shown popups of 100 by 100 pixels. Window a covers x 100 to 199 and b covers x 300 to 399,
// both on y 100 to 199. OLE runs around each test.
class DragDropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RegisterDragDrop needs OLE started. The registration test shows it fails with
        // E_OUTOFMEMORY otherwise.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        a = make(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100, nullptr);
        b = make(WS_POPUP | WS_VISIBLE, 300, 100, 100, 100, nullptr);
        pump();
    }
    void TearDown() override
    {
        // Revokes before the windows are destroyed and OLE is stopped. In tests that registered
        // nothing, the DRAGDROP_E_NOTREGISTERED result is ignored.
        RevokeDragDrop(a);
        RevokeDragDrop(b);
        DestroyWindow(a);
        DestroyWindow(b);
        pump();
        OleUninitialize();
    }
    // Creates a window of the recording class with an empty title. A null parent gives a top-level
    // window in screen coordinates; otherwise x and y are relative to the parent.
    static HWND make(DWORD style, int x, int y, int width, int height, HWND parent)
    {
        return CreateWindowExW(0, recordingClass(), u"", style, x, y, width, height, parent,
                               nullptr, nullptr, nullptr);
    }
    HWND a = nullptr;
    HWND b = nullptr;
    // Outlive the windows' registrations, which TearDown revokes.
    RecordingDropTarget first;
    RecordingDropTarget second;
};

TEST_F(DragDropTest, TheWindowUnderAPointIsTheTopmostShownOneAndItsDeepestChild)
{
    EXPECT_EQ(WindowFromPoint(POINT{150, 150}), a);
    EXPECT_EQ(WindowFromPoint(POINT{350, 150}), b);
    EXPECT_EQ(WindowFromPoint(POINT{250, 150}), nullptr) << "between the two";
    // Window a starts at x 100 and is 100 wide, so it covers 100 to 199 and x 200 is the first
    // column outside it.
    EXPECT_EQ(WindowFromPoint(POINT{200, 150}), nullptr) << "right edges are outside";

    // This window covers x 150 to 249, so x 160 lies over both a and this window.
    HWND over = make(WS_POPUP | WS_VISIBLE, 150, 100, 100, 100, nullptr);
    EXPECT_EQ(WindowFromPoint(POINT{160, 150}), over) << "the newer window lies on top";
    BringWindowToTop(a);
    EXPECT_EQ(WindowFromPoint(POINT{160, 150}), a);
    ShowWindow(a, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(POINT{160, 150}), over) << "a hidden window is passed over";
    ShowWindow(a, SW_SHOW);

    // The child lands at screen x 310 to 339 and y 120 to 149. The grandchild lands at x 315 to
    // 324 and y 125 to 134. So (335,145) hits only the child, and (316,126) hits the grandchild.
    HWND child = make(WS_CHILD | WS_VISIBLE, 10, 20, 30, 30, b);
    HWND grandchild = make(WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, child);
    EXPECT_EQ(WindowFromPoint(POINT{335, 145}), child);
    EXPECT_EQ(WindowFromPoint(POINT{316, 126}), grandchild);
    EnableWindow(grandchild, FALSE);
    EXPECT_EQ(WindowFromPoint(POINT{316, 126}), child) << "a disabled child is passed over";
    DestroyWindow(over);
}

TEST_F(DragDropTest, AWindowHasOneRegisteredTargetHeldWhileItIsRegistered)
{
    RecordingDropTarget& target = first;
    // Stops OLE to show that registration needs it. The restart below is balanced by the
    // OleUninitialize in TearDown.
    OleUninitialize();
    EXPECT_EQ(RegisterDragDrop(a, &target), E_OUTOFMEMORY) << "OLE is not started";
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    EXPECT_EQ(RegisterDragDrop(a, &target), S_OK);
    EXPECT_EQ(target.references, 2u);
    RecordingDropTarget& other = second;
    // The refused registration takes no reference, so other stays at 1.
    EXPECT_EQ(RegisterDragDrop(a, &other), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(other.references, 1u);
    EXPECT_EQ(qxwin::registeredDropTarget(a), &target);
    // A value that names no window.
    EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x1234), &other), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(RevokeDragDrop(a), S_OK);
    EXPECT_EQ(target.references, 1u);
    EXPECT_EQ(RevokeDragDrop(a), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(qxwin::registeredDropTarget(a), nullptr);
}

// Trace of the drag: (50,50) is over no window. (110,120) enters a. (120,120) drags over a.
// (320,120) is in b's child at x 310 to 359, which leaves a and enters b's target. (380,180) drags
// over b again, and the drop lands there.
TEST_F(DragDropTest, TheDragLoopEntersDragsOverLeavesAndDropsAsThePointerMoves)
{
    second.effect = DROPEFFECT_MOVE;
    ASSERT_EQ(RegisterDragDrop(a, &first), S_OK);
    ASSERT_EQ(RegisterDragDrop(b, &second), S_OK);
    HWND child = make(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, b);
    // The data object starts with one reference, which the test releases at the end.
    auto* data = new qxwin::MemoryDataObject;
    {
        qxwin::DragDriver drag(data, DROPEFFECT_COPY | DROPEFFECT_MOVE);
        // The driver holds its own reference to the data for as long as it lives.
        EXPECT_EQ(data->references(), 2u);
        EXPECT_EQ(drag.moveTo(POINT{50, 50}, 0), DROPEFFECT_NONE);
        // First answers with its default copy effect. The answer is passed back even though copy
        // and move were both offered.
        EXPECT_EQ(drag.moveTo(POINT{110, 120}, MK_SHIFT), DROPEFFECT_COPY);
        EXPECT_EQ(drag.moveTo(POINT{120, 120}, MK_SHIFT), DROPEFFECT_COPY);
        EXPECT_EQ(drag.moveTo(POINT{320, 120}, MK_CONTROL), DROPEFFECT_MOVE)
            << "the child has no target: its parent's takes the drag";
        EXPECT_EQ(drag.targetWindow(), b);
        EXPECT_EQ(drag.moveTo(POINT{380, 180}, 0), DROPEFFECT_MOVE) << "still the same target";
        // The drop goes to the current target with the last pointer position, (380,180), and the
        // key state given here.
        EXPECT_EQ(drag.drop(MK_CONTROL), DROPEFFECT_MOVE);
        // After the drop the driver has no current target, so leaving the scope sends no leave.
        EXPECT_EQ(drag.targetWindow(), nullptr);
    }
    EXPECT_EQ(first.names(), (std::vector<std::string>{"enter", "over", "leave"}));
    EXPECT_EQ(second.names(), (std::vector<std::string>{"enter", "over", "drop"}));
    ASSERT_EQ(first.calls.size(), 3u);
    EXPECT_EQ(first.calls[0].point.x, 110) << "screen coordinates";
    EXPECT_EQ(first.calls[0].keyState, MK_SHIFT);
    EXPECT_EQ(first.calls[0].offered, DROPEFFECT_COPY | DROPEFFECT_MOVE);
    EXPECT_EQ(second.calls[2].point.x, 380) << "dropped where the pointer was last";
    EXPECT_EQ(second.calls[2].keyState, MK_CONTROL);
    EXPECT_EQ(second.lastData, data);
    EXPECT_EQ(first.references, 2u) << "only the registrations hold the targets now";
    EXPECT_EQ(second.references, 2u);
    // The driver released its hold when its scope ended.
    EXPECT_EQ(data->references(), 1u);
    data->Release();
    DestroyWindow(child);
}

TEST_F(DragDropTest, ATargetThatRefusesTheEnterIsNotDraggedOver)
{
    RecordingDropTarget& target = first;
    target.enterResult = E_FAIL;
    ASSERT_EQ(RegisterDragDrop(a, &target), S_OK);
    auto* data = new qxwin::MemoryDataObject;
    {
        qxwin::DragDriver drag(data, DROPEFFECT_COPY);
        // The target set copy in the effect but returned E_FAIL. The driver takes no target and
        // reports no effect.
        EXPECT_EQ(drag.moveTo(POINT{110, 110}, 0), DROPEFFECT_NONE);
        EXPECT_EQ(drag.targetWindow(), nullptr);
        // With no target, the drop reaches no one and gives no effect.
        EXPECT_EQ(drag.drop(0), DROPEFFECT_NONE);
    }
    EXPECT_EQ(target.names(), (std::vector<std::string>{"enter"}));
    // After the refusal only the registration holds the target.
    EXPECT_EQ(target.references, 2u);
    data->Release();
}

TEST_F(DragDropTest, AnUnfinishedDragIsCancelledWithALeave)
{
    RecordingDropTarget& target = first;
    ASSERT_EQ(RegisterDragDrop(a, &target), S_OK);
    auto* data = new qxwin::MemoryDataObject;
    {
        qxwin::DragDriver drag(data, DROPEFFECT_COPY);
        drag.moveTo(POINT{110, 110}, 0);
    }
    // Destroying the driver while a target is current ends the drag with a leave instead of a
    // drop.
    EXPECT_EQ(target.names(), (std::vector<std::string>{"enter", "leave"}));
    EXPECT_EQ(data->references(), 1u);
    data->Release();
}

TEST_F(DragDropTest, TheDragImageServiceRecordsItsCallsAndCanBeMissing)
{
    // Clears calls left by earlier tests, so the three checked below are this test's alone.
    qxwin::takeDragImageCalls();
    IDropTargetHelper* helper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IDropTargetHelper, reinterpret_cast<void**>(&helper)),
              S_OK);
    ASSERT_NE(helper, nullptr);
    // The live count rises with each helper created and falls to 0 at the helper's last Release,
    // as checked below.
    EXPECT_EQ(qxwin::liveDragImageHelperCount(), 1);
    POINT point{5, 6};
    helper->DragEnter(a, nullptr, &point, DROPEFFECT_COPY);
    helper->Show(FALSE);
    helper->DragLeave();
    const std::vector<qxwin::DragImageCall> calls = qxwin::takeDragImageCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].call, qxwin::eDragImageCall::enter);
    EXPECT_EQ(calls[0].window, a);
    EXPECT_EQ(calls[0].point.y, 6);
    EXPECT_EQ(calls[1].call, qxwin::eDragImageCall::show);
    EXPECT_FALSE(calls[1].show);
    EXPECT_EQ(calls[2].call, qxwin::eDragImageCall::leave);
    helper->Release();
    EXPECT_EQ(qxwin::liveDragImageHelperCount(), 0);

    qxwin::setDragImageServiceAvailable(false);
    // A non-null value, so the check below shows that a failed CoCreateInstance clears the out
    // pointer.
    helper = reinterpret_cast<IDropTargetHelper*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IDropTargetHelper, reinterpret_cast<void**>(&helper)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(helper, nullptr);
    // Availability is global, so it is restored for later tests.
    qxwin::setDragImageServiceAvailable(true);
}

TEST_F(DragDropTest, MediaAreReleasedThroughTheirObjectOrFreed)
{
    auto* data = new qxwin::MemoryDataObject;
    // Stores the three bytes "abc" under format 0xC123.
    data->put(0xC123, "abc", 3);
    FORMATETC format{0xC123, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // Each medium is released twice over: first by freeing the block directly, then through the
    // data object's pUnkForRelease.
    for (bool throughObject : {false, true})
    {
        data->releaseThroughObject = throughObject;
        // The count is taken relative to blocks that other code may already hold.
        const int blocks = qxwin::liveGlobalBlockCount();
        STGMEDIUM medium{};
        ASSERT_EQ(data->GetData(&format, &medium), S_OK);
        EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
        EXPECT_EQ(medium.pUnkForRelease != nullptr, throughObject);
        EXPECT_EQ(GlobalSize(medium.hGlobal), 3u);
        EXPECT_EQ(qxwin::liveGlobalBlockCount(), blocks + 1);
        // Either way the block is freed, so the count returns to blocks, and the medium is reset
        // to TYMED_NULL.
        ReleaseStgMedium(&medium);
        EXPECT_EQ(medium.tymed, TYMED_NULL);
        EXPECT_EQ(qxwin::liveGlobalBlockCount(), blocks) << throughObject;
    }
    FORMATETC missing{0xC124, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // An unknown format gives DV_E_FORMATETC. A known format asked for in the wrong storage, here
    // a stream, gives DV_E_TYMED.
    EXPECT_EQ(data->QueryGetData(&missing), DV_E_FORMATETC);
    FORMATETC stream{0xC123, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    EXPECT_EQ(data->QueryGetData(&stream), DV_E_TYMED);

    // SetData keeps a copy and, when asked, frees the medium.
    STGMEDIUM given{};
    given.tymed = TYMED_HGLOBAL;
    given.hGlobal = GlobalAlloc(GMEM_FIXED, 2);
    std::memcpy(given.hGlobal, "xy", 2);
    // With fRelease TRUE, SetData copies the two bytes under format 0xC124, frees the caller's
    // block and clears the handle.
    ASSERT_EQ(data->SetData(&missing, &given, TRUE), S_OK);
    EXPECT_EQ(given.hGlobal, nullptr);
    EXPECT_EQ(data->bytes(0xC124), (std::vector<unsigned char>{'x', 'y'}));
    data->Release();
}
} // namespace
