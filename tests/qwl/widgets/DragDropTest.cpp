// Widget drag and drop: the drag source's filter in front of the widget's mouse events, the
// pane clearing its press when a drag starts, and drops offered to format and generic handlers.
#include "WidgetFixture.h"

#include "qx/qwl/DragDropEventTarget.h"
#include "qx/uia/DropEventData.h"
#include "qx/uia/InternalClipBoardFormat.h"

#include "win/DragDriver.h"
#include "win/GlobalMemory.h"
#include "win/OleDataObject.h"

namespace
{
using namespace qwltest;
using QX::UIA::DropEventData;
using QX::UIA::EVENT_DRAG_LEAVE;
using QX::UIA::EVENT_DRAG_OVER;
using QX::UIA::EVENT_DROP;
using QX::UIA::InternalClipBoardFormat;

// Each test starts from a 100 x 60 pane whose root holds one child, a, covering pane points 10 to
// 39 on both axes. The tick matters because setPosition on a layout-enabled widget only requests
// layout, as WidgetTest shows. Without the tick, a would not yet stand where the presses aim.
class DragDropTest : public WidgetFixture
{
public:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        root = makePane(100, 60);
        a = addChild(root, 10, 10, 30, 30);
        tick();
    }
    std::shared_ptr<TestWidget> root, a;
};

TEST_F(DragDropTest, AWidgetThatMayStartADragDoesNotSeeTheLeftPress)
{
    // A can-start function that answers true for every press makes the drag source filter hold the
    // left press back from a. So a records two ids here, against the three it records once the
    // function is cleared.
    a->setCanStartFunction([](const Widget::MouseData&) { return true; });
    press(20, 20);
    release(20, 20);
    EXPECT_EQ(a->ids(), (std::vector<int>{100008, 100014}));
    // Clearing the function and the record makes the second check see only the sequence after the
    // filter is gone.
    a->setCanStartFunction(nullptr);
    a->mouse_.clear();
    press(20, 20);
    release(20, 20);
    EXPECT_EQ(a->ids(), (std::vector<int>{100002, 100008, 100014}))
        << "without a can-start function the press is never held back";
}

TEST_F(DragDropTest, ADragThatStartsClearsThePressSoNoClickFollows)
{
    a->setCanStartFunction([](const Widget::MouseData&) { return true; });
    a->setDragDelay(0);
    std::vector<tMouseRecord> started;
    a->setStartDragFunction(
        [&](const Widget::MouseData& m) {
            // Only the point and button are kept; the id field is left 0 because the start
            // function gets no event id.
            started.push_back({0, m.x, m.y, m.button});
        });
    press(20, 20);
    mouse(QX::UIA::EVENT_MOUSE_DRAG, 21, 21);
    EXPECT_TRUE(started.empty()) << "a movement of 1 and 1 keeps the drag pending";
    // While the drag is only pending, a stays the pane's pressed widget.
    EXPECT_EQ(pane->getPressedWidget(), a.get());
    mouse(QX::UIA::EVENT_MOUSE_DRAG, 25, 25);
    ASSERT_EQ(started.size(), 1u);
    // The start function gets the point of the movement that started the drag, in a's coordinates,
    // not the press point. 25 less a's left edge 10 gives 15, where the press would have given 10.
    EXPECT_EQ(started[0].x, 15);
    // Starting the drag clears the pane's press, which is why the release below gives a no click.
    EXPECT_EQ(pane->getPressedWidget(), nullptr);
    release(25, 25);
    const std::vector<int> ids = a->ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 100014), 0) << "no click after a drag";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 100026), 0) << "the drags were the detector's";
}

// Generic handler with a fixed accept answer and a drop that always answers true. Both calls
// append the name and the call to the shared log, so tests read the order in which a widget asked
// its handlers.
class Generic : public QX::QWL::GenericDropHandler
{
public:
    Generic(bool accepts, std::vector<std::string>& log, std::string name)
        : m_bAccepts(accepts), m_log(log), m_name(std::move(name))
    {
    }
    bool accept(DropEventData&) override
    {
        m_log.push_back(m_name + ".accept");
        return m_bAccepts;
    }
    bool drop(DropEventData&) override
    {
        m_log.push_back(m_name + ".drop");
        return true;
    }

private:
    bool m_bAccepts;
    // A reference to the test's log, so handlers of several widgets write into one vector in call
    // order.
    std::vector<std::string>& m_log;
    std::string m_name;
};

// Format handler bound to one format id. Accept answers true whatever it is given and drop answers
// false, so a false drop result from a widget shows that a format handler took the drop rather
// than a Generic one.
class Format : public QX::QWL::FormatDropHandler
{
public:
    Format(QX::GP::u32 id, std::vector<std::string>& log, std::string name)
        : FormatDropHandler(id), m_log(log), m_name(std::move(name))
    {
    }
    bool accept(DropEventData&, InternalClipBoardFormat&) override
    {
        m_log.push_back(m_name + ".accept");
        return true;
    }
    bool drop(DropEventData&) override
    {
        m_log.push_back(m_name + ".drop");
        return false;
    }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

// Adds a drag record to the widget fixture. TearDown releases the data object that record made, if
// any, before the base TearDown resets the pane and exits the toolkit.
class DropRecordTest : public DragDropTest
{
public:
    void TearDown() override
    {
        if (data)
            data->Release();
        DragDropTest::TearDown();
    }
    // A drag record carrying the in-process format. The dragged object is whatever the source
    // drags, here a single byte: nothing of the format's matching may read it.
    DropEventData record()
    {
        // The object is kept in data so TearDown can release it once the test is done.
        data = new qxwin::MemoryDataObject;
        InternalClipBoardFormat payload(dragged.get(), nullptr);
        // createGlobal puts the payload into a global memory block; a null block fails the test
        // here, but record goes on.
        HGLOBAL block = payload.createGlobal();
        EXPECT_NE(block, nullptr);
        // The size given is GlobalSize of the block, the size of its allocation, which can be
        // larger than the size asked for.
        data->put(payload.getFormatId(), block, GlobalSize(block));
        GlobalFree(block);
        // The record's point (20, 20) lies inside a, which spans 10 to 39.
        return DropEventData(20, 20, 0, *data, 1);
    }
    // The identifier of the in-process format of this image, which format handlers accept.
    static QX::GP::u32 inProcessFormatId() { return InternalClipBoardFormat().getFormatId(); }

    // The one dragged byte; its address goes into the payload, and it lives as long as the
    // fixture.
    std::unique_ptr<char> dragged = std::make_unique<char>('r');
    qxwin::MemoryDataObject* data = nullptr;
    std::vector<std::string> log;
};

TEST_F(DropRecordTest, InProcessDataGoesToTheHandlersOfItsFormatThenToTheGenericOnes)
{
    const QX::GP::u32 own = inProcessFormatId();
    a->addDropHandler(std::make_unique<Generic>(false, log, "refuses"));
    a->addDropHandler(std::make_unique<Generic>(true, log, "generic"));
    a->addFormatDropHandler(std::make_unique<Format>(own + 1, log, "other"));
    a->addFormatDropHandler(std::make_unique<Format>(own, log, "own"));
    DropEventData drag = record();
    // Drag over at a asks a format handler for the record's format before any generic handler, and
    // passes over the handler of another format (own + 1).
    EXPECT_TRUE(a->handleEvent(EVENT_DRAG_OVER, &drag));
    EXPECT_EQ(log, (std::vector<std::string>{"own.accept"}))
        << "only the handler of the in-process format is asked";
    // Format::drop answers false, and handleEvent passes that answer on for the drop.
    EXPECT_FALSE(a->handleEvent(EVENT_DROP, &drag)) << "the format handler's drop answer";
    EXPECT_NE(a->getAcceptedHandler(), nullptr) << "a drop does not forget the handler";

    log.clear();
    // root has the generic handlers and only a handler of another format. The offer therefore
    // falls through to the generic handlers in the order they were added: the refusing one first,
    // then the accepting one.
    root->addDropHandler(std::make_unique<Generic>(false, log, "refuses"));
    root->addDropHandler(std::make_unique<Generic>(true, log, "generic"));
    root->addFormatDropHandler(std::make_unique<Format>(own + 1, log, "other"));
    EXPECT_TRUE(root->handleEvent(EVENT_DRAG_OVER, &drag));
    EXPECT_EQ(log, (std::vector<std::string>{"refuses.accept", "generic.accept"}))
        << "no handler of the in-process format: only the generic handlers";
    EXPECT_TRUE(root->handleEvent(EVENT_DROP, &drag));
    // A leave with an accepted handler answers true and forgets the handler. A second leave then
    // has nothing to leave and answers false.
    EXPECT_TRUE(root->handleEvent(EVENT_DRAG_LEAVE, nullptr));
    EXPECT_EQ(root->getAcceptedHandler(), nullptr);
    EXPECT_FALSE(root->handleEvent(EVENT_DRAG_LEAVE, nullptr))
        << "a leave without an accepted handler";
}

// With only a refusing handler, both drag over and drop answer false. Adding the accepting handler
// afterwards makes the next drag over pick it, and a leave then runs its leave callback.
TEST_F(DropRecordTest, ADropAfterEveryHandlerRefusedAnswersFalse)
{
    bool left = false;
    auto refusing = std::make_unique<Generic>(false, log, "refuses");
    a->addDropHandler(std::move(refusing));
    auto accepting = std::make_unique<Generic>(true, log, "accepts");
    accepting->leave = [&] { left = true; };
    // The raw pointer is taken before the move, since accepting is empty once it is moved into a.
    Generic* second = accepting.get();
    DropEventData drag = record();
    EXPECT_FALSE(a->handleEvent(EVENT_DRAG_OVER, &drag));
    EXPECT_FALSE(a->handleEvent(EVENT_DROP, &drag));
    a->addDropHandler(std::move(accepting));
    EXPECT_TRUE(a->handleEvent(EVENT_DRAG_OVER, &drag));
    EXPECT_EQ(a->getAcceptedHandler(), second);
    EXPECT_TRUE(a->handleEvent(EVENT_DRAG_LEAVE, nullptr));
    EXPECT_TRUE(left);
    // An event id the widget does not handle answers false.
    EXPECT_FALSE(a->handleEvent(0x1234, &drag));
}

TEST_F(DropRecordTest, ThePaneOffersTheDragFromTheWidgetUnderThePointerUpwards)
{
    a->addDropHandler(std::make_unique<Generic>(false, log, "a"));
    root->addDropHandler(std::make_unique<Generic>(true, log, "root"));
    DropEventData drag = record();
    drag.x = 25;
    drag.y = 30;
    // The drag point (25, 30) lies inside a, so a is offered the drag first. It refuses, and the
    // pane goes on upwards to root, which accepts.
    EXPECT_TRUE(pane->handleWindowEvent(EVENT_DRAG_OVER, &drag));
    EXPECT_EQ(log, (std::vector<std::string>{"a.accept", "root.accept"}));
    EXPECT_EQ(drag.x, 25) << "the point is given back";
    EXPECT_EQ(drag.acceptingTarget, root.get());
    EXPECT_FALSE(pane->handleWindowEvent(EVENT_DROP, &drag)) << "drops go to the widget";
}
} // namespace
