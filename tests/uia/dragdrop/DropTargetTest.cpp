// The drop target of a window, driven by the stand-in's drag loop over windows on the headless
// display: registration with the window's life, drag events in client coordinates, the target
// that accepted the drag, in-process drags, and the drag image around painting.
#include "WindowFixture.h"

#include "qx/uia/DropEventData.h"
#include "qx/uia/Events.h"
#include "qx/uia/InternalClipBoardFormat.h"
#include "qx/uia/KeyCodes.h"

#include "win/ComInit.h"
#include "win/DragDriver.h"
#include "win/DragImages.h"
#include "win/Keyboard.h"
#include "win/Paint.h"
#include "win/WindowPosition.h"

#include <cstring>
#include <optional>

namespace
{
using namespace uiatest;
using namespace QX::UIA;
using QX::GP::u32;

// A widget standing in for the one the pane finds under the pointer.
class RecordingTarget : public EventTarget
{
public:
    // One event as the widget saw it: its id, whether a drop record came with it, and that
    // record's effect, or 0 when none came.
    struct tSeen
    {
        int eventId;
        bool withRecord;
        u32 effect;
    };
    // Casts data to a drop record whatever the event id, records it, and answers with answer.
    bool handleEvent(int eventId, void* data) override
    {
        const auto* record = static_cast<DropEventData*>(data);
        seen.push_back({eventId, record != nullptr, record ? record->effect : 0});
        return answer;
    }
    int count(int eventId) const
    {
        int n = 0;
        for (const tSeen& s : seen)
            n += s.eventId == eventId;
        return n;
    }
    std::vector<tSeen> seen;
    bool answer = true;
};

// The fields of one drag-over record as the window's handler received it.
struct tOffer
{
    s32 x;
    s32 y;
    u32 modifiers;
    u32 allowedEffects;
};

class DropTargetTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Each test starts with the image service on and an empty call record, and saves the OLE
        // init count so TearDown can check that every init was paired.
        qxwin::setDragImageServiceAvailable(true);
        qxwin::takeDragImageCalls();
        oleCountBefore = qxwin::oleInitCount();
        // This is the test's own reference to the data object; TearDown expects it to be the only
        // one left before releasing it.
        data = new qxwin::MemoryDataObject;
        const char text[] = "h\0i\0";
        // sizeof counts the literal's terminator, so five bytes go in, which gives the object a
        // format for the drops to carry.
        data->put(13, text, sizeof text);
    }
    void TearDown() override
    {
        // Destroying both windows and pumping messages lets each drop target be revoked before the
        // references are counted.
        for (TestStandaloneWindow* window : {&first, &second})
            window->destroyWindow();
        pumpMessages();
        EXPECT_EQ(data->references(), 1u) << "every drop target let the data object go";
        data->Release();
        EXPECT_EQ(qxwin::oleInitCount(), oleCountBefore);
        EXPECT_EQ(qxwin::liveDragImageHelperCount(), 0);
        qxwin::setDragImageServiceAvailable(true);
        WindowFixture::TearDown();
    }

    // A shown window whose client area starts at (left, top) on the screen.
    void createAt(TestStandaloneWindow& window, int left, int top, u32 style)
    {
        // The client area is 200 by 100, so for a window at (100, 100) the screen points from x
        // 100 to 300 and y 100 to 200 fall inside it.
        tCreateParams params =
            sizedParams(tCreateParams::FIELD_SIZE | tCreateParams::FIELD_POSITION |
                            tCreateParams::FIELD_CLIENT_SIZE | tCreateParams::FIELD_CLIENT_POSITION,
                        left, top, left + 200, top + 100);
        params.style = style;
        ASSERT_TRUE(window.create(params));
        window.show(true);
        pumpMessages();
    }
    // Makes the window accept every offer for the widget with the effect, recording them.
    void acceptFor(TestStandaloneWindow& window, RecordingTarget* widget, u32 effect)
    {
        // Replaces the window's drag-over handler: every offer is recorded, and with a null widget
        // the handler answers false, so the offer is refused.
        window.handlers[EVENT_DRAG_OVER] = [this, widget, effect](void* record)
        {
            auto* drop = static_cast<DropEventData*>(record);
            offers.push_back({drop->x, drop->y, drop->modifiers, drop->allowedEffects});
            if (!widget)
                return false;
            drop->acceptingTarget = widget;
            drop->effect = effect;
            return true;
        };
    }
    static POINT screen(int x, int y) { return POINT{x, y}; }

    TestStandaloneWindow first;
    TestStandaloneWindow second;
    qxwin::MemoryDataObject* data = nullptr;
    std::vector<tOffer> offers;
    int oleCountBefore = 0;
};

TEST_F(DropTargetTest, AWindowThatAcceptsDropsHasATargetUntilItsWindowGoes)
{
    createAt(first, 100, 100, WindowBase::STYLE_ACCEPTS_DROPS);
    createAt(second, 500, 100, 0);
    // The lookup adds no reference of its own: each successful QueryInterface adds one and the two
    // Releases drop them, so AddRef then counts the registration's reference plus its own.
    IDropTarget* target = qxwin::registeredDropTarget(first.getHandle());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(qxwin::registeredDropTarget(second.getHandle()), nullptr);
    // Each accepting window initialises OLE once and creates one drag image helper; the window
    // without the style adds neither.
    EXPECT_EQ(qxwin::oleInitCount(), oleCountBefore + 1);
    EXPECT_EQ(qxwin::liveDragImageHelperCount(), 1);

    void* asked = nullptr;
    EXPECT_EQ(target->QueryInterface(IID_IDropTarget, &asked), S_OK);
    EXPECT_EQ(asked, static_cast<void*>(target));
    EXPECT_EQ(target->QueryInterface(IID_IUnknown, &asked), S_OK);
    // A refused interface also nulls the out pointer.
    EXPECT_EQ(target->QueryInterface(IID_IDataObject, &asked), E_NOINTERFACE);
    EXPECT_EQ(asked, nullptr);
    target->Release();
    target->Release();
    EXPECT_EQ(target->AddRef(), 2u) << "the registration's reference and this one";
    target->Release();

    const HWND handle = first.getHandle();
    // Destroying the window revokes its target, uninitialises OLE and frees the helper, as the
    // counts below show.
    first.destroyWindow();
    pumpMessages();
    EXPECT_EQ(qxwin::registeredDropTarget(handle), nullptr) << "revoked with the window";
    EXPECT_EQ(qxwin::oleInitCount(), oleCountBefore);
    EXPECT_EQ(qxwin::liveDragImageHelperCount(), 0);
}

TEST_F(DropTargetTest, ADragFromOutsideIsOfferedInClientCoordinatesAndDroppedOnTheWidget)
{
    createAt(first, 100, 100, WindowBase::STYLE_ACCEPTS_DROPS);
    RecordingTarget widget;
    acceptFor(first, &widget, DROPEFFECT_COPY | DROPEFFECT_SCROLL);
    {
        qxwin::DragDriver drag(data, DROPEFFECT_COPY | DROPEFFECT_MOVE);
        // (20, 20) lies over no window, so nothing is offered there and offers ends up with only
        // two entries.
        EXPECT_EQ(drag.moveTo(screen(20, 20), 0), DROPEFFECT_NONE) << "over no window";
        // Screen (110, 130) is client (10, 30) from the origin at (100, 100), and MK_SHIFT arrives
        // as KEY_SHIFT; the answer is whatever the handler set, scroll bit included.
        EXPECT_EQ(drag.moveTo(screen(110, 130), MK_SHIFT), DROPEFFECT_COPY | DROPEFFECT_SCROLL);
        EXPECT_EQ(drag.targetWindow(), first.getHandle());
        EXPECT_EQ(drag.moveTo(screen(150, 140), MK_CONTROL | MK_ALT),
                  DROPEFFECT_COPY | DROPEFFECT_SCROLL);
        // There are three references: the test's, the driver's and the one the drop target holds
        // during the drag.
        EXPECT_EQ(data->references(), 3u) << "the driver and the drop target hold the data";
        EXPECT_EQ(drag.drop(MK_CONTROL), DROPEFFECT_COPY) << "the remembered effect, no scrolling";
    }
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[0].x, 10);
    EXPECT_EQ(offers[0].y, 30);
    EXPECT_EQ(offers[0].modifiers, KEY_SHIFT);
    EXPECT_EQ(offers[0].allowedEffects, DROPEFFECT_COPY | DROPEFFECT_MOVE);
    EXPECT_EQ(offers[1].x, 50);
    EXPECT_EQ(offers[1].modifiers, KEY_CTRL | KEY_ALT);
    // The drop reaches the widget that accepted last with the record, and a leave without a record
    // follows it.
    ASSERT_EQ(widget.seen.size(), 2u);
    EXPECT_EQ(widget.seen[0].eventId, EVENT_DROP);
    EXPECT_TRUE(widget.seen[0].withRecord);
    EXPECT_EQ(widget.seen[0].effect, DROPEFFECT_COPY);
    EXPECT_EQ(widget.seen[1].eventId, EVENT_DRAG_LEAVE);
    EXPECT_FALSE(widget.seen[1].withRecord);

    // The drag is over: a drop now finds no remembered target.
    DropEventData record(0, 0, 0, *data, DROPEFFECT_COPY);
    // With no remembered target the dispatch fails, zeroes the effect and reaches no widget.
    EXPECT_FALSE(dispatchDrop(&record));
    EXPECT_EQ(record.effect, 0u);
    EXPECT_EQ(widget.seen.size(), 2u);
}

TEST_F(DropTargetTest, ARefusedLastDragOverSendsNoDropButClearsTheState)
{
    createAt(first, 100, 100, WindowBase::STYLE_ACCEPTS_DROPS);
    RecordingTarget widget;
    acceptFor(first, &widget, DROPEFFECT_MOVE);
    qxwin::DragDriver drag(data, DROPEFFECT_COPY | DROPEFFECT_MOVE);
    EXPECT_EQ(drag.moveTo(screen(110, 110), 0), DROPEFFECT_MOVE);
    // From here on the handler refuses every offer.
    acceptFor(first, nullptr, 0);
    EXPECT_EQ(drag.moveTo(screen(120, 110), 0), DROPEFFECT_NONE);
    // The refusal tells the widget that had accepted that the drag left, right away rather than at
    // the drop.
    ASSERT_EQ(widget.seen.size(), 1u) << "the widget that accepted before hears the drag left";
    EXPECT_EQ(widget.seen[0].eventId, EVENT_DRAG_LEAVE);
    // A drop after a refusal reaches no widget and does not ask the window again, so offers stays
    // at the two moves.
    EXPECT_EQ(drag.drop(0), DROPEFFECT_NONE);
    EXPECT_EQ(widget.count(EVENT_DROP), 0);
    EXPECT_EQ(widget.seen.size(), 1u);
    EXPECT_EQ(offers.size(), 2u);
}

TEST_F(DropTargetTest, MovingToAnotherAcceptingWidgetTellsTheFirstThatTheDragLeft)
{
    createAt(first, 100, 100, WindowBase::STYLE_ACCEPTS_DROPS);
    RecordingTarget left;
    RecordingTarget right;
    first.handlers[EVENT_DRAG_OVER] = [&](void* record)
    {
        auto* drop = static_cast<DropEventData*>(record);
        // A client x below 100 picks left: screen 110 and 120 give x 10 and 20, and screen 250
        // gives 150, which picks right.
        drop->acceptingTarget = drop->x < 100 ? &left : &right;
        drop->effect = DROPEFFECT_COPY;
        return true;
    };
    qxwin::DragDriver drag(data, DROPEFFECT_COPY);
    drag.moveTo(screen(110, 110), 0);
    drag.moveTo(screen(120, 110), 0);
    EXPECT_TRUE(left.seen.empty()) << "the same widget accepting again hears nothing";
    drag.moveTo(screen(250, 110), 0);
    ASSERT_EQ(left.seen.size(), 1u);
    EXPECT_EQ(left.seen[0].eventId, EVENT_DRAG_LEAVE);
    EXPECT_FALSE(left.seen[0].withRecord);
    EXPECT_TRUE(right.seen.empty());

    // Leaving the window altogether tells the widget that accepted last.
    drag.moveTo(screen(20, 20), 0);
    ASSERT_EQ(right.seen.size(), 1u);
    EXPECT_EQ(right.seen[0].eventId, EVENT_DRAG_LEAVE);
    EXPECT_EQ(left.seen.size(), 1u);
    // The drop happens outside any window, so it has no effect.
    EXPECT_EQ(drag.drop(0), DROPEFFECT_NONE);
}

TEST_F(DropTargetTest, AnInProcessDragIsOfferedOnlyToTheWindowItStartedIn)
{
    createAt(first, 100, 100, WindowBase::STYLE_ACCEPTS_DROPS);
    createAt(second, 500, 100, WindowBase::STYLE_ACCEPTS_DROPS);
    RecordingTarget widget;
    int asked = 0;
    second.handlers[EVENT_DRAG_OVER] = [&](void*)
    {
        ++asked;
        return true;
    };
    acceptFor(first, &widget, DROPEFFECT_MOVE);
    int row = 7;
    // The payload names first as its source window, so the drag counts as started there.
    InternalClipBoardFormat payload(&row, &first);
    HGLOBAL block = payload.createGlobal();
    ASSERT_NE(block, nullptr);
    data->put(payload.getFormatId(), block, GlobalSize(block));
    GlobalFree(block);

    qxwin::DragDriver drag(data, DROPEFFECT_MOVE);
    // Over the second window the drag reaches that window's target but is refused before the
    // handler runs.
    EXPECT_EQ(drag.moveTo(screen(550, 110), 0), DROPEFFECT_NONE);
    EXPECT_EQ(drag.targetWindow(), second.getHandle());
    EXPECT_EQ(asked, 0) << "a drag from another window is refused without asking";
    EXPECT_EQ(drag.moveTo(screen(150, 110), 0), DROPEFFECT_MOVE);
    EXPECT_EQ(offers.size(), 1u) << "the window it started in is asked";
    EXPECT_EQ(drag.drop(0), DROPEFFECT_MOVE);
    EXPECT_EQ(widget.count(EVENT_DROP), 1);

    // In-process data without a source window is offered like a drag from outside.
    InternalClipBoardFormat sourceless(&row, nullptr);
    block = sourceless.createGlobal();
    data->put(sourceless.getFormatId(), block, GlobalSize(block));
    GlobalFree(block);
    qxwin::DragDriver again(data, DROPEFFECT_MOVE);
    // Over the second window again, a null source window lets the handler be asked, once.
    again.moveTo(screen(550, 110), 0);
    EXPECT_EQ(asked, 1);
    // Cancelling ends the drag without a drop.
    again.cancel();
}

TEST_F(DropTargetTest, TheDragImageFollowsTheDragAndHidesWhileTheWindowPaints)
{
    createAt(first, 100, 100, WindowBase::STYLE_ACCEPTS_DROPS);
    RecordingTarget widget;
    acceptFor(first, &widget, DROPEFFECT_COPY);
    // Discards the calls made while the window was created and shown, so only the drag's calls are
    // seen.
    qxwin::takeDragImageCalls();
    std::vector<qxwin::eDragImageCall> duringPaint;
    // Collects the image calls made since the last take whenever the window paints; the show among
    // them is the one that hides the image, because the show after the paint is checked to show it
    // again.
    first.handlers[EVENT_PAINT] = [&](void*)
    {
        for (const qxwin::DragImageCall& call : qxwin::takeDragImageCalls())
            duringPaint.push_back(call.call);
        return true;
    };
    {
        qxwin::DragDriver drag(data, DROPEFFECT_COPY);
        drag.moveTo(screen(110, 110), 0);
        drag.moveTo(screen(130, 120), 0);
        first.invalidate();
        pumpMessages();
        drag.drop(0);
    }
    using C = qxwin::eDragImageCall;
    EXPECT_EQ(duringPaint, (std::vector<C>{C::enter, C::over, C::show}));
    const std::vector<qxwin::DragImageCall> after = qxwin::takeDragImageCalls();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].call, C::show);
    EXPECT_TRUE(after[0].show) << "shown again after the paint";
    EXPECT_EQ(after[1].call, C::drop);
    // The drop passes screen coordinates: 130, not the client 30.
    EXPECT_EQ(after[1].point.x, 130) << "screen coordinates for the image";
}

TEST_F(DropTargetTest, WithoutTheDragImageServiceDragsStillWork)
{
    // The service is turned off before the window is created, so no helper is made for it.
    qxwin::setDragImageServiceAvailable(false);
    createAt(first, 100, 100, WindowBase::STYLE_ACCEPTS_DROPS);
    RecordingTarget widget;
    acceptFor(first, &widget, DROPEFFECT_LINK);
    EXPECT_EQ(qxwin::liveDragImageHelperCount(), 0);
    qxwin::DragDriver drag(data, DROPEFFECT_LINK);
    EXPECT_EQ(drag.moveTo(screen(110, 110), 0), DROPEFFECT_LINK);
    first.invalidate();
    pumpMessages();
    EXPECT_EQ(drag.drop(0), DROPEFFECT_LINK);
    EXPECT_EQ(widget.count(EVENT_DROP), 1);
    // No image calls were made at all, yet the drop still reached the widget.
    EXPECT_TRUE(qxwin::takeDragImageCalls().empty());
}

TEST_F(DropTargetTest, ACancelledDragTellsTheWidgetAndLetsTheDataGo)
{
    createAt(first, 100, 100, WindowBase::STYLE_ACCEPTS_DROPS);
    RecordingTarget widget;
    acceptFor(first, &widget, DROPEFFECT_COPY);
    qxwin::DragDriver drag(data, DROPEFFECT_COPY);
    drag.moveTo(screen(110, 110), 0);
    // Cancelling tells the accepting widget that the drag left and makes the target release the
    // data.
    drag.cancel();
    EXPECT_EQ(data->references(), 2u) << "only the driver holds the data now";
    ASSERT_EQ(widget.seen.size(), 1u);
    EXPECT_EQ(widget.seen[0].eventId, EVENT_DRAG_LEAVE);
    // After a cancel a drop finds no target.
    EXPECT_EQ(drag.drop(0), DROPEFFECT_NONE) << "nothing left to drop on";
}

// Reading one format out of a data object.
TEST_F(DropTargetTest, GetDataReadsOnlyWhatTheDataObjectReallyGivesInGlobalMemory)
{
    struct tCase
    {
        const char* name;
        bool queryRefuses;
        bool getDataFails;
        DWORD mediumType;
        bool releaseThroughObject;
        bool expected;
    };
    // Only the cases whose query is answered call GetData, four here; every case, failed or not,
    // must release whatever medium it received, including the one released through a release
    // object.
    const tCase cases[] = {
        {"given", false, false, TYMED_HGLOBAL, false, true},
        {"given with a release object", false, false, TYMED_HGLOBAL, true, true},
        {"query refuses", true, false, TYMED_HGLOBAL, false, false},
        {"get fails", false, true, TYMED_HGLOBAL, false, false},
        {"another medium", false, false, TYMED_ISTREAM, false, false},
    };
    int row = 3;
    InternalClipBoardFormat payload(&row, &first);
    HGLOBAL block = payload.createGlobal();
    data->put(payload.getFormatId(), block, GlobalSize(block));
    GlobalFree(block);
    for (const tCase& c : cases)
    {
        data->queryRefuses = c.queryRefuses;
        data->getDataFails = c.getDataFails;
        data->mediumType = c.mediumType;
        data->releaseThroughObject = c.releaseThroughObject;
        const int blocks = qxwin::liveGlobalBlockCount();
        // A fresh record and reader are made for each case; a failed read leaves the reader's
        // object null.
        DropEventData record(0, 0, 0, *data, DROPEFFECT_COPY);
        InternalClipBoardFormat read;
        EXPECT_EQ(record.getData(read), c.expected) << c.name;
        EXPECT_EQ(read.getObject(), c.expected ? &row : nullptr) << c.name;
        EXPECT_EQ(qxwin::liveGlobalBlockCount(), blocks) << c.name << ": the medium was released";
    }
    EXPECT_EQ(data->getDataCalls, 4) << "only an answered query leads to GetData";
}
} // namespace
