// The pane: mouse event sequences, roles of destroyed widgets, keys up the input and focus
// chains, widget timers, the bounded update passes, and painting of a hover-sensitive panel.
#include "WidgetFixture.h"

#include "qx/qwl/HelpManager.h"

namespace
{
using namespace qwltest;
using QX::UIA::EVENT_MOUSE_BUTTON;
using QX::UIA::EVENT_MOUSE_DRAG;
using QX::UIA::EVENT_MOUSE_LEAVE;
using QX::UIA::EVENT_MOUSE_MOVE;

// build makes a fresh pane and widgets each time it is called, so table tests can rebuild per
// case. a spans pane points 10 to 39 on both axes, and b spans x 50 to 79 over the same rows.
class PaneTest : public WidgetFixture
{
public:
    // A 100 x 60 pane: widget a at (10, 10) and b at (50, 10), both 30 x 30 and hover-sensitive.
    void build()
    {
        root = makePane(100, 60);
        a = addChild(root, 10, 10, 30, 30);
        b = addChild(root, 50, 10, 30, 30);
        a->setHoverSensitive(true);
        b->setHoverSensitive(true);
        tick();
    }
    // Only the toolkit's mouse events (press, release, click, double press, drag).
    static std::vector<int> buttonEvents(const TestWidget& w)
    {
        std::vector<int> out;
        for (int id : w.ids())
        {
            // Ids under 100000 are dropped, so the tables compare only these ids, whatever other
            // records a hover-sensitive widget collects.
            if (id >= 100000)
                out.push_back(id);
        }
        return out;
    }

    std::shared_ptr<TestWidget> root, a, b;
};

TEST_F(PaneTest, MouseEventSequences)
{
    struct tCase
    {
        const char* name;
        std::function<void(PaneTest&)> input;
        std::vector<int> atA;
        std::vector<int> atRoot;
        std::vector<int> wheelAtA;
    };
    // Ids are compared in the order recorded. The click case releases at (21, 22), still inside a,
    // so the click follows. Button 2 gives each left-button id plus one: 100003, 100009, 100015
    // against 100002, 100008, 100014. The double click case sends action 3 for its press, and its
    // table has no 100014, the id the drag-drop test names as the click.
    const tCase cases[] = {
        {"click",
         [](PaneTest& t) { t.press(20, 20), t.release(21, 22); },
         {100002, 100008, 100014},
         {},
         {}},
        {"drag off, release elsewhere: no click",
         [](PaneTest& t) { t.press(20, 20), t.mouse(EVENT_MOUSE_DRAG, 60, 20), t.release(60, 20); },
         {100002, 100026, 100008},
         {},
         {}},
        {"drag off and back: the click comes",
         [](PaneTest& t)
         {
             // The drag to (60, 20) passes over b, yet a keeps the press and records the drag
             // while b records nothing. Dragging back into a before the release lets the click
             // come, unlike the case above, which releases at (60, 20).
             t.press(20, 20), t.mouse(EVENT_MOUSE_DRAG, 60, 20);
             t.mouse(EVENT_MOUSE_DRAG, 20, 20), t.release(20, 20);
         },
         {100002, 100026, 100026, 100008, 100014},
         {},
         {}},
        {"double click: press, double press, release, no click",
         [](PaneTest& t) { t.mouse(EVENT_MOUSE_BUTTON, 20, 20, 1, 3), t.release(20, 20); },
         {100002, 100020, 100008},
         {},
         {}},
        {"right button",
         [](PaneTest& t) { t.press(20, 20, 2), t.release(20, 20, 2); },
         {100003, 100009, 100015},
         {},
         {}},
        {"disabled target: the press falls to the parent",
         [](PaneTest& t)
         {
             // With a disabled and its state applied by the tick, the press at (20, 20) reaches
             // root instead, which records the sequence a would have.
             t.a->setEnabled(false);
             t.tick();
             t.press(20, 20), t.release(20, 20);
         },
         {},
         {100002, 100008, 100014},
         {}},
        {"button 0 sends nothing",
         [](PaneTest& t)
         {
             // Button 0 with action 1 leaves no pressed widget, and nothing is recorded anywhere.
             t.mouse(EVENT_MOUSE_BUTTON, 20, 20, 0, 1);
             EXPECT_EQ(t.pane->getPressedWidget(), nullptr);
             t.mouse(EVENT_MOUSE_BUTTON, 20, 20, 0, 2);
         },
         {},
         {},
         {}},
        {"a button outside 0-4 is ignored",
         [](PaneTest& t)
         {
             // Button 7 lies outside the accepted range, so neither action reaches a widget.
             t.mouse(EVENT_MOUSE_BUTTON, 20, 20, 7, 1);
             t.mouse(EVENT_MOUSE_BUTTON, 20, 20, 7, 2);
         },
         {},
         {},
         {}},
        {"wheel notches",
         [](PaneTest& t) {
             // Each delta becomes a count of steps of 120 with the sign turned round and the
             // remainder dropped: 120 gives -1, 60 gives 0, -120 gives 1 and -240 gives 2.
             t.wheel(20, 20, 120), t.wheel(20, 20, 60), t.wheel(20, 20, -120),
                 t.wheel(20, 20, -240);
         },
         {},
         {},
         {-1, 0, 1, 2}},
        {"a filter answering true: no press, hover cleared as on a leave",
         [](PaneTest& t)
         {
             t.mouse(EVENT_MOUSE_MOVE, 20, 20);
             EXPECT_EQ(t.pane->getHoverWidget(), t.a.get());
             // A filter placed on root that answers true for every event. The press and release
             // are swallowed before any widget sees them, and the hover is cleared as if the
             // pointer had left.
             t.pane->setMouseFilter(
                 [](Widget*, int, const QX::UIA::MouseEventData&) { return true; }, t.root.get());
             t.press(20, 20), t.release(20, 20);
             EXPECT_EQ(t.pane->getHoverWidget(), nullptr);
             EXPECT_EQ(t.pane->getPressedWidget(), nullptr);
         },
         {},
         {},
         {}},
    };
    // build replaces pane, root, a and b on each pass, and the pane is reset at the end of each
    // case, so nothing from one case reaches the next.
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        build();
        c.input(*this);
        EXPECT_EQ(buttonEvents(*a), c.atA);
        EXPECT_EQ(buttonEvents(*root), c.atRoot);
        EXPECT_EQ(a->wheelSteps, c.wheelAtA);
        EXPECT_TRUE(buttonEvents(*b).empty());
        EXPECT_EQ(pane->getPressedWidget(), nullptr);
        pane.reset();
    }
}

TEST_F(PaneTest, EventsArriveInTheWidgetsCoordinatesAndEnterAndLeaveFollowThePointer)
{
    build();
    // Moving to (15, 17) enters a and moves in it at (5, 7), the point less a's corner (10, 10).
    // Moving to (55, 11) leaves a for b, and the window leave then leaves b, so no hover widget
    // remains.
    mouse(EVENT_MOUSE_MOVE, 15, 17);
    mouse(EVENT_MOUSE_MOVE, 55, 11);
    mouse(EVENT_MOUSE_LEAVE, 0, 0);
    ASSERT_EQ(a->mouse_.size(), 3u);
    EXPECT_EQ(a->mouse_[0], (tMouseRecord{QX::UIA::EVENT_MOUSE_ENTER, 5, 7, 0}));
    EXPECT_EQ(a->mouse_[1], (tMouseRecord{EVENT_MOUSE_MOVE, 5, 7, 0}));
    EXPECT_EQ(a->mouse_[2].id, EVENT_MOUSE_LEAVE);
    EXPECT_EQ(b->ids(),
              (std::vector<int>{QX::UIA::EVENT_MOUSE_ENTER, EVENT_MOUSE_MOVE, EVENT_MOUSE_LEAVE}));
    EXPECT_EQ(pane->getHoverWidget(), nullptr);
    press(20, 25);
    ASSERT_FALSE(a->mouse_.empty());
    // The press at (20, 25) arrives in a as (10, 15) with button 1.
    EXPECT_EQ(a->mouse_.back(), (tMouseRecord{100002, 10, 15, 1}));
    // isDown holds while the press lasts and isOver while the pointer is over a; the release
    // clears isDown.
    EXPECT_TRUE(a->isDown());
    EXPECT_TRUE(a->isOver());
    release(20, 25);
    EXPECT_FALSE(a->isDown());
}

TEST_F(PaneTest, ADestroyedWidgetLeavesNoRoleAndItsParentTakesTheFocus)
{
    // For each role, a focusable victim sits in a focusable holder at pane points (10, 45) to (19,
    // 54), so (15, 50) hits it. It is then removed and destroyed, and the pane must keep no
    // pointer to it in any role.
    for (const char* role : {"hover", "pressed", "focus", "input"})
    {
        SCOPED_TRACE(role);
        build();
        auto holder = addChild(root, 0, 45, 90, 15);
        holder->setFocusable(true);
        auto victim = addChild(holder, 10, 0, 10, 10);
        victim->setFocusable(true);
        victim->setFlag(Widget::eFlag_AcceptsInput, true);
        tick();
        const std::string r = role;
        if (r == "hover")
            mouse(EVENT_MOUSE_MOVE, 15, 50);
        else if (r == "pressed")
            press(15, 50);
        else if (r == "focus")
            victim->focus();
        else
            pane->setInputWidget(victim.get());
        // Only the address is kept, for the comparisons made after the widget is gone.
        Widget* raw = victim.get();
        EXPECT_TRUE(pane->getHoverWidget() == raw || pane->getPressedWidget() == raw ||
                    pane->getFocusWidget() == raw || pane->getInputWidget() == raw);
        holder->removeChild(victim);
        victim.reset();
        EXPECT_NE(pane->getHoverWidget(), raw);
        EXPECT_NE(pane->getPressedWidget(), raw);
        EXPECT_NE(pane->getFocusWidget(), raw);
        EXPECT_NE(pane->getPreviousFocusWidget(), raw);
        EXPECT_NE(pane->getInputWidget(), raw);
        // Losing a focus, input or press role moves the focus to the holder, the victim's
        // focusable parent; this is not checked for the hover role.
        if (r == "focus" || r == "input" || r == "pressed")
        {
            EXPECT_EQ(pane->getFocusWidget(), holder.get());
        }
        // The pane goes on working.
        release(15, 50);
        mouse(EVENT_MOUSE_MOVE, 20, 20);
        tick();
        pane.reset();
    }
}

TEST_F(PaneTest, KeysGoUpTheInputChainThenUpTheFocusChain)
{
    // inner and a accept input, root and b are focusable. The key goes up from the input widget
    // inner to a, then from the focus widget b to root. Nobody accepts, so each one is offered the
    // key once and the pane answers false.
    build();
    auto inner = addChild(a, 0, 0, 10, 10);
    inner->setFlag(Widget::eFlag_AcceptsInput, true);
    a->setFlag(Widget::eFlag_AcceptsInput, true);
    root->setFocusable(true);
    b->setFocusable(true);
    tick();
    pane->setInputWidget(inner.get());
    EXPECT_EQ(pane->getInputWidget(), inner.get());
    pane->setFocusWidget(b.get());
    int keyData = 0;
    EXPECT_FALSE(pane->handleWindowEvent(QX::UIA::EVENT_KEY_DOWN, &keyData));
    EXPECT_EQ(inner->keys.size(), 1u);
    EXPECT_EQ(a->keys.size(), 1u);
    EXPECT_EQ(b->keys.size(), 1u);
    EXPECT_EQ(root->keys.size(), 1u) << "root takes focus, not input: offered once";
    a->acceptKeys = true;
    // Once a accepts, the offer stops in the input chain and b's count stays at 1.
    EXPECT_TRUE(pane->handleWindowEvent(QX::UIA::EVENT_KEY_DOWN, &keyData));
    EXPECT_EQ(b->keys.size(), 1u) << "the input chain took it";
}

TEST_F(PaneTest, WidgetTimersAreOneShotAndHiddenWidgetsDoNotCountDown)
{
    build();
    // Zero and negative counts leave a without a timer, which getWidgetTimer reports as -1.
    pane->setWidgetTimer(a.get(), 0);
    pane->setWidgetTimer(a.get(), -3);
    EXPECT_EQ(pane->getWidgetTimer(a.get()), -1) << "0 ticks or fewer change nothing";
    // A timer of 2 ticks fires on the second tick and is then removed. The hidden b keeps its
    // count of 2 and fires two ticks after it is shown again.
    a->startTimer(2);
    b->startTimer(2);
    b->setVisible(false);
    tick();
    EXPECT_EQ(a->timers, 0);
    tick();
    EXPECT_EQ(a->timers, 1);
    EXPECT_EQ(pane->getWidgetTimer(a.get()), -1) << "one-shot";
    EXPECT_EQ(pane->getWidgetTimer(b.get()), 2) << "hidden: no count down";
    b->setVisible(true);
    tick();
    tick();
    EXPECT_EQ(b->timers, 1);
    EXPECT_EQ(pane->getTimingConstant(0), 5);
    EXPECT_EQ(pane->getTimingConstant(1), 1);
}

TEST_F(PaneTest, ATimerRestartedInItsCallbackRunsAgainAndCallbacksComeInStartOrder)
{
    build();
    std::vector<std::string> order;
    // timers is counted up before onTimerCall runs, so the callback sees 1, 2 and 3. It restarts
    // twice, and the fourth tick finds no timer.
    a->onTimerCall = [&]
    {
        order.push_back("a");
        if (a->timers < 3)
            a->startTimer(1);
    };
    b->onTimerCall = [&] { order.push_back("b"); };
    // Callbacks run in the order the timers were started, so b, started first, runs before a.
    b->startTimer(1);
    a->startTimer(1);
    tick();
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
    tick();
    tick();
    tick();
    EXPECT_EQ(a->timers, 3) << "restarted twice, one tick each";
    // late is added and ticked into the pane before the callback starts its timer.
    auto late = addChild(root, 0, 0, 5, 5);
    tick();
    // A timer started inside a callback is not counted down in the walk that started it.
    a->onTimerCall = [&] { late->startTimer(1); };
    a->startTimer(1);
    tick();
    // The timer started from a's callback during this tick's walk fires only on the next tick.
    EXPECT_EQ(late->timers, 0);
    tick();
    EXPECT_EQ(late->timers, 1);
}

TEST_F(PaneTest, ATimerStartedWithoutAPaneIsHandedOverByTheUpdatePass)
{
    build();
    auto w = TestWidget::make();
    // The timer is started before w has a pane. tick runs processTimers before update, so the
    // first tick's update hands the timer to the pane and the second tick fires it.
    w->startTimer(1);
    root->addChild(w, u"late");
    tick();
    tick();
    EXPECT_EQ(w->timers, 1);
}

// The update pass runs at most five layout passes per tick. The first tick stops at 5 with an
// update request still set, the second reaches 10, where layout stops asking, and the third finds
// nothing to do and no request left.
TEST_F(PaneTest, RequestsLeftAfterTheFifthPassCarryOverToTheNextTick)
{
    build();
    int passes = 0;
    // A widget that asks for its layout again every pass, ten times.
    class Restless : public TestWidget
    {
    public:
        void layout() override
        {
            // On the tenth call count reaches 10 and no further layout is requested. This override
            // skips TestWidget::layout, so layouts is not counted.
            if (++*count < 10)
                requestLayout();
        }
        int* count = nullptr;
    };
    auto w = std::make_shared<Restless>();
    w->count = &passes;
    root->addChild(w, u"restless");
    tick();
    EXPECT_EQ(passes, 5);
    EXPECT_TRUE(pane->peekRequests() & QX::QWL::Pane::eRequest_Update);
    tick();
    EXPECT_EQ(passes, 10);
    tick();
    EXPECT_EQ(passes, 10);
    EXPECT_EQ(pane->peekRequests(), 0u);
}

TEST_F(PaneTest, WidgetsMayDestroyThemselvesFromTheirTimerClickOrMouseFilter)
{
    build();
    // In its own timer callback.
    a->onTimerCall = [this] { root->removeChild(a), a.reset(); };
    a->startTimer(1);
    tick();
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(root->getChildren().size(), 1u);

    // In its own click.
    b->onMouse = [this](int id, const Widget::MouseData&)
    {
        // 100014 is the last id of the click sequence, so b removes itself in its own click.
        if (id == 100014)
            root->removeChild(b), b.reset();
    };
    press(60, 20);
    release(60, 20);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(pane->getPressedWidget(), nullptr);

    // A popup that removes itself (and its filter) inside the mouse filter.
    auto popup = addChild(root, 0, 0, 20, 20);
    popup->setPopup(true);
    tick();
    std::weak_ptr<TestWidget> watch = popup;
    pane->setMouseFilter(
        [this, p = popup.get()](Widget* target, int, const QX::UIA::MouseEventData&)
        {
            // The filter, placed on the popup, closes the popups whenever the event's target is
            // not the popup, and then answers true, swallowing that event.
            if (target != p)
                pane->closePopups();
            return target != p;
        },
        popup.get());
    // Dropping the test's pointer leaves the popup held only by the widget tree, so closing it
    // destroys it, as watch shows.
    popup.reset();
    // (90, 50) lies outside the popup, which spans 0 to 19, so the filter closes it.
    press(90, 50);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(pane->getPopups().empty());
    release(90, 50);
    tick();
}

TEST_F(PaneTest, ClosePopupsDropsAnEntryWithoutAParent)
{
    build();
    auto orphan = TestWidget::make();
    // The popup list holds both an entry added with no parent and a child made a popup.
    // closePopups empties the list and takes the child out of root.
    pane->addPopup(orphan);
    auto child = addChild(root, 0, 0, 5, 5);
    child->setPopup(true);
    EXPECT_EQ(pane->getPopups().size(), 2u);
    pane->closePopups();
    EXPECT_TRUE(pane->getPopups().empty());
    EXPECT_EQ(child->getParent(), nullptr);
}

TEST_F(PaneTest, ADestroyedOwnerTakesItsPopupOutOfTheLayer)
{
    build();
    auto owner = addChild(root, 0, 0, 30, 30);
    auto popup = addChild(owner, 0, 0, 10, 10);
    popup->setPopup(true);
    tick();
    ASSERT_EQ(pane->getPopups().size(), 1u);
    std::weak_ptr<TestWidget> watch = popup;
    // Destroying the owner while its popup is in the popup list takes the popup out of the list
    // too. With the test's pointer dropped, the popup is then destroyed.
    popup.reset();
    root->removeChild(owner);
    owner.reset();
    EXPECT_TRUE(pane->getPopups().empty());
    EXPECT_TRUE(watch.expired());
}

// Help manager that records each text shown and counts the hides; the texts by id come from
// setHelpText on the base.
class RecordingHelp : public QX::QWL::HelpManager
{
public:
    void showHelp(Widget*, const QX::GP::String& text) override { shown.push_back(text); }
    void hideHelp() override { ++hidden; }
    std::vector<QX::GP::String> shown;
    int hidden = 0;
};

TEST_F(PaneTest, HelpFollowsTheNearestAncestorWithAHelpId)
{
    build();
    RecordingHelp help;
    help.setHelpText(7, u"seven");
    pane->setHelpManager(&help);
    auto inner = addChild(a, 0, 0, 10, 10);
    tick();
    a->setHelpId(7);
    // inner, a child of a at pane points (10, 10) to (19, 19), has no help id, so the pointer at
    // (12, 12) over inner shows a's text for 7.
    mouse(EVENT_MOUSE_MOVE, 12, 12);
    EXPECT_EQ(help.shown, std::vector<QX::GP::String>{u"seven"});
    b->setHelpId(8);
    // b's id 8 has no text, so moving over b hides the help, and the window leave hides it a
    // second time.
    mouse(EVENT_MOUSE_MOVE, 60, 20);
    EXPECT_EQ(help.hidden, 1) << "an id without a text";
    mouse(EVENT_MOUSE_LEAVE, 0, 0);
    EXPECT_EQ(help.hidden, 2);
    // help is a local that dies before TearDown resets the pane, so the pane is detached from it
    // here.
    pane->setHelpManager(nullptr);
}

// A tooltip would show beside an open popup and be partly covered by it: opening a popup hides
// the help, and while one is open the pointer over a control with help shows none.
TEST_F(PaneTest, NoHelpShowsWhileAPopupIsOpen)
{
    build();
    RecordingHelp help;
    help.setHelpText(7, u"seven");
    pane->setHelpManager(&help);
    a->setHelpId(7);
    mouse(EVENT_MOUSE_MOVE, 12, 12);
    ASSERT_EQ(help.shown.size(), 1u);
    ASSERT_EQ(help.hidden, 0);

    auto popup = addChild(root, 50, 40, 40, 15);
    // Making the widget a popup hides the shown help at once, before any tick.
    popup->setPopup(true);
    EXPECT_EQ(help.hidden, 1) << "the help shown when the popup opened";
    tick();
    // Both points lie over a, whose help id has a text, yet nothing is shown.
    mouse(EVENT_MOUSE_MOVE, 14, 14);
    mouse(EVENT_MOUSE_MOVE, 20, 20);
    EXPECT_EQ(help.shown.size(), 1u) << "no help while the popup is open";

    root->removeChild(popup);
    tick();
    mouse(EVENT_MOUSE_MOVE, 22, 22);
    EXPECT_EQ(help.shown.size(), 2u) << "help again once the popup has closed";
    pane->setHelpManager(nullptr);
}

// The panel colours of the built-in sheet, on the canvas.
TEST_F(PaneTest, AHoverSensitivePanelPaintsItsStatesAndLeavesTheRestAlone)
{
    build();
    // Bar is a 30 x 10 panel of class Bar at (10, 45). root draws no panel, so pane points outside
    // a, b and Bar stay 0 on the canvas.
    auto bar = addChild(root, 10, 45, 30, 10, u"Bar");
    root->drawPanel = false;
    tick();
    EXPECT_EQ(pixel(20, 20), 0xFFC0C0C0u) << "interior";
    // (10, 10) and (39, 39) are a's first and last pixels, both in its edge colour.
    EXPECT_EQ(pixel(10, 10), 0xFF808080u) << "edge";
    EXPECT_EQ(pixel(39, 39), 0xFF808080u);
    EXPECT_EQ(pixel(20, 50), 0xFF202020u) << "Bar";
    EXPECT_EQ(pixel(5, 5), 0u) << "nothing drawn outside the panels";
    mouse(EVENT_MOUSE_MOVE, 20, 20);
    // Mark the pixels outside a's area: the next tick must not touch them.
    canvas.getPicture()->getPixels()[5 * 100 + 5] = 0xFF123456;
    canvas.getPicture()->getPixels()[20 * 100 + 60] = 0xFF654321;
    const QX::GP::Region dirty = tick();
    // Hovering a marks only a, so the dirty region is a's rectangle, given as left, top, right,
    // bottom (10, 10, 40, 40).
    EXPECT_EQ(dirty.getBounds(), Rect(10, 10, 40, 40));
    EXPECT_EQ(pixel(20, 20), 0xFFD0D0D0u) << "under the pointer";
    EXPECT_EQ(pixel(5, 5), 0xFF123456u);
    EXPECT_EQ(pixel(60, 20), 0xFF654321u);
    press(20, 20);
    tick();
    EXPECT_EQ(pixel(20, 20), 0xFFB0B0B0u) << "pressed wins over hover";
    release(20, 20);
    tick();
    EXPECT_EQ(pixel(20, 20), 0xFFD0D0D0u);
    // (90, 55) lies outside every child, so a loses the hover and goes back to its plain interior
    // colour.
    mouse(EVENT_MOUSE_MOVE, 90, 55);
    tick();
    EXPECT_EQ(pixel(20, 20), 0xFFC0C0C0u);
    EXPECT_EQ(pixel(20, 50), 0xFF202020u);
}
} // namespace
