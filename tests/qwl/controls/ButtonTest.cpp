// The button's signals for presses, holds, clicks, double clicks, hover delays, the Enter key
// and a capture lost while held, counted in ticks of the pane's clock.
#include "../widgets/WidgetFixture.h"

#include "qx/qwl/Button.h"
#include "qx/uia/KeyCodes.h"

#include <string>

namespace
{
using namespace qwltest;
using QX::QWL::Button;
using QX::UIA::EVENT_MOUSE_BUTTON;
using QX::UIA::EVENT_MOUSE_DRAG;
using QX::UIA::EVENT_MOUSE_MOVE;

class ButtonTest : public WidgetFixture
{
public:
    // A 40 x 20 button at (10, 10) whose signals append to the log with the tick they came in.
    void build()
    {
        auto root = makePane(200, 100);
        button = std::make_shared<Button>();
        root->addChild(button, u"button");
        button->init(u"OK", "");
        button->setExplicitPosition(true);
        button->setPosition(Point(10, 10));
        button->setSize(Point(40, 20));
        tick();
        // Each entry is the signal's name and the value of now when it fired, so "repeat@5" is a
        // repeat during the fifth tick after the press.
        auto add = [this](std::string text) { log.push_back(text + "@" + std::to_string(now)); };
        // Presses and clicks that come as part of a double click are logged with a 2, so they can
        // be told apart from single ones.
        button->sigPressed.connect([add](const Button::tSignalData* d, const Point&)
                                   { add(d->isDouble ? "pressed2" : "pressed"); });
        button->sigClicked.connect([add](const Button::tSignalData* d)
                                   { add(d->isDouble ? "clicked2" : "clicked"); });
        button->sigDoubleClicked.connect([add](const Button::tSignalData*) { add("double"); });
        button->sigRepeat.connect([add] { add("repeat"); });
        button->sigReleased.connect([add] { add("released"); });
        button->sigHovered.connect([add] { add("hovered"); });
        button->sigEntered.connect([add] { add("entered"); });
        button->sigLeft.connect([add] { add("left"); });
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // now goes up before the tick, so anything fired during the nth tick is logged at n.
            ++now;
            tick();
        }
    }
    bool key(QX::GP::u32 keyCode, bool first = true)
    {
        // The last field is the first-press flag; EnterKeyCarriesModifiersAndFirstPress passes
        // false to see it reach the signal.
        QX::UIA::tKeyDownEventData data{keyCode, 0, first};
        return button->onKeyEvent(QX::UIA::EVENT_KEY_DOWN, &data);
    }

    std::shared_ptr<Button> button;
    std::vector<std::string> log;
    int now = 0;
};

TEST_F(ButtonTest, MouseSequences)
{
    struct tCase
    {
        const char* name;
        std::function<void(ButtonTest&)> input;
        std::vector<std::string> expected;
    };
    // The press at (20, 20) is inside the button, which spans (10, 10) to (50, 30). Holding fires
    // repeat from the fifth tick on, once per tick, until release, even after the mouse is dragged
    // off. A release over the button gives released then clicked; a release off it gives only
    // released.
    const tCase cases[] = {
        {"press, hold, release over it",
         [](ButtonTest& t)
         {
             t.press(20, 20);
             t.ticks(7);
             t.release(20, 20);
             t.ticks(8);
         },
         {"pressed@0", "repeat@5", "repeat@6", "repeat@7", "released@7", "clicked@7"}},
        {"released off it",
         [](ButtonTest& t)
         {
             t.press(20, 20);
             t.mouse(EVENT_MOUSE_DRAG, 150, 80);
             t.ticks(6);
             t.release(150, 80);
             t.ticks(8);
         },
         {"pressed@0", "repeat@5", "repeat@6", "released@6"}},
        {"double click",
         [](ButtonTest& t)
         {
             t.press(20, 20);
             t.release(20, 20);
             t.mouse(EVENT_MOUSE_BUTTON, 20, 20);
             // This event reaches sigPressed as part of a double click and is logged as pressed2.
             // On the double release clicked2 comes before released, the reverse of a single
             // click.
             QX::UIA::MouseEventData dbl{20, 20, 0, 1, 3};
             t.pane->handleWindowEvent(EVENT_MOUSE_BUTTON, &dbl);
             t.release(20, 20);
         },
         {"pressed@0", "released@0", "clicked@0", "pressed@0", "pressed2@0", "clicked2@0",
          "released@0"}},
        {"capture lost while held stops the repeats",
         [](ButtonTest& t)
         {
             t.press(20, 20);
             t.ticks(5);
             // Losing capture stops the repeats after repeat@5 and logs neither a release nor a
             // click.
             t.pane->handleWindowEvent(QX::UIA::EVENT_CAPTURE_LOST, nullptr);
             t.ticks(10);
         },
         {"pressed@0", "repeat@5"}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        build();
        c.input(*this);
        std::vector<std::string> buttonEvents;
        for (const std::string& entry : log)
        {
            // rfind at 0 tests for a prefix. The entered and left entries come from hovering and
            // are left out here; HoverDelay checks them.
            if (entry.rfind("entered", 0) != 0 && entry.rfind("left", 0) != 0)
                buttonEvents.push_back(entry);
        }
        EXPECT_EQ(buttonEvents, c.expected);
        log.clear();
        now = 0;
        button.reset();
        pane.reset();
    }
}

TEST_F(ButtonTest, HoverDelay)
{
    struct tCase
    {
        const char* name;
        std::function<void(ButtonTest&)> input;
        std::vector<std::string> expected;
    };
    // With a delay of 7, hovered fires once at tick 7 and not again over 20 ticks. Leaving earlier
    // cancels it, and a press earlier fires it at once, just before pressed.
    const tCase cases[] = {
        {"left after 3 ticks",
         [](ButtonTest& t)
         {
             t.mouse(EVENT_MOUSE_MOVE, 20, 20);
             t.ticks(3);
             t.mouse(EVENT_MOUSE_MOVE, 150, 80);
             t.ticks(10);
         },
         {"entered@0", "left@3"}},
        {"pressed after 3 ticks",
         [](ButtonTest& t)
         {
             t.mouse(EVENT_MOUSE_MOVE, 20, 20);
             t.ticks(3);
             t.press(20, 20);
         },
         {"entered@0", "hovered@3", "pressed@3"}},
        {"waiting",
         [](ButtonTest& t)
         {
             t.mouse(EVENT_MOUSE_MOVE, 20, 20);
             t.ticks(20);
         },
         {"entered@0", "hovered@7"}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        build();
        button->setHoverDelay(7);
        c.input(*this);
        EXPECT_EQ(log, c.expected);
        log.clear();
        now = 0;
        button.reset();
        pane.reset();
    }
}

TEST_F(ButtonTest, EnterKey)
{
    struct tCase
    {
        const char* name;
        QX::GP::u32 keyCode;
        QX::GP::u32 activation;
        bool handled;
        std::vector<std::string> expected;
    };
    // Activation 1 clicks, 2 double-clicks, and 0 takes Enter without a signal. The keypad flag
    // does not change the result, and a key other than Enter is not handled.
    const tCase cases[] = {
        {"Enter clicks", QX::UIA::KEY_ENTER, 1, true, {"clicked@0"}},
        {"keypad Enter clicks", QX::UIA::KEY_ENTER | QX::UIA::KEY_KEYPAD, 1, true, {"clicked@0"}},
        {"Enter double-clicks", QX::UIA::KEY_ENTER, 2, true, {"double@0"}},
        {"Enter without activation", QX::UIA::KEY_ENTER, 0, true, {}},
        {"another key", QX::UIA::KEY_SPACE, 1, false, {}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        build();
        button->setKeyActivation(c.activation);
        EXPECT_EQ(key(c.keyCode), c.handled);
        EXPECT_EQ(log, c.expected);
        log.clear();
        button.reset();
        pane.reset();
    }
}

TEST_F(ButtonTest, EnterKeyCarriesModifiersAndFirstPress)
{
    build();
    button->setKeyActivation(1);
    Button::tSignalData seen;
    button->sigClicked.connect([&](const Button::tSignalData* d) { seen = *d; });
    key(QX::UIA::KEY_ENTER | QX::UIA::KEY_CTRL, false);
    // The signal's modifiers are the key code's modifier flag shifted down by 24 bits, and first
    // comes from the key event, false here.
    EXPECT_EQ(seen.modifiers, QX::UIA::KEY_CTRL >> 24);
    EXPECT_FALSE(seen.first);
    EXPECT_FALSE(seen.isDouble);
}

TEST_F(ButtonTest, HandlerSettersKeepOneSlot)
{
    build();
    int first = 0;
    int second = 0;
    button->setClickedHandler([&](const Button::tSignalData*) { ++first; });
    // The second setter replaces the handler the first one connected, so one click reaches only
    // the second.
    button->setClickedHandler([&](const Button::tSignalData*) { ++second; });
    press(20, 20);
    release(20, 20);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}
} // namespace
