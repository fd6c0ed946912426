// The tray icon in the notification areas people run: trayer, which sizes its icons by their
// hints; hosts that take an icon in or do not; and a host that takes the tray over from another.
// The program counts its icon in the tray only while a host shows it.
#include "DisplayTest.h"
#include "TrayHost.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace
{
using qxtest::ChildProgram;
using qxtest::MinimalTrayHost;

// The display's plain mark for an icon without a picture: a blue square, a white ring inside.
constexpr std::uint32_t kMarkBlue = 0x2B5797;
constexpr std::uint32_t kMenuBack = 0xF9F9F9;

class TrayTest : public qxtest::DisplayTest
{
protected:
    // The demo with a tray icon of the plain mark, asked for before the window shows.
    std::unique_ptr<ChildProgram> startTrayDemo(const char* answer)
    {
        auto demo = startDemo({"--tray"});
        EXPECT_EQ(demo->waitForLine("").value_or("none"), answer);
        EXPECT_TRUE(demo->waitForLine("ready"));
        return demo;
    }

    // The demo's next line that starts with prefix (the demo runs with its errors in its output):
    // a line on the way that tells of an X error is a failure.
    static std::optional<std::string> nextLineWithoutErrors(ChildProgram& demo,
                                                            const std::string& prefix)
    {
        for (std::optional<std::string> line = demo.waitForLine("");; line = demo.waitForLine(""))
        {
            if (!line || line->starts_with(prefix))
                return line;
            EXPECT_FALSE(line->starts_with("X11:")) << *line;
        }
    }

    // Whether the demo counts its icon in the notification area.
    bool inTray(ChildProgram& demo) const
    {
        EXPECT_EQ(key("n"), 0);
        return demo.waitForLine("in tray").value_or("none") == "in tray 1";
    }

    // Waits until the icon is docked and shows its mark at a size people can see: the mark's
    // square's corners in the mark's blue; the place, or none.
    std::optional<qxtest::tIconPlace> waitForShownIcon()
    {
        std::optional<qxtest::tIconPlace> icon;
        const bool shown = qxtest::waitUntil(
            [&]
            {
                XSync(display(), False);
                icon = qxtest::dockedTrayIcon(display());
                if (!icon || std::min(icon->width, icon->height) < 16)
                    return false;
                const int size = std::min(icon->width, icon->height);
                const int left = icon->x + (icon->width - size) / 2 + size / 8;
                const int top = icon->y + (icon->height - size) / 2 + size / 8;
                const int right = left + size - 2 * (size / 8) - 1;
                const int bottom = top + size - 2 * (size / 8) - 1;
                return pixelAt(left, top) == kMarkBlue && pixelAt(right, top) == kMarkBlue &&
                       pixelAt(left, bottom) == kMarkBlue && pixelAt(right, bottom) == kMarkBlue;
            });
        if (!shown)
            return std::nullopt;
        return icon;
    }
};

// Trayer sizes each icon by the icon's hints: the icon asks for a tray icon's size, shows there,
// opens its menu on a right click (above it: the tray is at the screen's bottom) and counts in
// the tray. Killed, the tray takes the icon out of it; started again, it shows the icon again.
TEST_F(TrayTest, TrayerShowsTheIconAtATraysSizeWithItsMenuAndAgainWhenItStartsAgain)
{
    if (!m_server->startTrayHost())
        GTEST_SKIP() << "trayer did not start (scripts/setup installs it)";
    auto demo = startTrayDemo("tray added");
    const std::optional<qxtest::tIconPlace> icon = waitForShownIcon();
    ASSERT_TRUE(icon) << "no icon of 16 pixels or more shows in the tray";
    EXPECT_TRUE(inTray(*demo));

    const int x = icon->x + icon->width / 2, y = icon->y + icon->height / 2;
    ASSERT_EQ(m_server->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"}),
              0);
    EXPECT_EQ(demo->waitForLine("tray").value_or("none"), "tray 1 516");
    EXPECT_EQ(demo->waitForLine("tray").value_or("none"), "tray 1 517");
    // The menu's last item, Exit, lies just above the icon.
    ASSERT_TRUE(waitForPixel(x + 5, icon->y - 3, kMenuBack));
    ASSERT_EQ(click(x + 5, icon->y - 12), 0);
    EXPECT_EQ(demo->waitForLine("tray").value_or("none"), "tray choice 302");

    m_server->killTrayHost();
    EXPECT_FALSE(inTray(*demo));
    ASSERT_TRUE(m_server->startTrayHost());
    EXPECT_TRUE(waitForShownIcon()) << "the icon did not come back in the new tray";
    EXPECT_TRUE(inTray(*demo));
}

// The icon counts in the tray only where a host shows it: taken in and big enough to see and
// click. Merely asked for, it counts until the host's answer is overdue; the program then hears
// that it does not.
TEST_F(TrayTest, TheIconCountsInTheTrayOnlyWhileAHostShowsIt)
{
    const struct
    {
        const char* name;
        bool docked;
        int width;
        bool inTray;
    } cases[] = {
        {"a host that never takes the icon in", false, 0, false},
        {"a host that shows it at its own size", true, MinimalTrayHost::kSize, true},
        {"a host that gives it one pixel", true, 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MinimalTrayHost host(m_server->display());
        auto demo = startTrayDemo("tray added");
        if (c.docked)
        {
            ASSERT_TRUE(host.dockOne(0, c.width));
        }
        if (!c.inTray)
        {
            EXPECT_EQ(demo->waitForLine("area changed").value_or("none"),
                      "area changed, in tray 0");
        }
        EXPECT_EQ(inTray(*demo), c.inTray);
    }
}

// The program never waits for a tray host: asked before the host has answered, the icon counts
// in the tray at once. A host that goes without an answer is gone: the program hears that the
// icon no longer counts, and nothing is said of the host's windows.
TEST_F(TrayTest, AnUnansweredHostKeepsNoOneWaitingAndOneThatGoesIsGone)
{
    auto host = std::make_unique<MinimalTrayHost>(m_server->display());
    auto demo = startDemo({"--tray"}, {}, true);
    EXPECT_EQ(demo->waitForLine("tray added").value_or("none"), "tray added");
    EXPECT_EQ(demo->waitForLine("asked").value_or("none"), "asked, in tray 1");
    ASSERT_TRUE(demo->waitForLine("ready"));
    host.reset();
    EXPECT_EQ(demo->waitForLine("area changed").value_or("none"), "area changed, in tray 0");
    ASSERT_EQ(key("n"), 0);
    EXPECT_EQ(nextLineWithoutErrors(*demo, "in tray").value_or("none"), "in tray 0");
}

// A host that ends before the program reads its announcement is not offered the icon, and nothing
// is asked of its windows: the test holds the server from the host's start to its end, so that
// whatever the program asks of it comes after its end.
TEST_F(TrayTest, AHostThatEndsBeforeItsAnnouncementIsReadIsNotOfferedTheIcon)
{
    auto demo = startDemo({"--tray"}, {}, true);
    EXPECT_EQ(nextLineWithoutErrors(*demo, "asked").value_or("none"), "asked, in tray 0");
    ASSERT_TRUE(nextLineWithoutErrors(*demo, "ready"));
    Display* x = display();
    const Window root = DefaultRootWindow(x);
    const Atom selection = XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False);
    XGrabServer(x);
    const Window host = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x, selection, host, CurrentTime);
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root;
    announce.xclient.message_type = XInternAtom(x, "MANAGER", False);
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    announce.xclient.data.l[1] = long(selection);
    announce.xclient.data.l[2] = long(host);
    XSendEvent(x, root, False, StructureNotifyMask, &announce);
    XDestroyWindow(x, host);
    XUngrabServer(x);
    XSync(x, False);

    ASSERT_EQ(key("n"), 0);
    EXPECT_EQ(nextLineWithoutErrors(*demo, "in tray").value_or("none"), "in tray 0");
}

// What a host does in its own time leaves the icon in the tray, and the program hears of no
// change: a host that takes the icon in late (a busy machine; it has as long as a window manager
// has to answer), and one that takes it off the screen and puts it back (as a tray that lays its
// icons out again does), in whichever batches of events the program hears of the two.
TEST_F(TrayTest, TheIconStaysInTheTrayWhileAHostTakesItsTime)
{
    const struct
    {
        const char* name;
        std::chrono::seconds beforeDocking;
        bool remaps;
    } cases[] = {
        {"a host that takes the icon in after four seconds", std::chrono::seconds(4), false},
        {"a host that takes the icon off the screen and puts it back", std::chrono::seconds(0),
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MinimalTrayHost host(m_server->display());
        auto demo = startTrayDemo("tray added");
        std::this_thread::sleep_for(c.beforeDocking);
        ASSERT_TRUE(host.dockOne());
        ASSERT_TRUE(waitForPixel(MinimalTrayHost::kX + 4, MinimalTrayHost::kY + 4, kMarkBlue));
        if (c.remaps)
            host.remapIcons();
        ASSERT_EQ(key("n"), 0);
        for (std::optional<std::string> line = demo->waitForLine("");; line = demo->waitForLine(""))
        {
            ASSERT_TRUE(line);
            EXPECT_FALSE(line->starts_with("area changed")) << *line;
            if (line->starts_with("in tray"))
            {
                EXPECT_EQ(*line, "in tray 1");
                break;
            }
        }
    }
}

// A tray host that ends while the program is still to paint its icon at the size the host gave it
// last (the host's end takes the icon's window along): the painting of a window gone costs no
// error, and the icon is out of the tray.
TEST_F(TrayTest, AHostThatEndsBeforeTheIconIsPaintedAtItsNewSizeCostsNoErrors)
{
    MinimalTrayHost host(m_server->display());
    auto demo = startDemo({"--tray"}, {}, true);
    EXPECT_EQ(nextLineWithoutErrors(*demo, "tray added").value_or("none"), "tray added");
    ASSERT_TRUE(host.dockOne());
    ASSERT_TRUE(waitForPixel(MinimalTrayHost::kX + 4, MinimalTrayHost::kY + 4, kMarkBlue));

    host.resizeIconsAndEnd();
    EXPECT_TRUE(nextLineWithoutErrors(*demo, "area changed, in tray 0"));
}

// A tray that ends while it shows the icon, killed as a crash ends it or asked to end (it lets the
// icon go first), takes the icon out of the tray and off the screen, and nothing the program asks
// about the tray's windows meanwhile fails; started again, it shows the icon. So under each tray
// that runs beside its window manager: trayer, tint2 and i3bar.
struct tTrayEndCase
{
    const char* name;
    qxtest::eDesktop desktop;
    int signal;
};

void PrintTo(const tTrayEndCase& c, std::ostream* out)
{
    *out << c.name;
}

class TrayEndsTest : public TrayTest, public ::testing::WithParamInterface<tTrayEndCase>
{
};

TEST_P(TrayEndsTest, ATrayThatEndsWithTheIconShownCostsNoErrorsAndShowsItAgainOnceBack)
{
    const tTrayEndCase& c = GetParam();
    if (!m_server->startDesktop(c.desktop))
        GTEST_SKIP() << qxtest::desktopName(c.desktop)
                     << " did not start (scripts/setup installs it)";
    auto demo = startDemo({"--tray"}, {}, true);
    EXPECT_EQ(nextLineWithoutErrors(*demo, "tray added").value_or("none"), "tray added");
    ASSERT_TRUE(nextLineWithoutErrors(*demo, "ready"));
    ASSERT_TRUE(waitForShownIcon()) << "no icon of 16 pixels or more shows in the tray";

    m_server->killTrayHost(c.signal);
    EXPECT_TRUE(nextLineWithoutErrors(*demo, "area changed, in tray 0"));
    // Nothing shows the icon any more (a window manager may take an icon's window that a tray
    // left behind for a window of its own, and show it).
    EXPECT_TRUE(qxtest::waitUntil([&] { return !qxtest::dockedTrayIcon(display()); }))
        << "the icon still shows, in a window the tray left";
    ASSERT_TRUE(m_server->startTrayHost());
    EXPECT_TRUE(waitForShownIcon()) << "the icon did not come back in the new tray";
    EXPECT_EQ(nextLineWithoutErrors(*demo, "area changed").value_or("none"),
              "area changed, in tray 1");
}

const tTrayEndCase kTrayEnds[] = {
    {"TrayerKilled", qxtest::eDesktop::openbox, SIGKILL},
    {"TrayerAskedToEnd", qxtest::eDesktop::openbox, SIGTERM},
    {"Tint2Killed", qxtest::eDesktop::marco, SIGKILL},
    {"Tint2AskedToEnd", qxtest::eDesktop::marco, SIGTERM},
    {"I3barKilled", qxtest::eDesktop::i3, SIGKILL},
    {"I3barAskedToEnd", qxtest::eDesktop::i3, SIGTERM},
};

INSTANTIATE_TEST_SUITE_P(Trays, TrayEndsTest, ::testing::ValuesIn(kTrayEnds),
                         [](const ::testing::TestParamInfo<tTrayEndCase>& info)
                         { return std::string(info.param.name); });
} // namespace
