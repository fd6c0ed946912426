// Messages becoming events: keys with accelerators (on the key for function keys, on the
// character otherwise), characters, the disabled keyboard, the mouse's enter, leave, move, drag
// (endless while the cursor is hidden), buttons and wheel, a capture held beyond the buttons, the
// system menu's items, and the raise event.
#include "WindowFixture.h"

#include "qx/uia/Events.h"
#include "qx/uia/KeyCodes.h"
#include "qx/uia/Menu.h"
#include "qx/uia/detail/WindowImpl.h"

#include "ui/HeadlessBackend.h"

#include "win/Cursors.h"
#include "win/Keyboard.h"
#include "win/Menus.h"
#include "win/Monitors.h"
#include "win/Mouse.h"
#include "win/WindowPosition.h"

namespace
{
using namespace uiatest;
using namespace QX::UIA;
using QX::GP::u32;

// Command ids sent by the test bar's items, compared against what EVENT_COMMAND records.
constexpr u32 kSaveCommand = 501;
constexpr u32 kRefreshCommand = 502;
constexpr u32 kAltCommand = 503;
constexpr u32 kLetterCommand = 504;

// Lets a test turn the keyboard off through the isKeyboardDisabled override the window consults.
class KeyboardWindow : public RecordingWindow<StandaloneWindow>
{
public:
    bool isKeyboardDisabled() override { return keyboardDisabled; }
    bool keyboardDisabled = false;
};

class WindowInputTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(buildKeyTables());
        bar.create();
        // One accelerator per rule the key cases check: Ctrl+S, F5, Alt+S and a plain A.
        bar.insertItem(-1, u"Save", kSaveCommand, 0, KEY_CTRL | 'S');
        bar.insertItem(-1, u"Refresh", kRefreshCommand, 0, 0x10005); // F5
        bar.insertItem(-1, u"Alt", kAltCommand, 0, KEY_ALT | 'S');
        bar.insertItem(-1, u"Letter", kLetterCommand, 0, 'A');
        // The accelerators come from the application's menu bar, not from a bar on the window.
        application->setMenuBar(bar);
        ASSERT_TRUE(window.create(sizedParams(
            tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE, 0, 0, 200, 100)));
        window.show(true);
        // A command arrives as a pointer to its u32 id; the handler records it and answers it as
        // handled.
        window.handlers[EVENT_COMMAND] = [this](void* data)
        {
            commands.push_back(*static_cast<u32*>(data));
            return true;
        };
        pumpMessages();
    }
    void TearDown() override
    {
        // Releasing each modifier and F5 with window id 0 clears any key a failed test left down,
        // so it cannot change the next test's modifiers.
        for (unsigned vk : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_F5})
            qxui::headless().injectKey(0, vk, false);
        window.destroyWindow();
        // The application's bar is replaced by an empty one before bar is destroyed, so it never
        // refers to a destroyed menu.
        application->setMenuBar(HMenuBar());
        bar.destroy();
        WindowFixture::TearDown();
    }
    // The headless display names a window by its handle cast to WindowId.
    qxui::WindowId id() const { return reinterpret_cast<qxui::WindowId>(window.getHandle()); }
    void key(unsigned vk, bool down) { qxui::headless().injectKey(id(), vk, down); }

    HMenuBar bar;
    KeyboardWindow window;
    std::vector<u32> commands;
};

// A key sequence, whether the window's key-down and char handlers claim their events, and the
// commands that must result.
struct tKeyCase
{
    const char* name;
    std::vector<std::pair<unsigned, bool>> keys; // virtual key, down
    bool keyDownHandled;
    bool charHandled;
    std::vector<u32> expectedCommands;
};

TEST_F(WindowInputTest, KeysRunTheirAcceleratorsAsTheRulesSay)
{
    // Traced: Ctrl+S with neither handler claiming gives save once, on its character, while a
    // claimed key down suppresses it; F5 pressed twice gives refresh once, the second press being
    // auto-repeat; A gives its command only when the character is not consumed; Alt+S gives
    // nothing.
    const tKeyCase cases[] = {
        {"an unhandled Ctrl+S runs on its character",
         {{VK_CONTROL, true}, {'S', true}, {'S', false}, {VK_CONTROL, false}},
         false,
         false,
         {kSaveCommand}},
        {"a handled key down suppresses the accelerator",
         {{VK_CONTROL, true}, {'S', true}, {'S', false}, {VK_CONTROL, false}},
         true,
         false,
         {}},
        {"F5 runs on the key, its auto-repeat does not",
         {{VK_F5, true}, {VK_F5, true}, {VK_F5, false}},
         false,
         false,
         {kRefreshCommand}},
        {"a consumed character runs nothing", {{'A', true}, {'A', false}}, false, true, {}},
        {"an unconsumed character runs its key's accelerator",
         {{'A', true}, {'A', false}},
         false,
         false,
         {kLetterCommand}},
        {"Alt+S never runs its accelerator",
         {{VK_MENU, true}, {'S', true}, {'S', false}, {VK_MENU, false}},
         false,
         false,
         {}},
    };
    for (const tKeyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        commands.clear();
        window.events.clear();
        window.handlers[EVENT_KEY_DOWN] = [&](void*) { return c.keyDownHandled; };
        window.handlers[EVENT_CHAR] = [&](void*) { return c.charHandled; };
        // Each key is pumped before the next so its key-down and character messages are handled in
        // typing order.
        for (const auto& [vk, down] : c.keys)
        {
            key(vk, down);
            pumpMessages();
        }
        EXPECT_EQ(commands, c.expectedCommands);
    }
}

TEST_F(WindowInputTest, KeyEventsCarryTheCodeAndTheFirstPress)
{
    std::vector<tKeyDownEventData> downs;
    window.handlers[EVENT_KEY_DOWN] = [&](void* data)
    {
        downs.push_back(*static_cast<tKeyDownEventData*>(data));
        // Returning false leaves the key down unclaimed, so characters still follow.
        return false;
    };
    std::vector<std::u16string> characters;
    window.handlers[EVENT_CHAR] = [&](void* data)
    {
        characters.push_back(*static_cast<QX::GP::String*>(data));
        return true;
    };
    std::vector<u32> modifiers;
    window.handlers[EVENT_MODIFIERS_CHANGED] = [&](void* data)
    {
        modifiers.push_back(static_cast<tModifiersEventData*>(data)->modifiers);
        return true;
    };
    // Shift down, Q down, Q again as auto-repeat, Q up, Shift up.
    for (const auto& [vk, down] : std::vector<std::pair<unsigned, bool>>{
             {VK_SHIFT, true}, {'Q', true}, {'Q', true}, {'Q', false}, {VK_SHIFT, false}})
    {
        key(vk, down);
        pumpMessages();
    }
    // Three key downs: Shift itself, Q and its repeat; the key ups bring none.
    ASSERT_EQ(downs.size(), 3u);
    EXPECT_EQ(downs[0].keyCode, KEY_SHIFT) << "the Shift key itself: the modifier, no key";
    EXPECT_EQ(downs[1].keyCode, KEY_SHIFT | 'Q');
    EXPECT_TRUE(downs[1].firstPress);
    EXPECT_FALSE(downs[2].firstPress) << "the auto-repeat";
    // Both the first Q and its repeat produce a character, uppercase with Shift held.
    EXPECT_EQ(characters, (std::vector<std::u16string>{u"Q", u"Q"}));
    // The modifier event fires on Shift down with MODIFIER_SHIFT and on Shift up with 0.
    EXPECT_EQ(modifiers, (std::vector<u32>{MODIFIER_SHIFT, 0u}));
}

TEST_F(WindowInputTest, ADisabledKeyboardMakesNoKeyEvents)
{
    window.keyboardDisabled = true;
    window.events.clear();
    // Ctrl, S and F5 go down and then up in reverse, covering a modifier, a character key and a
    // function key; none of it may reach the window.
    for (unsigned vk : {unsigned(VK_CONTROL), unsigned('S'), unsigned(VK_F5)})
    {
        key(vk, true);
        pumpMessages();
    }
    for (unsigned vk : {unsigned(VK_F5), unsigned('S'), unsigned(VK_CONTROL)})
    {
        key(vk, false);
        pumpMessages();
    }
    EXPECT_EQ(window.count(EVENT_KEY_DOWN), 0);
    EXPECT_EQ(window.count(EVENT_KEY_UP), 0);
    EXPECT_EQ(window.count(EVENT_CHAR), 0);
    EXPECT_EQ(window.count(EVENT_MODIFIERS_CHANGED), 0);
    EXPECT_TRUE(commands.empty());
}

TEST_F(WindowInputTest, TheMouseEntersMovesDragsAndLeaves)
{
    std::vector<std::pair<int, tPointerEventData>> pointer;
    for (int event : {EVENT_MOUSE_ENTER, EVENT_MOUSE_MOVE, EVENT_MOUSE_DRAG, EVENT_MOUSE_LEAVE})
    {
        // Each handler captures its own event id, so the log says which event carried which data.
        window.handlers[event] = [&, event](void* data)
        {
            pointer.emplace_back(event, *static_cast<tPointerEventData*>(data));
            return true;
        };
    }
    std::vector<MouseEventData> buttons;
    window.handlers[EVENT_MOUSE_BUTTON] = [&](void* data)
    {
        buttons.push_back(*static_cast<MouseEventData*>(data));
        return true;
    };
    auto& display = qxui::headless();
    // Each is handled before the next comes, as a person's hand would go.
    auto handled = [](auto&&... inject) { (inject(), ...), pumpMessages(); };
    // The first move into the window brings an enter and then a move, the enter carrying 10, 20;
    // the second move brings a move.
    handled([&] { display.injectMouseMove(id(), 10, 20); });
    handled([&] { display.injectMouseMove(id(), 11, 21); });
    handled([&] { display.injectMouseButton(id(), 11, 21, 1, true); });
    // With the button held the window holds the capture, so a point outside it still arrives, as a
    // drag.
    handled([&] { display.injectMouseMove(id(), 300, -5); }); // outside, but captured
    handled([&] { display.injectMouseButton(id(), 300, -5, 1, false); });
    handled([&] { display.injectMouseMove(id(), 12, 22); });
    handled([&] { display.injectMouseLeave(id()); });
    std::vector<int> kinds;
    for (const auto& [event, data] : pointer)
        kinds.push_back(event);
    // Button down and up add no pointer events, and the move after the release is a plain move
    // again.
    EXPECT_EQ(kinds, (std::vector<int>{EVENT_MOUSE_ENTER, EVENT_MOUSE_MOVE, EVENT_MOUSE_MOVE,
                                       EVENT_MOUSE_DRAG, EVENT_MOUSE_MOVE, EVENT_MOUSE_LEAVE}));
    ASSERT_EQ(pointer.size(), 6u);
    EXPECT_EQ(pointer[0].second.x, 10);
    EXPECT_EQ(pointer[0].second.y, 20);
    EXPECT_EQ(pointer[3].second.x, 300);
    EXPECT_EQ(pointer[3].second.y, -5);
    ASSERT_EQ(buttons.size(), 2u);
    // Action 1 is the press and 2 the release.
    EXPECT_EQ(buttons[0].action, 1u);
    EXPECT_EQ(buttons[1].action, 2u);
    EXPECT_EQ(buttons[1].button, 1u);
    EXPECT_EQ(GetCapture(), nullptr) << "the release gave the capture back";

    // Entering again starts with an enter event.
    pointer.clear();
    // After the leave, the next move into the window starts again with an enter.
    display.injectMouseMove(id(), 1, 1);
    pumpMessages();
    ASSERT_FALSE(pointer.empty());
    EXPECT_EQ(pointer.front().first, EVENT_MOUSE_ENTER);
}

TEST_F(WindowInputTest, ReleasingTheButtonIsNoCaptureLossButAnotherLossIs)
{
    auto& display = qxui::headless();
    display.injectMouseButton(id(), 10, 10, 1, true);
    pumpMessages();
    // A normal release ends the capture with no capture-lost event.
    display.injectMouseButton(id(), 10, 10, 1, false);
    pumpMessages();
    EXPECT_EQ(window.count(QX::UIA::EVENT_CAPTURE_LOST), 0);
    display.injectMouseButton(id(), 10, 10, 1, true);
    pumpMessages();
    // A loss while the button is still down is reported once.
    display.injectCaptureLoss(id());
    pumpMessages();
    EXPECT_EQ(window.count(QX::UIA::EVENT_CAPTURE_LOST), 1);
    display.injectMouseMove(id(), 12, 12);
    pumpMessages();
    EXPECT_EQ(window.events.back(), QX::UIA::EVENT_MOUSE_MOVE) << "no longer captured";
    // Releasing the button leaves none down for the next test.
    display.injectMouseButton(id(), 12, 12, 1, false);
    pumpMessages();
}

// A capture the window holds (for a popup it shows) outlasts the buttons: a click keeps it and
// moves stay moves, not drags; let go, it ends with the button held then, and it is no loss. A
// capture another window takes is lost as ever and not taken back.
TEST_F(WindowInputTest, AHeldCaptureOutlastsTheButtonsUntilItIsLetGo)
{
    auto& display = qxui::headless();
    const HWND handle = window.getHandle();
    auto handled = [](auto&&... inject) { (inject(), ...), pumpMessages(); };

    // Holding takes the capture at once, with no button down.
    window.holdMouseCapture(true);
    EXPECT_EQ(GetCapture(), handle) << "held";
    handled([&] { display.injectMouseButton(id(), 10, 10, 1, true); },
            [&] { display.injectMouseButton(id(), 10, 10, 1, false); });
    EXPECT_EQ(GetCapture(), handle) << "after a click";
    handled([&] { display.injectMouseMove(id(), 300, -5); });
    EXPECT_EQ(window.events.back(), EVENT_MOUSE_MOVE) << "a move outside, no drag";
    window.holdMouseCapture(false);
    EXPECT_EQ(GetCapture(), nullptr) << "let go with no button down";

    window.holdMouseCapture(true);
    handled([&] { display.injectMouseButton(id(), 300, -5, 1, true); });
    // Letting go while a button is down keeps the capture until that button goes up, and that end
    // counts as no loss.
    window.holdMouseCapture(false);
    EXPECT_EQ(GetCapture(), handle) << "let go while a button is down";
    handled([&] { display.injectMouseButton(id(), 300, -5, 1, false); });
    EXPECT_EQ(GetCapture(), nullptr) << "the button went up";
    EXPECT_EQ(window.count(EVENT_CAPTURE_LOST), 0);

    window.holdMouseCapture(true);
    // Once another window takes the capture, a click does not take it back, so the hold ends with
    // it.
    handled([&] { display.injectCaptureLoss(id()); });
    EXPECT_EQ(window.count(EVENT_CAPTURE_LOST), 1);
    handled([&] { display.injectMouseButton(id(), 10, 10, 1, true); },
            [&] { display.injectMouseButton(id(), 10, 10, 1, false); });
    EXPECT_EQ(GetCapture(), nullptr) << "a lost capture is no longer held";
    // Clears the hold so the test ends with none set.
    window.holdMouseCapture(false);
}

TEST_F(WindowInputTest, AnEndlessDragPutsAHiddenCursorBackToTheCentreAndKeepsCounting)
{
    std::vector<std::pair<int, tPointerEventData>> pointer;
    for (int event : {EVENT_MOUSE_MOVE, EVENT_MOUSE_DRAG})
    {
        window.handlers[event] = [&, event](void* data)
        {
            pointer.emplace_back(event, *static_cast<tPointerEventData*>(data));
            return true;
        };
    }
    auto& display = qxui::headless();
    POINT origin{0, 0};
    ClientToScreen(window.getHandle(), &origin);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // The point a hidden cursor is put back to is the middle of the primary screen.
    const POINT centre{width / 2, height / 2};
    // The client point that lies at a screen point.
    auto moveToScreen = [&](int x, int y)
    {
        // Converts a screen point to client coordinates using the client origin read before the
        // drag.
        display.injectMouseMove(id(), x - origin.x, y - origin.y);
        pumpMessages();
    };
    const HCURSOR shown = GetCursor();

    display.injectMouseButton(id(), 50, 40, 1, true);
    pumpMessages();
    // The endless drag needs both a held button and a hidden cursor; the button goes down first.
    SetCursor(nullptr);
    moveToScreen(origin.x + 30, origin.y + 40);
    // Screen x 1 is the left edge, so the drag is reported there and the cursor is put at the
    // centre, the jump kept as an offset.
    moveToScreen(1, origin.y + 40); // the left edge: back to the centre
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, centre.x);
    EXPECT_EQ(cursor.y, centre.y);
    // From the centre, ten to the left is reported as 1 - origin.x - 10, carrying on from the edge
    // instead of jumping.
    moveToScreen(centre.x - 10, centre.y);   // ten further to the left
    // The bottom edge recentres the cursor again, with y reported as 40 + (height - 1 - centre.y).
    moveToScreen(centre.x - 10, height - 1); // the bottom edge
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.y, centre.y);
    moveToScreen(centre.x - 10, centre.y + 5);

    // Each expected point is the last reported one plus the distance moved from where the cursor
    // was put, so x goes 30, then 1 - origin.x, then 10 less, then 10 less again after the second
    // recentring.
    const std::vector<std::pair<int, int>> expected{
        {30, 40},
        {1 - origin.x, 40},
        {1 - origin.x - 10, 40},
        {1 - origin.x - 10, 40 + (height - 1 - centre.y)},
        // The cursor went back to the centre again: another ten to the left from there.
        {1 - origin.x - 20, 40 + (height - 1 - centre.y) + 5},
    };
    ASSERT_EQ(pointer.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(pointer[i].first, EVENT_MOUSE_DRAG) << i;
        EXPECT_EQ(pointer[i].second.x, expected[i].first)
            << "the drag goes on smoothly, move " << i;
        EXPECT_EQ(pointer[i].second.y, expected[i].second) << "move " << i;
    }

    // Released, the offsets are gone; a shown cursor at the edge stays where it is.
    display.injectMouseButton(id(), centre.x - 10 - origin.x, centre.y - origin.y, 1, false);
    pumpMessages();
    pointer.clear();
    moveToScreen(origin.x + 20, origin.y + 30);
    display.injectMouseButton(id(), 20, 30, 1, true);
    pumpMessages();
    // A visible cursor, the one shown before or the standard arrow, turns the endless behaviour
    // off.
    SetCursor(shown ? shown : LoadCursorW(nullptr, IDC_ARROW));
    moveToScreen(1, origin.y + 30);
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 1) << "a cursor the user sees is not moved";
    display.injectMouseButton(id(), 1 - origin.x, 30, 1, false);
    pumpMessages();
    // Restores the cursor shown before the test.
    SetCursor(shown);
    ASSERT_EQ(pointer.size(), 2u);
    EXPECT_EQ(pointer[0].first, EVENT_MOUSE_MOVE);
    // pointer[0] is the move to 20, 30 made before the press.
    EXPECT_EQ(pointer[0].second.x, 20) << "no offset left from the last drag";
    EXPECT_EQ(pointer[1].first, EVENT_MOUSE_DRAG);
    EXPECT_EQ(pointer[1].second.x, 1 - origin.x);
}

TEST_F(WindowInputTest, TheWheelIsVerticalUnlessShiftIsHeld)
{
    std::vector<tWheelEventData> wheels;
    window.handlers[EVENT_MOUSE_WHEEL] = [&](void* data)
    {
        wheels.push_back(*static_cast<tWheelEventData*>(data));
        return true;
    };
    auto& display = qxui::headless();
    // A delta of -120 at client 30, 40 with no modifier, then 240 with Shift held.
    display.injectMouseWheel(id(), 30, 40, -120, true);
    pumpMessages();
    key(VK_SHIFT, true);
    display.injectMouseWheel(id(), 30, 40, 240, true);
    pumpMessages();
    key(VK_SHIFT, false);
    pumpMessages();
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(wheels[0].x, 30) << "back in client coordinates";
    EXPECT_EQ(wheels[0].y, 40);
    EXPECT_EQ(wheels[0].delta, -120);
    EXPECT_TRUE(wheels[0].vertical);
    EXPECT_EQ(wheels[1].delta, 240);
    // With Shift held the second turn is horizontal.
    EXPECT_FALSE(wheels[1].vertical);
}

TEST_F(WindowInputTest, ZoomWindowIsEnabledOnlyInTheNormalStateAndResizesToThePreferredSize)
{
    StandaloneWindow* main = &window;
    // The window made in SetUp is destroyed and pumped away so the object can be created again
    // with the zoom and toolbar item styles.
    window.destroyWindow();
    pumpMessages();
    tCreateParams params =
        sizedParams(tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE, 0, 0, 200, 100);
    params.style = WindowBase::STYLE_ZOOM_ITEM | WindowBase::STYLE_TOOLBAR_ITEM;
    ASSERT_TRUE(main->create(params));
    main->show(true);
    pumpMessages();
    const HMENU systemMenu = GetSystemMenu(main->getHandle(), FALSE);
    HMenu menu(systemMenu);
    // The styles add a separator and two items at the end of the system menu, 30311 and then
    // 30301.
    const int count = menu.getItemCount();
    ASSERT_GE(count, 3);
    EXPECT_EQ(menu.getItemKind(count - 3), HMenu::ITEM_SEPARATOR);
    EXPECT_EQ(menu.getItemId(count - 2), 30311u);
    EXPECT_EQ(menu.getItemId(count - 1), 30301u);

    // The size the zoom item resizes to is the window's answer to EVENT_QUERY_PREFERRED_SIZE, here
    // 260 × 140.
    window.handlers[EVENT_QUERY_PREFERRED_SIZE] = [](void* data)
    {
        *static_cast<tPreferredSizeEventData*>(data) = {260, 140};
        return true;
    };
    // Reads the state of item 30301 straight from the system menu.
    auto zoomState = [&]
    {
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_STATE;
        GetMenuItemInfoW(systemMenu, 30301, FALSE, &item);
        return item.fState;
    };
    // Chosen in the normal state, item 30301 resizes the client to the preferred 260 × 140 and
    // stays enabled.
    qxui::headless().injectMenuChoice(id(), reinterpret_cast<std::uintptr_t>(systemMenu), 30301,
                                      true);
    pumpMessages();
    EXPECT_EQ(zoomState() & MFS_GRAYED, 0u);
    EXPECT_EQ(main->getSize(true), Point(260, 140));

    commands.clear();
    // Once maximised, item 30301 is grayed, and choosing 30311 arrives as an ordinary command with
    // its id.
    main->getImpl()->maximize();
    qxui::headless().injectMenuChoice(id(), reinterpret_cast<std::uintptr_t>(systemMenu), 30311,
                                      true);
    pumpMessages();
    EXPECT_NE(zoomState() & MFS_GRAYED, 0u) << "not in the maximised state";
    EXPECT_EQ(commands, (std::vector<u32>{30311u}));
}

TEST_F(WindowInputTest, OnlyAMoveToTheTopRaisesTheWindow)
{
    StandaloneWindow other;
    // A second top-level window, created after window, leaves window off the top, so the first
    // bringToFront is a real z-order change.
    ASSERT_TRUE(other.create(sizedParams(tCreateParams::FIELD_SIZE, 0, 0, 50, 50)));
    window.events.clear();
    window.bringToFront();
    EXPECT_EQ(window.count(EVENT_RAISED), 1);
    window.bringToFront();
    EXPECT_EQ(window.count(EVENT_RAISED), 1) << "already at the top: no z-order change";
    // A move keeps the z-order and raises nothing.
    window.setPosition(Point(30, 30));
    EXPECT_EQ(window.count(EVENT_RAISED), 1);
    application->setMainWindow(&window);
}
} // namespace
