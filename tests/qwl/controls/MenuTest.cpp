// The button menu and its popup menu: opening and closing, choosing by click and by dragging
// from the button, submenus on hover and click, the keyboard, the attributes the style sheet
// selects, and menus destroyed while open.
#include "../widgets/WidgetFixture.h"

#include "qx/qwl/ButtonMenu.h"
#include "qx/qwl/PopupMenu.h"
#include "qx/uia/KeyCodes.h"

#include <string>
#include <vector>

namespace
{
using namespace qwltest;
using QX::QWL::Button;
using QX::QWL::ButtonMenu;
using QX::QWL::MenuBar;
using QX::QWL::PopupMenu;

// The pane, the button, the counts and the chosen list live in the fixture. Looping cases reset
// each of them so the next build starts from nothing.
class MenuTest : public WidgetFixture
{
public:
    // A 400 x 300 pane with an 80 x 20 button menu at (20, 20) and a panel at (300, 200).
    void build()
    {
        root = makePane(400, 300);
        button = std::make_shared<ButtonMenu>();
        root->addChild(button, u"menu");
        button->init(u"-", "");
        button->setExplicitPosition(true);
        button->setPosition(Point(20, 20));
        button->setSize(Point(80, 20));
        other = addChild(root, 300, 200, 50, 50);
        // The handler runs on each opening, so openings counts the openings and the entries are
        // rebuilt every time.
        button->setMenuOpeningHandler(
            [this]
            {
                ++openings;
                fill(*button->getMenu());
            });
        tick();
    }
    // Commands "One", "Two", "Three"; each logs its name and how many popups were showing.
    void fill(MenuBar& menu)
    {
        // The menu is cleared first, so a second opening does not add the three commands again.
        menu.clear();
        for (const char* name : {"One", "Two", "Three"})
            menu.addItem(QX::GP::utf8ToString(name), [this, name] { choose(name); });
    }
    void choose(const std::string& name)
    {
        // The number after the slash is how many popups were showing when the action ran; 0 means
        // every menu had closed first.
        chosen.push_back(name + "/" + std::to_string(pane->getPopups().size()));
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }
    static std::vector<Widget::Ptr> rows(const PopupMenu& menu)
    {
        std::vector<Widget::Ptr> out;
        // Only visible rows are returned, and the tests index them in that order.
        for (const Widget::Ptr& row : menu.getItemList()->getRowBar()->getChildren())
        {
            if (row->isVisible())
                out.push_back(row);
        }
        return out;
    }
    static Rect windowRect(const Widget& w)
    {
        const Point& at = w.getWindowPosition();
        return Rect(at.x, at.y, at.x + w.getWidth(), at.y + w.getHeight());
    }
    static Point centre(const Widget& w)
    {
        const Point& at = w.getWindowPosition();
        return Point(at.x + w.getWidth() / 2, at.y + w.getHeight() / 2);
    }
    void clickAt(const Point& p)
    {
        press(p.x, p.y);
        release(p.x, p.y);
        tick();
    }
    void moveTo(const Point& p)
    {
        mouse(QX::UIA::EVENT_MOUSE_MOVE, p.x, p.y);
        tick();
    }
    bool key(u32 keyCode)
    {
        QX::UIA::tKeyDownEventData data{keyCode, 0, true};
        const bool handled = pane->handleWindowEvent(QX::UIA::EVENT_KEY_DOWN, &data);
        ticks(2);
        return handled;
    }
    // Opens the menu with a click on the button.
    std::shared_ptr<PopupMenu> open()
    {
        clickAt(centre(*button));
        tick();
        return button->getPopup();
    }

    std::shared_ptr<TestWidget> root, other;
    std::shared_ptr<ButtonMenu> button;
    int openings = 0;
    std::vector<std::string> chosen;
};

TEST_F(MenuTest, PressOpensTheMenuBelowTheButton)
{
    build();
    // (40, 30) is inside the button's 20..100 by 20..40, so the press alone opens the menu.
    press(40, 30);
    ticks(2);
    EXPECT_EQ(openings, 1);
    const std::shared_ptr<PopupMenu> menu = button->getPopup();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->getParent(), button);
    EXPECT_EQ(menu->getId().get(), u"popup");
    EXPECT_TRUE(menu->isShowing());
    ASSERT_EQ(pane->getPopups().size(), 1u);
    EXPECT_EQ(pane->getPopups()[0], menu);
    EXPECT_TRUE(button->isSelected());
    // The menu opens under the button: its left edge is at the button's 20, its top at the
    // button's bottom 40, and it is at least the button's 80 wide.
    const Rect at = windowRect(*menu);
    EXPECT_EQ(at.left, 20);
    EXPECT_EQ(at.top, 40);
    EXPECT_GE(at.right - at.left, 80);
    EXPECT_EQ(rows(*menu).size(), 3u);
    for (const Widget::Ptr& row : rows(*menu))
    {
        // Each row is at least the button's width less the menu's own left and right margins.
        EXPECT_GE(row->getWidth(), 80 - menu->getMargin().left - menu->getMargin().right);
        EXPECT_GT(row->getHeight(), 0);
    }
    release(40, 30);
    tick();
    EXPECT_TRUE(button->getPopup()) << "a release on the button keeps the menu open";
}

TEST_F(MenuTest, WaysToClose)
{
    struct tCase
    {
        const char* name;
        std::function<void(MenuTest&)> close;
        bool otherPressed;
    };
    // Only the press outside, at (320, 220), inside the panel at 300..350 by 200..250, also
    // reaches the panel; the other ways leave it unpressed. Esc is handled, while the deactivation
    // is not handled yet still closes the menu.
    const tCase cases[] = {
        {"second press on the button", [](MenuTest& t) { t.clickAt(Point(40, 30)); }, false},
        {"press outside", [](MenuTest& t) { t.clickAt(Point(320, 220)); }, true},
        {"Esc", [](MenuTest& t) { EXPECT_TRUE(t.key(QX::UIA::KEY_ESC)); }, false},
        // A press in another program's window, which this one hears of only as its
        // deactivation.
        {"window deactivated",
         [](MenuTest& t)
         { EXPECT_FALSE(t.pane->handleWindowEvent(QX::UIA::EVENT_DEACTIVATED, nullptr)); },
         false},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        build();
        std::shared_ptr<PopupMenu> menu = open();
        ASSERT_TRUE(menu);
        std::weak_ptr<PopupMenu> watch = menu;
        // The test drops its own reference, so watch expires only when the button and the pane
        // also let go of the menu.
        menu.reset();
        c.close(*this);
        ticks(2);
        EXPECT_FALSE(button->getPopup());
        EXPECT_TRUE(watch.expired());
        EXPECT_TRUE(pane->getPopups().empty());
        EXPECT_FALSE(button->isSelected());
        EXPECT_EQ(openings, 1) << "closing never reopens";
        bool pressed = false;
        for (const tMouseRecord& r : other->mouse_)
            pressed |= r.id == Widget::eMouse_Press + 1;
        EXPECT_EQ(pressed, c.otherPressed);
        EXPECT_TRUE(chosen.empty());
        pane.reset();
        button.reset();
        root.reset();
        other.reset();
        openings = 0;
    }
}

TEST_F(MenuTest, KeyRepeatPressNeitherOpensNorCloses)
{
    build();
    // This press has all fields zero or false, which the test's name calls a key repeat. It
    // neither opens a closed menu nor closes an open one.
    const Button::tSignalData repeat{0, false, false};
    button->sigPressed(&repeat, Point(5, 5));
    tick();
    EXPECT_EQ(openings, 0);
    EXPECT_FALSE(button->getPopup());
    open();
    ASSERT_TRUE(button->getPopup());
    button->sigPressed(&repeat, Point(5, 5));
    tick();
    EXPECT_TRUE(button->getPopup());
    EXPECT_EQ(openings, 1);
}

TEST_F(MenuTest, ClickOnAnEntryRunsItsActionWithTheMenuClosed)
{
    build();
    const std::shared_ptr<PopupMenu> menu = open();
    ASSERT_TRUE(menu);
    const Point target = centre(*rows(*menu)[2]);
    clickAt(target);
    EXPECT_EQ(chosen, std::vector<std::string>{"Three/0"});
    EXPECT_FALSE(button->getPopup());
    EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(button->getText(), u"-") << "the button keeps its own text";
}

TEST_F(MenuTest, PressDragReleaseChoosesTheEntryUnderTheMouse)
{
    build();
    press(40, 30);
    ticks(2);
    const std::shared_ptr<PopupMenu> menu = button->getPopup();
    ASSERT_TRUE(menu);
    const std::vector<Widget::Ptr> items = rows(*menu);
    ASSERT_EQ(items.size(), 3u);
    std::vector<Widget*> lit;
    for (const Widget::Ptr& item : items)
    {
        const Point p = centre(*item);
        // Dragged with the mouse button still held, the hover follows each row in turn.
        mouse(QX::UIA::EVENT_MOUSE_DRAG, p.x, p.y);
        tick();
        lit.push_back(pane->getHoverWidget());
        EXPECT_TRUE(item->isOver());
    }
    EXPECT_EQ(lit, (std::vector<Widget*>{items[0].get(), items[1].get(), items[2].get()}));
    const Point second = centre(*items[1]);
    mouse(QX::UIA::EVENT_MOUSE_DRAG, second.x, second.y);
    // Released over the second row, that row's command runs with no popup left showing.
    release(second.x, second.y);
    ticks(2);
    EXPECT_EQ(chosen, std::vector<std::string>{"Two/0"});
    EXPECT_FALSE(button->getPopup());
    EXPECT_TRUE(pane->getPopups().empty());
    EXPECT_EQ(openings, 1);
}

TEST_F(MenuTest, DisabledEntryCannotBeChosen)
{
    build();
    button->setMenuOpeningHandler(
        [this]
        {
            fill(*button->getMenu());
            // The entry is disabled inside the handler that builds the entries, so its row is
            // disabled and a click on it runs nothing.
            button->getMenu()->getItems()[1].enabled = false;
        });
    const std::shared_ptr<PopupMenu> menu = open();
    ASSERT_TRUE(menu);
    const Widget::Ptr second = rows(*menu)[1];
    EXPECT_FALSE(second->isEnabled());
    clickAt(centre(*second));
    EXPECT_TRUE(chosen.empty());
}

// A menu "One", a separator, "More" (a submenu of "Deep" (a submenu of "Bottom") and "Near"),
// "Last".
class SubMenuTest : public MenuTest
{
public:
    void buildNested()
    {
        build();
        button->setMenuOpeningHandler(
            [this]
            {
                MenuBar& menu = *button->getMenu();
                menu.clear();
                menu.addItem(u"One", [this] { choose("One"); });
                menu.addItem(u"", nullptr, MenuBar::eKind_Separator);
                // addItem returns the entry, and a submenu entry's submenu is filled below. Deep
                // is filled after Last is added and still shows under More.
                MenuBar& more = *menu.addItem(u"More", nullptr, MenuBar::eKind_SubMenu).submenu;
                menu.addItem(u"Last", [this] { choose("Last"); });
                MenuBar& deep = *more.addItem(u"Deep", nullptr, MenuBar::eKind_SubMenu).submenu;
                more.addItem(u"Near", [this] { choose("Near"); });
                deep.addItem(u"Bottom", [this] { choose("Bottom"); });
            });
        menu = open();
        ASSERT_TRUE(menu);
        items = rows(*menu);
        // There are four rows: One, the separator, More and Last; the separator counts as a row
        // too.
        ASSERT_EQ(items.size(), 4u);
    }
    std::shared_ptr<PopupMenu> menu;
    std::vector<Widget::Ptr> items;
};

TEST_F(SubMenuTest, HoverOpensTheSubmenuToTheRightAndAnotherEntryClosesIt)
{
    buildNested();
    // The move and its tick, then six more: the seventh tick opens it.
    moveTo(centre(*items[2]));
    ticks(5);
    EXPECT_FALSE(menu->getOpenSubMenu()) << "not before the delay";
    tick();
    const std::shared_ptr<PopupMenu> sub = menu->getOpenSubMenu();
    ASSERT_TRUE(sub);
    ticks(2);
    EXPECT_EQ(sub->getParent(), menu);
    // The submenu opens on the right side: its left edge meets the opener's right edge, and its
    // top meets the opener's top.
    EXPECT_EQ(sub->getSide(), QX::QWL::Popup::eSide_Right);
    const Rect opener = windowRect(*items[2]);
    const Rect at = windowRect(*sub);
    EXPECT_EQ(at.left, opener.right);
    EXPECT_EQ(at.top, opener.top);
    EXPECT_TRUE(items[2]->isSelected());
    EXPECT_EQ(pane->getPopups().size(), 2u);

    moveTo(centre(*items[0]));
    // Entering another row unselects the opener at once. The submenu closes only after the same
    // seven ticks, and the pane drops its popup one tick later.
    EXPECT_FALSE(items[2]->isSelected()) << "the opener is unselected when another is entered";
    ticks(5);
    EXPECT_TRUE(menu->getOpenSubMenu());
    tick();
    EXPECT_FALSE(menu->getOpenSubMenu());
    tick();
    EXPECT_EQ(pane->getPopups().size(), 1u);
}

TEST_F(SubMenuTest, ClickOpensTheSubmenuAtOnce)
{
    buildNested();
    // A click opens the submenu without the hover delay, and a second click on the same entry
    // leaves it open.
    clickAt(centre(*items[2]));
    ASSERT_TRUE(menu->getOpenSubMenu());
    EXPECT_TRUE(button->getPopup()) << "opening a submenu leaves the menu open";
    clickAt(centre(*items[2]));
    EXPECT_TRUE(menu->getOpenSubMenu()) << "a second click keeps it";
}

TEST_F(SubMenuTest, ChoosingTwoLevelsDeepClosesEveryMenuFirst)
{
    buildNested();
    clickAt(centre(*items[2]));
    std::shared_ptr<PopupMenu> more = menu->getOpenSubMenu();
    ASSERT_TRUE(more);
    tick();
    clickAt(centre(*rows(*more)[0]));
    std::shared_ptr<PopupMenu> deep = more->getOpenSubMenu();
    ASSERT_TRUE(deep);
    tick();
    // getAttribute gives null when the attribute is absent; null becomes an empty string, so the
    // check fails instead of reading through null.
    EXPECT_EQ(deep->getAttribute("isSubMenu") ? *deep->getAttribute("isSubMenu") : u"", u"true");
    // There are three popups: the menu, More and Deep.
    EXPECT_EQ(pane->getPopups().size(), 3u);
    std::weak_ptr<PopupMenu> watchMore = more, watchDeep = deep;
    const Point bottom = centre(*rows(*deep)[0]);
    menu.reset();
    items.clear();
    // Only the button holds the menus now.
    more.reset();
    deep.reset();
    clickAt(bottom);
    // Bottom runs after all three menus have closed, and the button's letting go of them frees
    // More and Deep.
    EXPECT_EQ(chosen, std::vector<std::string>{"Bottom/0"});
    EXPECT_FALSE(button->getPopup());
    EXPECT_TRUE(watchMore.expired());
    EXPECT_TRUE(watchDeep.expired());
}

TEST_F(SubMenuTest, KeyboardMovesOverSeparatorsAndEscClosesOneLevel)
{
    buildNested();
    EXPECT_TRUE(menu->getItemList()->contains(pane->getFocusWidget()))
        << "the list takes the focus when the menu shows";
    // Down from the list itself focuses the first row, and Down again skips the separator to More.
    EXPECT_TRUE(key(QX::UIA::KEY_DOWN));
    EXPECT_EQ(pane->getFocusWidget(), items[0].get());
    EXPECT_TRUE(key(QX::UIA::KEY_DOWN));
    EXPECT_EQ(pane->getFocusWidget(), items[2].get()) << "the separator is skipped";
    EXPECT_TRUE(key(QX::UIA::KEY_UP));
    EXPECT_EQ(pane->getFocusWidget(), items[0].get());
    EXPECT_TRUE(key(QX::UIA::KEY_DOWN));
    // Enter on the submenu entry opens it; its list takes the focus.
    EXPECT_TRUE(key(QX::UIA::KEY_ENTER));
    const std::shared_ptr<PopupMenu> more = menu->getOpenSubMenu();
    ASSERT_TRUE(more);
    EXPECT_TRUE(more->getItemList()->contains(pane->getFocusWidget()));
    EXPECT_TRUE(key(QX::UIA::KEY_ESC));
    EXPECT_FALSE(menu->getOpenSubMenu());
    // Esc closes More alone: it is detached from the menu, the menu's list takes the focus back,
    // and More is no longer selected.
    EXPECT_FALSE(more->getParent());
    EXPECT_TRUE(button->getPopup()) << "Esc closes one level";
    EXPECT_EQ(pane->getFocusWidget(), menu->getItemList().get());
    EXPECT_FALSE(items[2]->isSelected());
    // Down, Down, Down reaches "Last"; Enter chooses it.
    EXPECT_TRUE(key(QX::UIA::KEY_END));
    // End has focused the last row, Last.
    EXPECT_EQ(pane->getFocusWidget(), items[3].get());
    EXPECT_TRUE(key(QX::UIA::KEY_ENTER));
    EXPECT_EQ(chosen, std::vector<std::string>{"Last/0"});
    EXPECT_FALSE(button->getPopup());
}

// Keys pressed faster than the window tick (a quick Down Down Enter) reach the menu with no
// layout between them: Enter acts on the entry the keys moved to, as it does with a layout after
// each key.
TEST_F(SubMenuTest, EnterAfterQuickKeysActsOnTheEntryMovedTo)
{
    using namespace QX::UIA;
    struct tCase
    {
        const char* name;
        std::vector<u32> keys; // Enter follows
        const char* outcome;   // the entry chosen, or "More opened"
    };
    // Up with no row focused goes to the last row, End followed by Down stays on Last, and Home
    // goes to the first row. Enter on More opens it rather than choosing it. Each case runs with
    // and without ticks between the keys and must end the same way.
    const tCase cases[] = {
        {"Down", {KEY_DOWN}, "One/0"},
        {"Down Down: over the separator", {KEY_DOWN, KEY_DOWN}, "More opened"},
        {"Down Down Down", {KEY_DOWN, KEY_DOWN, KEY_DOWN}, "Last/0"},
        {"Up from nothing", {KEY_UP}, "Last/0"},
        {"End Up Up", {KEY_END, KEY_UP, KEY_UP}, "One/0"},
        {"End Down Down Up: clamped at the end",
         {KEY_END, KEY_DOWN, KEY_DOWN, KEY_UP},
         "More opened"},
        {"Down Down Down Home", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_HOME}, "One/0"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const bool layoutBetween : {true, false})
        {
            SCOPED_TRACE(layoutBetween ? "a layout after each key" : "no layout between keys");
            buildNested();
            std::vector<u32> keys = c.keys;
            keys.push_back(KEY_ENTER);
            for (const u32 keyCode : keys)
            {
                QX::UIA::tKeyDownEventData data{keyCode, 0, true};
                EXPECT_TRUE(pane->handleWindowEvent(QX::UIA::EVENT_KEY_DOWN, &data));
                if (layoutBetween)
                    ticks(2);
            }
            ticks(2);
            // outcome is the first command chosen, or "More opened" if a submenu is open, or else
            // "nothing".
            std::string outcome = chosen.empty() ? "nothing" : chosen[0];
            if (chosen.empty() && menu->getOpenSubMenu())
                outcome = "More opened";
            EXPECT_EQ(outcome, c.outcome);
            EXPECT_LE(chosen.size(), 1u);
            menu.reset();
            items.clear();
            pane.reset();
            button.reset();
            root.reset();
            other.reset();
            chosen.clear();
        }
    }
}

TEST_F(SubMenuTest, AttributesOfTheEntries)
{
    buildNested();
    clickAt(centre(*items[2]));
    const std::shared_ptr<PopupMenu> more = menu->getOpenSubMenu();
    ASSERT_TRUE(more);
    tick();
    auto attribute = [](const Widget& w, const char* name) -> QX::GP::String
    {
        const QX::GP::String* value = w.getAttribute(name);
        return value ? *value : u"(none)";
    };
    struct tCase
    {
        const char* name;
        const Widget* widget;
        const char16_t* separator;
        const char16_t* submenu;
    };
    const std::vector<Widget::Ptr> moreRows = rows(*more);
    // Rows carry isSeparator and isSubMenu as "true" or "false", in the top menu and in a submenu
    // alike.
    const tCase cases[] = {
        {"command", items[0].get(), u"false", u"false"},
        {"separator", items[1].get(), u"true", u"false"},
        {"submenu entry", items[2].get(), u"false", u"true"},
        {"command after", items[3].get(), u"false", u"false"},
        {"submenu entry in a submenu", moreRows[0].get(), u"false", u"true"},
        {"command in a submenu", moreRows[1].get(), u"false", u"false"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attribute(*c.widget, "isSeparator"), c.separator);
        EXPECT_EQ(attribute(*c.widget, "isSubMenu"), c.submenu);
    }
    EXPECT_EQ(attribute(*more, "isSubMenu"), u"true");
    // A submenu's popup has isSubMenu set to "true", but the top menu has no such attribute at
    // all. The separator is not focusable, so the keys skip it.
    EXPECT_EQ(attribute(*menu, "isSubMenu"), u"(none)");
    EXPECT_FALSE(items[1]->hasFlags(Widget::eFlag_Focusable));
    EXPECT_TRUE(items[2]->hasFlags(Widget::eFlag_Focusable));
}

TEST_F(MenuTest, DestroyingTheButtonWhileItsMenuIsOpen)
{
    build();
    std::weak_ptr<PopupMenu> menu = open();
    ASSERT_FALSE(menu.expired());
    // Removing the button from the tree and dropping the test's reference closes its menu within
    // two ticks and takes it off the pane's popup list.
    root->removeChild(button);
    button.reset();
    ticks(2);
    EXPECT_TRUE(menu.expired());
    EXPECT_TRUE(pane->getPopups().empty());
    clickAt(Point(320, 220));
    EXPECT_FALSE(other->mouse_.empty()) << "no filter of the dead menu is left";
}

TEST_F(MenuTest, DestroyingTheButtonInsideThePane)
{
    // The button goes away with the whole tree while its menu is open.
    build();
    std::weak_ptr<PopupMenu> menu = open();
    ASSERT_FALSE(menu.expired());
    // Resetting every holder in turn, with the pane last, frees the open menu along with them.
    button.reset();
    root.reset();
    other.reset();
    pane.reset();
    EXPECT_TRUE(menu.expired());
}
} // namespace
