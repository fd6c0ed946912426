// The X11 display under a private Xvfb: the demo window's client area on the screen is its
// framebuffer on the headless display pixel for pixel, clicks arrive at the client point under
// the pointer, the grey keys and their keypad twins keep apart, and the frame's close box closes.
#include "DemoPicture.h"
#include "DisplayTest.h"
#include "TrayHost.h"
#include "WaitUntil.h"

#include "ui/IconImage.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <vector>
// After the standard headers: Xlib's macros would break them.
#include "WindowProperties.h"

namespace
{
// Colours the display paints its menus and menu bar in.
constexpr std::uint32_t kMenuBack = 0xF9F9F9;
constexpr std::uint32_t kBarLit = 0xCCE4F7;
constexpr std::uint32_t kBarPlain = 0xF3F3F3;

// A picture of the skin's icons, as a PNG file holds it.
qxui::tIconImage iconFile(const char* name)
{
    std::ifstream file(std::string(QX_ICONS_DIR) + "/" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    qxui::tIconImage image;
    EXPECT_TRUE(qxui::decodePngImage(bytes.data(), bytes.size(), image)) << name;
    return image;
}

// The pictures of a window's _NET_WM_ICON: width, height and pixels, one after the other.
qxui::tIconImages windowIcon(Display* display, Window window)
{
    qxui::tIconImages images;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success ||
        !data)
        return images;
    const long* values = reinterpret_cast<const long*>(data);
    for (unsigned long at = 0; at + 2 <= count;)
    {
        qxui::tIconImage image;
        image.width = int(values[at]);
        image.height = int(values[at + 1]);
        at += 2;
        const unsigned long size =
            static_cast<unsigned long>(image.width) * static_cast<unsigned long>(image.height);
        if (at + size > count)
            break;
        for (unsigned long i = 0; i < size; ++i)
            image.pixels.push_back(std::uint32_t(values[at + i]));
        at += size;
        images.push_back(std::move(image));
    }
    XFree(data);
    return images;
}

using qxtest::MinimalTrayHost;
using qxtest::parseReady;
using qxtest::tReady;
using qxtest::windowNamed;

// Where the keyboard tests of the menu bar look at the demo window's bar and its "File" menu.
struct tBarProbes
{
    // A point of the menu's second item, away from its text: the menu's back while it shows
    // (its first item is lit when the keyboard opens it), the picture once it has gone.
    int menuX, menuY;
    std::uint32_t underMenu;
    // A point of the bar's "File" beside its text: lit while the keyboard is on it.
    int fileX, fileY;
};

tBarProbes barProbes(const tReady& ready)
{
    return {ready.x + 5, ready.y + 33, qxdemo::picturePixel(5, 33) & 0xFFFFFF, ready.x + 2,
            ready.y - 10};
}

class X11DisplayTest : public qxtest::DisplayTest
{
protected:
    // Waits until the server holds a top-level window of that size: it has then carried out the
    // requests that sized it, and sent the program their reports ahead of any later event.
    bool waitForTopLevelSize(int width, int height) const
    {
        Display* display = XOpenDisplay(m_server->display().c_str());
        if (!display)
            return false;
        const bool found = qxtest::waitUntil(
            [&]
            {
                Window root = 0, parent = 0;
                Window* children = nullptr;
                unsigned count = 0;
                if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children,
                                &count))
                    return false;
                bool sized = false;
                for (unsigned i = 0; i < count && !sized; ++i)
                {
                    XWindowAttributes attributes{};
                    sized = XGetWindowAttributes(display, children[i], &attributes) &&
                            attributes.map_state == IsViewable && attributes.width == width &&
                            attributes.height == height;
                }
                if (children)
                    XFree(children);
                return sized;
            });
        XCloseDisplay(display);
        return found;
    }
    // The demo's ready line once its window shows with the keyboard (waitUntilPlaced): the demo
    // says it is ready when it first paints, and its window takes the keyboard once it hears
    // that the server shows it; a key typed between goes elsewhere. None where it never does.
    std::optional<tReady> readyWithKeyboard(qxtest::ChildProgram& demo)
    {
        const std::optional<tReady> ready = parseReady(demo.waitForLine("ready"));
        const Window window = ready ? windowNamed(display(), "Display demo") : 0;
        if (!window || !waitUntilPlaced(window))
            return std::nullopt;
        return ready;
    }
};

TEST_F(X11DisplayTest, ClientAreaOnScreenIsTheHeadlessFramebuffer)
{
    // The same program on the headless display writes the framebuffer it painted.
    const std::string dump =
        ::testing::TempDir() + "demo_headless_" + std::to_string(::getpid()) + ".pixels";
    qxtest::ChildProgram headless(QX_DEMO_WINDOW, {"--dump", dump},
                                  {"QX_DISPLAY_BACKEND=headless"});
    ASSERT_EQ(headless.wait(), 0);
    std::ifstream file(dump, std::ios::binary);
    std::int32_t size[2] = {};
    file.read(reinterpret_cast<char*>(size), sizeof size);
    ASSERT_EQ(size[0], qxdemo::kClientWidth);
    ASSERT_EQ(size[1], qxdemo::kClientHeight);
    std::vector<std::uint32_t> expected(std::size_t(size[0]) * size[1]);
    file.read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size() * 4));
    ASSERT_TRUE(file.good());
    std::remove(dump.c_str());

    auto demo = startDemo();
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    XImage* image = nullptr;
    // The window appears when the server has handled the program's requests; the picture is
    // read until it is there or a generous time has passed.
    int mismatches = -1;
    for (int attempt = 0; attempt < 100 && mismatches != 0; ++attempt)
    {
        if (image)
            XDestroyImage(image);
        image = XGetImage(display, DefaultRootWindow(display), ready->x, ready->y,
                          unsigned(ready->width), unsigned(ready->height), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        mismatches = 0;
        for (int y = 0; y < ready->height; ++y)
        {
            for (int x = 0; x < ready->width; ++x)
            {
                const std::uint32_t seen = std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
                if (seen != (expected[std::size_t(y) * size[0] + x] & 0xFFFFFF))
                    ++mismatches;
            }
        }
        if (mismatches)
            usleep(100000);
    }
    EXPECT_EQ(mismatches, 0);
    // Just outside the client area lies the frame, not the picture.
    XImage* above = XGetImage(display, DefaultRootWindow(display), ready->x, ready->y - 1, 1, 1,
                              AllPlanes, ZPixmap);
    ASSERT_NE(above, nullptr);
    EXPECT_NE(std::uint32_t(XGetPixel(above, 0, 0)) & 0xFFFFFF,
              qxdemo::picturePixel(0, 0) & 0xFFFFFF);
    XDestroyImage(above);
    XDestroyImage(image);
    XCloseDisplay(display);
}

TEST_F(X11DisplayTest, ClicksAndKeysArriveAsTheWindowExpectsThem)
{
    auto demo = startDemo();
    const std::optional<tReady> ready = readyWithKeyboard(*demo);
    ASSERT_TRUE(ready);
    ASSERT_EQ(m_server->xdotool({"mousemove", std::to_string(ready->x + 123),
                                 std::to_string(ready->y + 45), "click", "1"}),
              0);
    EXPECT_EQ(demo->waitForLine("button").value_or("none"), "button 1 123 45");

    // Grey Home and keypad 7 without NumLock are both VK_HOME, told apart by the scan code's
    // extended bit; with NumLock keypad 7 is VK_NUMPAD7.
    ASSERT_EQ(m_server->xdotool({"key", "Home"}), 0);
    EXPECT_EQ(demo->waitForLine("key").value_or("none"), "key 36 01470001");
    ASSERT_EQ(m_server->xdotool({"key", "KP_Home"}), 0);
    EXPECT_EQ(demo->waitForLine("key").value_or("none"), "key 36 00470001");
    // xdotool may press NumLock itself around a keypad digit; the digit is what counts.
    ASSERT_EQ(m_server->xdotool({"key", "Num_Lock", "KP_7", "Num_Lock"}), 0);
    EXPECT_EQ(demo->waitForLine("key 144").value_or("none"), "key 144 01450001");
    EXPECT_EQ(demo->waitForLine("key 103").value_or("none"), "key 103 00470001");
    // Alt makes system keys with bit 29.
    ASSERT_EQ(m_server->xdotool({"key", "alt+x"}), 0);
    EXPECT_EQ(demo->waitForLine("key 18").value_or("none"), "key 18 20380001");
    EXPECT_EQ(demo->waitForLine("key").value_or("none"), "key 88 202d0001");
}

// The caption and the menu bar are outside the client area: the pointer moved onto them has
// left it, as for another window, so a control lit under the pointer lets go.
TEST_F(X11DisplayTest, ThePointerMovedOntoTheFrameHasLeftTheClientArea)
{
    auto demo = startDemo({"--track-mouse"});
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    const auto moveTo = [&](int x, int y) {
        return m_server->xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    };
    const int x = ready->x + 60;
    for (const int frameY : {ready->y - 20 - 12, ready->y - 10})
    {
        ASSERT_EQ(moveTo(x, ready->y + 50), 0);
        EXPECT_EQ(demo->waitForLine("mouse").value_or("none"), "mouse in");
        ASSERT_EQ(moveTo(x, frameY), 0);
        EXPECT_EQ(demo->waitForLine("mouse").value_or("none"), "mouse left") << "at " << frameY;
    }
}

TEST_F(X11DisplayTest, AMenuOfTheBarOpensShowsItsCheckMarkAndSendsTheChoice)
{
    auto demo = startDemo();
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    // "File" is the bar's first item, just above the client area; its menu opens below it.
    ASSERT_EQ(click(ready->x + 15, ready->y - 10), 0);
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "initmenu");
    ASSERT_TRUE(waitForPixel(ready->x + 5, ready->y + 5, kMenuBack));
    // The second item, "Check me", is not checked yet.
    const int checkX = ready->x + 11, itemY = ready->y + 33;
    EXPECT_NE(pixelAt(checkX, itemY), 0x000000u);
    ASSERT_EQ(click(ready->x + 60, itemY), 0);
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "command 102");

    // Opened again, the window has checked the item as it opened.
    ASSERT_EQ(click(ready->x + 15, ready->y - 10), 0);
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "initmenu");
    ASSERT_TRUE(waitForPixel(ready->x + 5, ready->y + 5, kMenuBack));
    EXPECT_EQ(pixelAt(checkX, itemY), 0x000000u);
    // Esc leaves the menu without a choice; so does a click outside it.
    ASSERT_EQ(m_server->xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(waitForPixel(ready->x + 5, ready->y + 5, qxdemo::picturePixel(5, 5) & 0xFFFFFF));
    ASSERT_EQ(click(ready->x + 15, ready->y - 10), 0);
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "initmenu");
    ASSERT_TRUE(waitForPixel(ready->x + 5, ready->y + 5, kMenuBack));
    ASSERT_EQ(click(ready->x + 300, ready->y + 200), 0);
    ASSERT_TRUE(waitForPixel(ready->x + 5, ready->y + 5, qxdemo::picturePixel(5, 5) & 0xFFFFFF));
    ASSERT_EQ(click(ready->x + 100, ready->y + 100), 0);
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "button 1 100 100");
}

// The thread waits for the X connection, other threads' messages and its timers at once: each
// wakes it, and while nothing happens it sleeps, with no thread of the display beside it.
TEST_F(X11DisplayTest, TheWaitingThreadWakesForTimersAndOtherThreadsAndOtherwiseSleeps)
{
    auto demo = startDemo();
    ASSERT_TRUE(readyWithKeyboard(*demo));
    ASSERT_EQ(m_server->xdotool({"key", "t"}), 0);
    EXPECT_EQ(demo->waitForLine("timer").value_or("none"), "timer 10");
    ASSERT_EQ(m_server->xdotool({"key", "w"}), 0);
    EXPECT_EQ(demo->waitForLine("worker").value_or("none"), "worker 50");

    auto waiting = [&]() -> std::pair<long, long>
    {
        EXPECT_EQ(m_server->xdotool({"key", "i"}), 0);
        const std::optional<std::string> line = demo->waitForLine("waiting");
        long switches = 0, ticks = 0;
        if (!line || std::sscanf(line->c_str(), "waiting %ld %ld", &switches, &ticks) != 2)
            ADD_FAILURE() << "no report of the waiting thread";
        return {switches, ticks};
    };
    const auto before = waiting();
    usleep(3000000);
    const auto after = waiting();
    // Three seconds of nothing: the key's press and release wake the thread, and little else
    // does (a thread that looked every 200 ms would switch 15 times, one that spun would use
    // the processor the whole time).
    EXPECT_LE(after.first - before.first, 8);
    EXPECT_LE(after.second - before.second, sysconf(_SC_CLK_TCK) / 5);
}

// The capture is the server's pointer grab; when the window cannot have it or loses it, the
// window hears of it and holds the capture no more.
TEST_F(X11DisplayTest, TheCaptureEndsWhenTheServerTakesThePointerAway)
{
    auto demo = startDemo();
    ASSERT_TRUE(readyWithKeyboard(*demo));
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = windowNamed(display, "Display demo");
    ASSERT_NE(window, 0u);

    // Another client holds the pointer when the window asks for it.
    ASSERT_EQ(XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask,
                           GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime),
              GrabSuccess);
    XSync(display, False);
    ASSERT_EQ(m_server->xdotool({"key", "c"}), 0);
    EXPECT_TRUE(demo->waitForLine("captured"));
    EXPECT_EQ(demo->waitForLine("capture").value_or("none"), "capture lost, held 0");
    XUngrabPointer(display, CurrentTime);
    XSync(display, False);

    // The window holds the pointer, then another client takes its window off the screen.
    ASSERT_EQ(m_server->xdotool({"key", "c"}), 0);
    EXPECT_TRUE(demo->waitForLine("captured"));
    XUnmapWindow(display, window);
    XSync(display, False);
    EXPECT_EQ(demo->waitForLine("capture").value_or("none"), "capture lost, held 0");
    XCloseDisplay(display);
}

TEST_F(X11DisplayTest, ASubMenuIsAnnouncedToItsWindowAsItOpensAndShowsWhatTheWindowPutInIt)
{
    auto demo = startDemo();
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    ASSERT_EQ(click(ready->x + 15, ready->y - 10), 0);
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "initmenu");
    ASSERT_TRUE(waitForPixel(ready->x + 5, ready->y + 5, kMenuBack));
    // Down to "Recent" (the separator is skipped), into its sub-menu: the window hears of it
    // with the sub-menu's position in the File menu, and adds "Last file" below "(none)".
    ASSERT_EQ(m_server->xdotool({"key", "Down", "Down", "Down", "Down", "Right"}), 0);
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "initmenu sub 4");
    // Opened by the keyboard, the sub-menu starts on its first item: one Down is "Last file".
    ASSERT_EQ(m_server->xdotool({"key", "Down", "Return"}), 0);
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "command 111");
}

// The characters come from the server's keymap: a key the keymap changes types what it says
// now, a dead key combines with the next one, and the window hears that the layout changed.
TEST_F(X11DisplayTest, KeysTypeWhatTheServersKeymapSaysAndAChangeIsAnnounced)
{
    auto demo = startDemo();
    ASSERT_TRUE(readyWithKeyboard(*demo));
    ASSERT_EQ(m_server->xdotool({"key", "bracketleft"}), 0);
    EXPECT_EQ(demo->waitForLine("char").value_or("none"), "char 005b");

    // Another client makes the US keymap's [ key a u umlaut and its ` key a dead circumflex
    // (degree with Shift), as on a German keyboard.
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    const KeyCode bracket = XKeysymToKeycode(display, XStringToKeysym("bracketleft"));
    const KeyCode grave = XKeysymToKeycode(display, XStringToKeysym("grave"));
    ASSERT_NE(bracket, 0);
    ASSERT_NE(grave, 0);
    KeySym umlaut[2] = {XStringToKeysym("udiaeresis"), XStringToKeysym("Udiaeresis")};
    KeySym circumflex[2] = {XStringToKeysym("dead_circumflex"), XStringToKeysym("degree")};
    XChangeKeyboardMapping(display, bracket, 2, umlaut, 1);
    XChangeKeyboardMapping(display, grave, 2, circumflex, 1);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_TRUE(demo->waitForLine("layout changed"));

    ASSERT_EQ(m_server->xdotool({"key", "udiaeresis"}), 0);
    EXPECT_EQ(demo->waitForLine("char").value_or("none"), "char 00fc");
    // The dead key types nothing itself; with a it makes a circumflexed a.
    ASSERT_EQ(m_server->xdotool({"key", "dead_circumflex", "a"}), 0);
    EXPECT_EQ(demo->waitForLine("deadchar").value_or("none"), "deadchar 005e map 8000005e");
    EXPECT_EQ(demo->waitForLine("char").value_or("none"), "char 00e2");
}

// A program that sizes its window twice in a row gets the last size, once: the X server's reports
// of the earlier size, which arrive after the later request, are not a window manager's change.
// Taken as one, the window was sized back, the program sized it again, and so on for ever.
TEST_F(X11DisplayTest, AWindowSizedTwiceInARowKeepsTheLastSize)
{
    auto demo = startDemo();
    ASSERT_TRUE(readyWithKeyboard(*demo));
    ASSERT_EQ(m_server->xdotool({"key", "s"}), 0);
    ASSERT_TRUE(demo->waitForLine("holding"));
    // The key that asks for the count comes after the reports of both sizes.
    ASSERT_TRUE(waitForTopLevelSize(460, 330));
    ASSERT_EQ(m_server->xdotool({"key", "z"}), 0);
    const std::optional<std::string> line = demo->waitForLine("sizes");
    ASSERT_TRUE(line);
    int sizes = 0, width = 0, height = 0, clientWidth = 0, clientHeight = 0;
    ASSERT_EQ(std::sscanf(line->c_str(), "sizes %d window %d %d client %d %d", &sizes, &width,
                          &height, &clientWidth, &clientHeight),
              5)
        << *line;
    EXPECT_EQ(width, 460);
    EXPECT_EQ(height, 330);
    // One WM_SIZE for each of the two sizes, and nothing after.
    EXPECT_EQ(sizes, 2) << *line;
}

// Alt alone or F10 puts the keyboard on the menu bar as the platform does: arrows move along it
// and open its menus, Esc goes back, a letter opens the item it underlines.
TEST_F(X11DisplayTest, AltAloneAndF10MoveTheKeyboardToTheMenuBar)
{
    auto demo = startDemo();
    const std::optional<tReady> ready = readyWithKeyboard(*demo);
    ASSERT_TRUE(ready);
    const tBarProbes at = barProbes(*ready);
    ASSERT_TRUE(waitForPixel(at.fileX, at.fileY, kBarPlain));
    // Alt alone lights "File"; Down opens it with its first item lit, Enter chooses "Open".
    ASSERT_EQ(m_server->xdotool({"key", "alt"}), 0);
    ASSERT_TRUE(waitForPixel(at.fileX, at.fileY, kBarLit));
    ASSERT_EQ(m_server->xdotool({"key", "Down"}), 0);
    EXPECT_EQ(demo->waitForLine("initmenu").value_or("none"), "initmenu");
    ASSERT_TRUE(waitForPixel(at.menuX, at.menuY, kMenuBack));
    ASSERT_EQ(m_server->xdotool({"key", "Return"}), 0);
    EXPECT_EQ(demo->waitForLine("command").value_or("none"), "command 101");
    ASSERT_TRUE(waitForPixel(at.menuX, at.menuY, at.underMenu));

    // F10, Right to "View", Down opens it on "Big" (greyed), Down to "Small", Enter.
    ASSERT_TRUE(waitForPixel(at.fileX, at.fileY, kBarPlain));
    ASSERT_EQ(m_server->xdotool({"key", "F10"}), 0);
    ASSERT_TRUE(waitForPixel(at.fileX, at.fileY, kBarLit));
    ASSERT_EQ(m_server->xdotool({"key", "Right", "Down"}), 0);
    EXPECT_EQ(demo->waitForLine("initmenu").value_or("none"), "initmenu");
    ASSERT_EQ(m_server->xdotool({"key", "Down", "Return"}), 0);
    EXPECT_EQ(demo->waitForLine("command").value_or("none"), "command 202");

    // Alt+F opens "File"; in it Left goes on to "View", Esc back to the bar, Esc off it: the
    // window has the keys again.
    ASSERT_EQ(m_server->xdotool({"key", "alt+f"}), 0);
    EXPECT_EQ(demo->waitForLine("initmenu").value_or("none"), "initmenu");
    ASSERT_EQ(m_server->xdotool({"key", "Left"}), 0);
    EXPECT_EQ(demo->waitForLine("initmenu").value_or("none"), "initmenu");
    ASSERT_EQ(m_server->xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(waitForPixel(at.menuX, at.menuY, at.underMenu));
    ASSERT_EQ(m_server->xdotool({"key", "Escape", "k"}), 0);
    EXPECT_EQ(demo->waitForLine("key 75").value_or("none"), "key 75 00250001");
}

// On the bar Alt alone and F10 go back to the window, and Alt with a letter opens that letter's
// menu from the bar or from another of the bar's menus; Alt in a menu closes it.
TEST_F(X11DisplayTest, AltAndF10LeaveTheBarAndAltWithALetterOpensItsMenuFromAnywhereOnIt)
{
    auto demo = startDemo();
    const std::optional<tReady> ready = readyWithKeyboard(*demo);
    ASSERT_TRUE(ready);
    const tBarProbes at = barProbes(*ready);
    ASSERT_TRUE(waitForPixel(at.fileX, at.fileY, kBarPlain));
    // Pressed again, Alt and F10 each leave the bar they lit; the window has the keys after.
    for (const char* key : {"alt", "F10"})
    {
        ASSERT_EQ(m_server->xdotool({"key", key}), 0);
        ASSERT_TRUE(waitForPixel(at.fileX, at.fileY, kBarLit)) << key;
        ASSERT_EQ(m_server->xdotool({"key", key}), 0);
        ASSERT_TRUE(waitForPixel(at.fileX, at.fileY, kBarPlain)) << key;
        ASSERT_EQ(m_server->xdotool({"key", "k"}), 0);
        EXPECT_EQ(demo->waitForLine("key 75").value_or("none"), "key 75 00250001") << key;
    }

    // Alt+F opens "File", Esc goes back to the bar with "File" lit; Alt+V there opens "View"
    // on its greyed "Big": Down to "Small" and Enter choose it.
    ASSERT_EQ(m_server->xdotool({"key", "alt+f"}), 0);
    EXPECT_EQ(demo->waitForLine("initmenu").value_or("none"), "initmenu");
    ASSERT_TRUE(waitForPixel(at.menuX, at.menuY, kMenuBack));
    ASSERT_EQ(m_server->xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(waitForPixel(at.menuX, at.menuY, at.underMenu));
    ASSERT_TRUE(waitForPixel(at.fileX, at.fileY, kBarLit));
    ASSERT_EQ(m_server->xdotool({"key", "alt+v"}), 0);
    EXPECT_EQ(demo->waitForLine("initmenu").value_or("none"), "initmenu");
    ASSERT_EQ(m_server->xdotool({"key", "Down", "Return"}), 0);
    EXPECT_EQ(demo->waitForLine("command").value_or("none"), "command 202");

    // With "File" open, Alt+V goes over to "View".
    ASSERT_EQ(m_server->xdotool({"key", "alt+f"}), 0);
    EXPECT_EQ(demo->waitForLine("initmenu").value_or("none"), "initmenu");
    ASSERT_EQ(m_server->xdotool({"key", "alt+v"}), 0);
    EXPECT_EQ(demo->waitForLine("initmenu").value_or("none"), "initmenu");
    ASSERT_EQ(m_server->xdotool({"key", "Down", "Return"}), 0);
    EXPECT_EQ(demo->waitForLine("command").value_or("none"), "command 202");

    // Alt alone in an open menu closes it and leaves the bar.
    ASSERT_EQ(m_server->xdotool({"key", "alt+f"}), 0);
    EXPECT_EQ(demo->waitForLine("initmenu").value_or("none"), "initmenu");
    ASSERT_TRUE(waitForPixel(at.menuX, at.menuY, kMenuBack));
    ASSERT_EQ(m_server->xdotool({"key", "alt"}), 0);
    ASSERT_TRUE(waitForPixel(at.menuX, at.menuY, at.underMenu));
    ASSERT_TRUE(waitForPixel(at.fileX, at.fileY, kBarPlain));
    ASSERT_EQ(m_server->xdotool({"key", "k"}), 0);
    EXPECT_EQ(demo->waitForLine("key 75").value_or("none"), "key 75 00250001");
}

// Alt let go while no window of the program had the keyboard is up for it all the same once the
// keys come back: the next key is a plain one, not one with Alt. That Alt was not let go alone for
// the window: the keyboard stays off the menu bar, and Down is the window's key.
TEST_F(X11DisplayTest, AnAltLetGoWhileTheKeysWereElsewhereIsUpAfterwards)
{
    auto demo = startDemo();
    const std::optional<tReady> ready = readyWithKeyboard(*demo);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(waitForPixel(ready->x + 2, ready->y - 10, kBarPlain));
    ASSERT_EQ(m_server->xdotool({"keydown", "alt"}), 0);
    EXPECT_EQ(demo->waitForLine("key 18").value_or("none"), "key 18 20380001");
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = windowNamed(display, "Display demo");
    ASSERT_NE(window, 0u);
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    XSync(display, False);
    ASSERT_EQ(m_server->xdotool({"keyup", "alt"}), 0);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    ASSERT_EQ(m_server->xdotool({"key", "k"}), 0);
    EXPECT_EQ(demo->waitForLine("key 75").value_or("none"), "key 75 00250001");
    ASSERT_EQ(m_server->xdotool({"key", "Down"}), 0);
    EXPECT_EQ(demo->waitForLine("key 40").value_or("none"), "key 40 01500001");
}

// Without a window manager a window shown without activating still takes the keyboard when it
// appears, as a window manager would give it: keys work before any click.
TEST_F(X11DisplayTest, WithoutAWindowManagerAShownWindowTakesTheKeyboard)
{
    // The pointer away from where the window appears: the server's pointer-root focus does not
    // hand it the keys.
    ASSERT_EQ(m_server->xdotool({"mousemove", "1000", "750"}), 0);
    auto demo = startDemo({"--no-activate"});
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    ASSERT_TRUE(waitForPixel(ready->x + 2, ready->y - 10, kBarPlain));
    // It takes the keyboard once it hears that the server shows it, which may come after its
    // pixels show: a key typed before then goes elsewhere.
    const Window window = windowNamed(display(), "Display demo");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitUntilPlaced(window)) << "the window does not take the keyboard";
    ASSERT_EQ(m_server->xdotool({"key", "k"}), 0);
    EXPECT_EQ(demo->waitForLine("key 75").value_or("none"), "key 75 00250001");
}

// The window's icon, its class's until it sets one of its own, is there for the window list with
// every picture of the icon.
TEST_F(X11DisplayTest, TheWindowsIconIsItsClasssUntilItSetsOneOfItsOwn)
{
    auto demo = startDemo();
    ASSERT_TRUE(demo->waitForLine("ready"));
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = windowNamed(display, "Display demo");
    ASSERT_NE(window, 0u);
    auto sizes = [](const qxui::tIconImages& images)
    {
        std::vector<int> list;
        for (const qxui::tIconImage& image : images)
            list.push_back(image.width * 1000 + image.height);
        std::sort(list.begin(), list.end());
        return list;
    };
    auto pictureOf = [](const qxui::tIconImages& images, int size) -> std::vector<std::uint32_t>
    {
        for (const qxui::tIconImage& image : images)
        {
            if (image.width == size)
                return image.pixels;
        }
        return {};
    };
    const qxui::tIconImages program = windowIcon(display, window);
    EXPECT_EQ(sizes(program), (std::vector<int>{16016, 32032, 48048}));
    EXPECT_EQ(pictureOf(program, 32), iconFile("program-32.png").pixels);

    ASSERT_EQ(m_server->xdotool({"key", "g"}), 0);
    ASSERT_TRUE(demo->waitForLine("icon set"));
    qxui::tIconImages tray;
    for (int attempt = 0; attempt < 300 && sizes(tray) != std::vector<int>{16016, 32032}; ++attempt)
    {
        XSync(display, False);
        tray = windowIcon(display, window);
        if (sizes(tray) != std::vector<int>{16016, 32032})
            usleep(100000);
    }
    EXPECT_EQ(sizes(tray), (std::vector<int>{16016, 32032}));
    EXPECT_EQ(pictureOf(tray, 16), iconFile("tray-16.png").pixels);
    XCloseDisplay(display);
}

// A task bar, pager or icon box that names a window by its icon name shows the caption's text,
// as the platform's task bar does: the window's name and icon name, in both the old and the
// window manager's new properties, are its caption.
TEST_F(X11DisplayTest, TheWindowsNamesForTaskBarsAreItsCaption)
{
    auto demo = startDemo();
    ASSERT_TRUE(demo->waitForLine("ready"));
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = windowNamed(display, "Display demo");
    ASSERT_NE(window, 0u);
    for (const char* name : {"WM_NAME", "_NET_WM_NAME", "WM_ICON_NAME", "_NET_WM_ICON_NAME"})
        EXPECT_EQ(qxtest::windowText(display, window, name), "Display demo") << name;
    XCloseDisplay(display);
}

TEST_F(X11DisplayTest, WithoutATrayHostTheProgramRunsOnWithoutItsIcon)
{
    auto demo = std::make_unique<qxtest::ChildProgram>(
        QX_DEMO_WINDOW, std::vector<std::string>{"--tray"},
        std::vector<std::string>{"DISPLAY=" + m_server->display(), "QX_DISPLAY_BACKEND=x11"});
    // The icon is asked for before the window first paints.
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "no tray");
    EXPECT_TRUE(demo->waitForLine("ready"));
}

TEST_F(X11DisplayTest, TheTrayIconDocksAndItsMenuChoiceArrives)
{
    MinimalTrayHost host(m_server->display());
    auto demo = std::make_unique<qxtest::ChildProgram>(
        QX_DEMO_WINDOW, std::vector<std::string>{"--tray"},
        std::vector<std::string>{"DISPLAY=" + m_server->display(), "QX_DISPLAY_BACKEND=x11"});
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "tray added");
    ASSERT_TRUE(demo->waitForLine("ready"));
    ASSERT_TRUE(host.dockOne());
    // The icon is drawn in the host: its mark's colour in the square's corner.
    ASSERT_TRUE(waitForPixel(MinimalTrayHost::kX + 4, MinimalTrayHost::kY + 4, 0x2B5797));
    const int x = MinimalTrayHost::kX + 12, y = MinimalTrayHost::kY + 12;
    ASSERT_EQ(m_server->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"}),
              0);
    // 0x204 and 0x205: WM_RBUTTONDOWN and WM_RBUTTONUP, with the icon's number.
    EXPECT_EQ(demo->waitForLine("tray").value_or("none"), "tray 1 516");
    EXPECT_EQ(demo->waitForLine("tray").value_or("none"), "tray 1 517");
    // The menu opens beside the icon, not over it: here below it (the tray is at the top of
    // the screen), its first item just below the icon's bottom; the icon's mark right of and
    // below the pointer stays in sight.
    const int itemY = MinimalTrayHost::kY + MinimalTrayHost::kSize + 12;
    ASSERT_TRUE(waitForPixel(x + 5, MinimalTrayHost::kY + MinimalTrayHost::kSize + 3, kMenuBack));
    EXPECT_EQ(pixelAt(x + 8, y + 8), 0x2B5797u);
    ASSERT_EQ(click(x + 5, itemY), 0);
    EXPECT_EQ(demo->waitForLine("tray").value_or("none"), "tray choice 301");
}

TEST_F(X11DisplayTest, TheTrayIconDocksInATrayHostThatStartsLater)
{
    auto demo = std::make_unique<qxtest::ChildProgram>(
        QX_DEMO_WINDOW, std::vector<std::string>{"--tray"},
        std::vector<std::string>{"DISPLAY=" + m_server->display(), "QX_DISPLAY_BACKEND=x11"});
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "no tray");
    ASSERT_TRUE(demo->waitForLine("ready"));
    // The host announces itself; the icon waiting for one docks and is drawn.
    MinimalTrayHost host(m_server->display());
    ASSERT_TRUE(host.dockOne());
    ASSERT_TRUE(waitForPixel(MinimalTrayHost::kX + 4, MinimalTrayHost::kY + 4, 0x2B5797));
    const int x = MinimalTrayHost::kX + 12, y = MinimalTrayHost::kY + 12;
    ASSERT_EQ(m_server->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"}),
              0);
    EXPECT_EQ(demo->waitForLine("tray").value_or("none"), "tray 1 516");
}

// A tray at the screen's edge that shows an icon only partly (placed beyond the edge) gets it
// drawn all the same, over the tray's own background where the icon is clear: the background
// is read back from the part on the screen only (asking the server for more fails).
TEST_F(X11DisplayTest, AnIconPartlyBeyondTheScreensEdgeIsDrawnOverTheTraysBackground)
{
    constexpr int kScreenWidth = 1024; // the test server's
    const int hostX = kScreenWidth - MinimalTrayHost::kSize;
    MinimalTrayHost host(m_server->display(), hostX);
    auto demo = std::make_unique<qxtest::ChildProgram>(
        QX_DEMO_WINDOW, std::vector<std::string>{"--tray"},
        std::vector<std::string>{"DISPLAY=" + m_server->display(), "QX_DISPLAY_BACKEND=x11"});
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "tray added");
    // Half of the icon lies beyond the host's right edge, which is the screen's.
    const int left = MinimalTrayHost::kSize / 2;
    ASSERT_TRUE(host.dockOne(left));
    // The mark's square (it starts an eighth in) shows in the half that is on the screen ...
    ASSERT_TRUE(waitForPixel(hostX + left + 4, MinimalTrayHost::kY + 4, 0x2B5797));
    // ... and the icon's clear corner shows the host's background.
    EXPECT_TRUE(waitForPixel(hostX + left, MinimalTrayHost::kY, 0x404040))
        << std::hex << pixelAt(hostX + left, MinimalTrayHost::kY);
}

// The icon's picture is drawn at the size the tray host gives (24 pixels from the 32-pixel
// picture: each run of three pixels covers four of the picture's, one, one and two), over the
// host's grey background where the picture is clear.
TEST_F(X11DisplayTest, TheTrayShowsTheIconsPictureAtTheSizeItGives)
{
    MinimalTrayHost host(m_server->display());
    auto demo = std::make_unique<qxtest::ChildProgram>(
        QX_DEMO_WINDOW, std::vector<std::string>{"--tray-icon"},
        std::vector<std::string>{"DISPLAY=" + m_server->display(), "QX_DISPLAY_BACKEND=x11"});
    EXPECT_EQ(demo->waitForLine("").value_or("none"), "tray added");
    ASSERT_TRUE(host.dockOne());
    static_assert(MinimalTrayHost::kSize == 24, "the pixels below are worked out for 24 pixels");
    // Worked out by hand from tray-32.png (blue 1F4F8A, white bars, their light blue 8FA7C4 edge,
    // rounded corners of alpha 0x70 and 0xCF).
    struct tPixel
    {
        int x, y;
        std::uint32_t rgb;
    };
    const tPixel expected[] = {
        {0, 0, 0x404040},   // clear corner: the host's background
        {23, 23, 0x404040}, // clear corner
        {1, 3, 0x324761},   // picture (1,4), alpha 0x70 over 0x404040
        {12, 12, 0x1F4F8A}, // picture (16,16), opaque blue
        {9, 12, 0xFFFFFF},  // picture (12,16), inside the middle bar
        {8, 12, 0x577BA7},  // picture (10..11,16): blue and the bar's edge averaged
    };
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    auto channelsNear = [](std::uint32_t a, std::uint32_t b)
    {
        for (int shift = 0; shift < 24; shift += 8)
        {
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1)
                return false;
        }
        return true;
    };
    std::string wrong;
    const bool drawn = qxtest::waitUntil(
        [&]
        {
            XImage* image = XGetImage(display, DefaultRootWindow(display), MinimalTrayHost::kX,
                                      MinimalTrayHost::kY, MinimalTrayHost::kSize,
                                      MinimalTrayHost::kSize, AllPlanes, ZPixmap);
            if (!image)
                return false;
            wrong.clear();
            for (const tPixel& p : expected)
            {
                const std::uint32_t seen = std::uint32_t(XGetPixel(image, p.x, p.y)) & 0xFFFFFF;
                if (!channelsNear(seen, p.rgb))
                {
                    char text[64];
                    std::snprintf(text, sizeof text, " (%d,%d)=%06X want %06X", p.x, p.y,
                                  unsigned(seen), unsigned(p.rgb));
                    wrong += text;
                }
            }
            XDestroyImage(image);
            return wrong.empty();
        });
    EXPECT_TRUE(drawn) << wrong;
    XCloseDisplay(display);
}

TEST_F(X11DisplayTest, AModalDialogIsTransientForItsOwnerAndEndsOnEsc)
{
    auto demo = startDemo();
    ASSERT_TRUE(demo->waitForLine("ready"));
    ASSERT_EQ(m_server->xdotool({"key", "d"}), 0);
    EXPECT_TRUE(demo->waitForLine("dialog shown"));
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    Window dialog = 0;
    for (int attempt = 0; attempt < 300 && !dialog; ++attempt)
    {
        dialog = windowNamed(display, "Demo dialog");
        if (!dialog)
            usleep(100000);
    }
    ASSERT_NE(dialog, 0u);
    Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(display, dialog, &owner));
    EXPECT_EQ(owner, windowNamed(display, "Display demo"));
    XCloseDisplay(display);
    ASSERT_EQ(m_server->xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(demo->waitForLine("dialog ended 2"));
}

TEST_F(X11DisplayTest, ADialogOfAnOwnerNeverShownIsTransientForTheRoot)
{
    auto demo = startDemo();
    ASSERT_TRUE(demo->waitForLine("ready"));
    ASSERT_EQ(m_server->xdotool({"key", "h"}), 0);
    EXPECT_TRUE(demo->waitForLine("dialog shown"));
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    Window dialog = 0;
    for (int attempt = 0; attempt < 300 && !dialog; ++attempt)
    {
        dialog = windowNamed(display, "Demo dialog");
        if (!dialog)
            usleep(100000);
    }
    ASSERT_NE(dialog, 0u);
    Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(display, dialog, &owner));
    EXPECT_EQ(owner, DefaultRootWindow(display));
    XCloseDisplay(display);
    ASSERT_EQ(m_server->xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(demo->waitForLine("dialog ended 2"));
}

// The places of named top-level windows on the screen's stack, counted from the bottom; -1 for a
// window not there or not on the screen.
std::vector<int> stackPlaces(Display* display, const std::vector<const char*>& names)
{
    std::vector<int> places(names.size(), -1);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return places;
    for (unsigned i = 0; i < count; ++i)
    {
        char* text = nullptr;
        if (!XFetchName(display, children[i], &text) || !text)
            continue;
        XWindowAttributes attributes{};
        for (std::size_t n = 0; n < names.size(); ++n)
        {
            if (std::strcmp(text, names[n]) == 0 &&
                XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                places[n] = int(i);
        }
        XFree(text);
    }
    if (children)
        XFree(children);
    return places;
}

// With no window manager, a click that makes a window behind another the active one brings it to
// the top, by its client area as by its caption; the windows it owns, topmost windows and a popup
// without a frame stay above it, and a window another one owns goes under the clicked one.
TEST_F(X11DisplayTest, AClickThatActivatesAWindowBringsItToTheTopBelowWhatStaysAbove)
{
    auto demo = startDemo({"--stack"});
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    const char* const kMain = "Display demo";
    const char* const kOwned = "Demo owned";
    const char* const kTopmost = "Demo topmost";
    const char* const kTip = "Demo tip";
    const char* const kOther = "Demo other";
    // The other window, shown last and active, lies over the demo window.
    ASSERT_TRUE(qxtest::waitUntil(
        [&]
        {
            const std::vector<int> at =
                stackPlaces(display, {kMain, kOwned, kTopmost, kTip, kOther});
            return std::find(at.begin(), at.end(), -1) == at.end() && at[4] > at[0];
        }));
    struct tPair
    {
        const char* lower;
        const char* upper;
    };
    const struct
    {
        const char* name;
        int x, y;
        std::vector<tPair> stacked;
    } steps[] = {
        {"the demo window's client area",
         ready->x + 20,
         ready->y + 20,
         {{kOther, kMain}, {kMain, kOwned}, {kMain, kTopmost}, {kMain, kTip}}},
        // Away from the demo window and the windows over it.
        {"the other window",
         520,
         380,
         {{kMain, kOther}, {kOwned, kOther}, {kOther, kTopmost}, {kOther, kTip}}},
        {"the demo window's caption",
         ready->x + 100,
         ready->y - 20 - 12,
         {{kOther, kMain}, {kMain, kOwned}, {kMain, kTopmost}, {kMain, kTip}}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(click(step.x, step.y), 0);
        const auto holds = [&](const tPair& pair)
        {
            const std::vector<int> at = stackPlaces(display, {pair.lower, pair.upper});
            return at[0] >= 0 && at[1] > at[0];
        };
        qxtest::waitUntil([&]
                          { return std::all_of(step.stacked.begin(), step.stacked.end(), holds); });
        for (const tPair& pair : step.stacked)
            EXPECT_TRUE(holds(pair)) << pair.upper << " over " << pair.lower;
    }
    XCloseDisplay(display);
}

// The caption's boxes, right to left: close, maximise, minimise; each as wide as this.
constexpr int kCaptionBox = 34;

// Whether the top-level window of that name is on the screen.
bool viewable(const std::string& server, const char* name)
{
    Display* display = XOpenDisplay(server.c_str());
    if (!display)
        return false;
    XWindowAttributes attributes{};
    const Window window = windowNamed(display, name);
    const bool shown = window && XGetWindowAttributes(display, window, &attributes) &&
                       attributes.map_state == IsViewable;
    XCloseDisplay(display);
    return shown;
}

TEST_F(X11DisplayTest, TheCaptionsBoxesMaximiseAndMinimiseTheWindow)
{
    auto demo = startDemo();
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    const int captionY = ready->y - 20 - 12;
    const int right = ready->x + ready->width;
    ASSERT_EQ(click(right - kCaptionBox - kCaptionBox / 2, captionY), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
    // 2: SIZE_MAXIMIZED.
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 2");
    // Back by the system menu: Alt+Space, then Restore by its letter.
    ASSERT_EQ(m_server->xdotool({"key", "alt+space"}), 0);
    EXPECT_EQ(demo->waitForLine("initmenu").value_or("none"), "initmenu");
    ASSERT_EQ(m_server->xdotool({"key", "r"}), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 0");
    ASSERT_EQ(m_server->xdotool({"key", "z"}), 0);
    ASSERT_TRUE(demo->waitForLine("sizes"));
    ASSERT_TRUE(viewable(m_server->display(), "Display demo"));
    // Minimised with no window manager to list it, the window stays on the screen as a bar of
    // its caption at the bottom left (160 wide), whose title restores it.
    ASSERT_EQ(click(right - 2 * kCaptionBox - kCaptionBox / 2, captionY), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f020");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 1");
    const int bottom = DisplayHeight(display(), DefaultScreen(display()));
    // The colour of its border, the caption's, active or not.
    EXPECT_TRUE(qxtest::waitUntil(
        [&]
        {
            const std::uint32_t pixel = pixelAt(3, bottom - 12);
            return pixel == 0x2B5797 || pixel == 0xDDDDDD;
        }));
    ASSERT_TRUE(viewable(m_server->display(), "Display demo"));
    ASSERT_EQ(click(40, bottom - 12), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 0");
}

// Every framed window has its system menu (by Alt+Space or a right click on the caption) and
// closes by Alt+F4.
TEST_F(X11DisplayTest, TheSystemMenuOpensByKeyAndCaptionAndAltF4Closes)
{
    auto demo = startDemo();
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    const int x = ready->x + 150, y = ready->y - 20 - 12;
    ASSERT_EQ(m_server->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"}),
              0);
    EXPECT_EQ(demo->waitForLine("initmenu").value_or("none"), "initmenu");
    // It opens at the pointer: its first item (Restore, greyed) there, its back beyond the text.
    ASSERT_TRUE(waitForPixel(x + 120, y + 12, kMenuBack));
    // Maximize, by its letter.
    ASSERT_EQ(m_server->xdotool({"key", "x"}), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 2");
    ASSERT_EQ(m_server->xdotool({"key", "alt+F4"}), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f060");
    EXPECT_TRUE(demo->waitForLine("close"));
    EXPECT_TRUE(demo->waitForLine("quit"));
    EXPECT_EQ(demo->wait(), 0);
}

// A program that cannot open its display says so and fails at once; the headless display runs
// only when asked for.
TEST_F(X11DisplayTest, WithoutItsDisplayAProgramSaysSoAndFails)
{
    const struct
    {
        const char* name;
        std::vector<std::string> environment;
        const char* said;
    } cases[] = {
        {"DISPLAY unset", {"DISPLAY", "QX_DISPLAY_BACKEND"}, "DISPLAY is not set"},
        {"DISPLAY unset, x11 asked for",
         {"DISPLAY", "QX_DISPLAY_BACKEND=x11"},
         "DISPLAY is not set"},
        {"no server there", {"DISPLAY=:59000", "QX_DISPLAY_BACKEND"}, "cannot be opened"},
        {"unknown backend", {"QX_DISPLAY_BACKEND=other"}, "is unknown"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        qxtest::ChildProgram demo(QX_DEMO_WINDOW, {}, c.environment, true);
        ASSERT_TRUE(demo.started());
        bool said = false;
        while (const std::optional<std::string> line = demo.waitForLine(""))
            said = said || line->find(c.said) != std::string::npos;
        EXPECT_TRUE(said);
        EXPECT_EQ(demo.wait(), 1);
    }
}

// The server going away ends the program at once, as a failure that says why; nothing of it
// runs on against the dead connection.
TEST_F(X11DisplayTest, AProgramWhoseDisplayGoesAwayEndsSayingSo)
{
    qxtest::ChildProgram demo(QX_DEMO_WINDOW, {},
                              {"DISPLAY=" + m_server->display(), "QX_DISPLAY_BACKEND=x11"}, true);
    ASSERT_TRUE(demo.waitForLine("ready"));
    m_server->kill();
    EXPECT_TRUE(demo.waitForLine("X11: the connection to the display"));
    EXPECT_EQ(demo.wait(), 1);
}

TEST_F(X11DisplayTest, TheFramesCloseBoxClosesTheWindow)
{
    auto demo = startDemo();
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    // The close box is the caption's right-most box, above the menu bar.
    const int x = ready->x + ready->width - 10;
    const int y = ready->y - 20 - 12;
    ASSERT_EQ(m_server->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}),
              0);
    EXPECT_TRUE(demo->waitForLine("close"));
    EXPECT_TRUE(demo->waitForLine("quit"));
    EXPECT_EQ(demo->wait(), 0);
}
} // namespace
