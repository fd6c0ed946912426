// A modal box holds the windows it disables, with a window manager as without one: it stays
// above them on the screen's stack, a click on or an activation of one of them brings it to the
// front with the keyboard, and showing one again (from the tray) puts it back under the box.
// Showing and answering a box leaves no X error behind, under a window manager that owns no
// manager selection too.
#include "DisplayTest.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using qxtest::topLevelOf;
using qxtest::windowNamed;

// Answers as MessageBoxW gives them.
constexpr int kOk = 1, kNo = 7;

struct tModalCase
{
    const char* name;
    // The window manager that runs; none for a bare display.
    std::optional<qxtest::eDesktop> windowManager;
    // The demo's key that opens the box, and the box's caption: "b" a box its window owns, "m"
    // a task-modal box without an owner.
    const char* key;
    const char* caption;
    // What the demo does to its window while the box is open ("--while-box"), and the line it
    // reports once it has; none for nothing.
    const char* whileBox;
    const char* done;
    // Before the demo acts (or the test clicks), a window of another program covers the box and
    // has the keyboard: the box must come back over it.
    bool covered;
    // The test clicks on the window the box holds.
    bool click;
    // What Return answers in the box: its default button.
    int answer;
};

void PrintTo(const tModalCase& c, std::ostream* out)
{
    *out << c.name;
}

// The place of a root's child on the screen's stack, counted from the bottom; -1 when it is not
// a child of the root or not on the screen.
int stackPlace(Display* display, Window top)
{
    XWindowAttributes attributes{};
    if (!top || !XGetWindowAttributes(display, top, &attributes) ||
        attributes.map_state != IsViewable)
        return -1;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return -1;
    int place = -1;
    for (unsigned i = 0; i < count; ++i)
    {
        if (children[i] == top)
            place = int(i);
    }
    if (children)
        XFree(children);
    return place;
}

class ModalBoxTest : public qxtest::DisplayTest, public ::testing::WithParamInterface<tModalCase>
{
protected:
    // The next line of the demo that starts with prefix; lines on the way that tell of a
    // BadMatch error are kept.
    std::optional<std::string> nextLine(const std::string& prefix)
    {
        for (;;)
        {
            std::optional<std::string> line = m_demo->waitForLine("");
            if (!line)
                return line;
            if (line->find("BadMatch") != std::string::npos)
                m_badMatches.push_back(*line);
            if (line->starts_with(prefix))
                return line;
        }
    }

    // The top-level window (the window manager's frame, where one runs) of the named window.
    Window topNamed(const char* name)
    {
        return topLevelOf(display(), windowNamed(display(), name));
    }

    // Whether the keyboard's focus lies in the named window or its frame.
    bool hasFocus(const char* name)
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display(), &focus, &revert);
        const Window top = topNamed(name);
        return top && focus > PointerRoot && topLevelOf(display(), focus) == top;
    }

    std::unique_ptr<qxtest::ChildProgram> m_demo;
    std::vector<std::string> m_badMatches;
};

TEST_P(ModalBoxTest, TheBoxStaysAboveTheWindowItHoldsAndTakesTheKeys)
{
    const tModalCase& c = GetParam();
    if (c.windowManager)
    {
        ASSERT_TRUE(m_server->startWindowManager(*c.windowManager))
            << qxtest::desktopName(*c.windowManager) << " did not start";
    }
    m_demo = startDemo({"--while-box", c.whileBox ? c.whileBox : "nothing"}, {}, true);
    const std::optional<qxtest::tReady> ready = qxtest::parseReady(nextLine("ready"));
    ASSERT_TRUE(ready);
    // A click gives the window the keyboard for the key that opens the box (a window manager
    // that is still starting may not give it to a new window).
    ASSERT_EQ(click(ready->x + 5, ready->y + 5), 0);
    ASSERT_TRUE(qxtest::waitUntil([&] { return hasFocus("Display demo"); }));

    ASSERT_EQ(key(c.key), 0);
    ASSERT_TRUE(nextLine("box shown"));
    ASSERT_TRUE(qxtest::waitUntil([&] { return stackPlace(display(), topNamed(c.caption)) >= 0; }))
        << "no box on the screen";
    // The box has the keyboard once it shows (it takes it itself, where no window manager
    // gives it).
    ASSERT_TRUE(qxtest::waitUntil([&] { return hasFocus(c.caption); }));

    Window cover = 0;
    if (c.covered)
    {
        Window child = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        Window root = 0;
        const Window boxTop = topNamed(c.caption);
        ASSERT_TRUE(
            XGetGeometry(display(), boxTop, &root, &x, &y, &width, &height, &border, &depth));
        XTranslateCoordinates(display(), boxTop, root, 0, 0, &x, &y, &child);
        cover = XCreateSimpleWindow(display(), root, x, y, width, height, 0, 0, 0x808080);
        XStoreName(display(), cover, "Cover");
        // The test alone gives it the keyboard, and only once it shows: a window manager that
        // gave it the keyboard as it appeared would start the demo's act before then.
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = False;
        XSetWMHints(display(), cover, &hints);
        XMapRaised(display(), cover);
        ASSERT_TRUE(
            qxtest::waitUntil([&] { return stackPlace(display(), topNamed("Cover")) >= 0; }));
        // The demo that acts once the box has lost the keyboard acts at once; before the test's
        // click the cover is seen over the box with the keyboard.
        if (c.whileBox)
        {
            XSetInputFocus(display(), cover, RevertToParent, CurrentTime);
            XSync(display(), False);
        }
        else
            ASSERT_TRUE(qxtest::waitUntil(
                [&]
                {
                    XRaiseWindow(display(), cover);
                    XSetInputFocus(display(), cover, RevertToParent, CurrentTime);
                    XSync(display(), False);
                    return hasFocus("Cover") && stackPlace(display(), topNamed("Cover")) >
                                                    stackPlace(display(), topNamed(c.caption));
                }));
    }
    if (c.done)
    {
        ASSERT_TRUE(nextLine(c.done)) << "the demo did not say " << c.done;
    }
    if (c.click)
    {
        // A point of the window's client area that neither the box nor the cover hides.
        const int x = ready->x + 5, y = ready->y + 5;
        XWindowAttributes box{};
        ASSERT_TRUE(XGetWindowAttributes(display(), topNamed(c.caption), &box));
        ASSERT_TRUE(x < box.x || x >= box.x + box.width || y < box.y || y >= box.y + box.height)
            << "the point of the window lies under the box";
        ASSERT_EQ(click(x, y), 0);
    }

    // The box lies above the window it holds (and the cover), and has the keyboard.
    const auto boxInFront = [&]
    {
        const int box = stackPlace(display(), topNamed(c.caption));
        const int held = stackPlace(display(), topNamed("Display demo"));
        const int covering = cover ? stackPlace(display(), topNamed("Cover")) : -1;
        return held >= 0 && box > held && box > covering && (!cover || covering >= 0) &&
               hasFocus(c.caption);
    };
    qxtest::waitUntil(boxInFront);
    EXPECT_GT(stackPlace(display(), topNamed(c.caption)),
              stackPlace(display(), topNamed("Display demo")))
        << "the box lies under the window it holds";
    if (cover)
    {
        EXPECT_GT(stackPlace(display(), topNamed(c.caption)),
                  stackPlace(display(), topNamed("Cover")))
            << "the box stayed under the other program's window";
    }
    EXPECT_TRUE(hasFocus(c.caption)) << "the box does not have the keyboard";

    ASSERT_EQ(key("Return"), 0);
    EXPECT_EQ(nextLine("box").value_or("none"), "box " + std::to_string(c.answer));

    // The window takes the keys again; a key it reports comes after the server's answers to
    // everything the box asked of it.
    ASSERT_TRUE(qxtest::waitUntil([&] { return hasFocus("Display demo"); }));
    ASSERT_EQ(key("z"), 0);
    ASSERT_TRUE(nextLine("sizes"));
    EXPECT_TRUE(m_badMatches.empty()) << m_badMatches.front();
}

constexpr auto kOpenbox = qxtest::eDesktop::openbox;
// A manager that owns no manager selection, only the EWMH check window.
constexpr auto kFluxbox = qxtest::eDesktop::fluxbox;

const tModalCase kCases[] = {
    {"OpenboxOwnedBoxOwnerClicked", kOpenbox, "b", "Demo box", nullptr, nullptr, true, true, kNo},
    {"OpenboxTaskBoxWindowClicked", kOpenbox, "m", "Task box", nullptr, nullptr, true, true, kOk},
    {"OpenboxTaskBoxWindowShownAgain", kOpenbox, "m", "Task box", "hide-show", "shown again", false,
     false, kOk},
    {"OpenboxTaskBoxWindowMadeForeground", kOpenbox, "m", "Task box", "foreground", "foreground",
     true, false, kOk},
    {"FluxboxOwnedBoxOwnerClicked", kFluxbox, "b", "Demo box", nullptr, nullptr, true, true, kNo},
    {"FluxboxTaskBoxWindowClicked", kFluxbox, "m", "Task box", nullptr, nullptr, true, true, kOk},
    {"FluxboxTaskBoxWindowShownAgain", kFluxbox, "m", "Task box", "hide-show", "shown again", false,
     false, kOk},
    {"FluxboxTaskBoxWindowMadeForeground", kFluxbox, "m", "Task box", "foreground", "foreground",
     true, false, kOk},
    {"NoManagerOwnedBoxOwnerClicked", std::nullopt, "b", "Demo box", nullptr, nullptr, true, true,
     kNo},
    {"NoManagerTaskBoxWindowClicked", std::nullopt, "m", "Task box", nullptr, nullptr, true, true,
     kOk},
    {"NoManagerTaskBoxWindowShownAgain", std::nullopt, "m", "Task box", "hide-show", "shown again",
     false, false, kOk},
    {"NoManagerTaskBoxWindowMadeForeground", std::nullopt, "m", "Task box", "foreground",
     "foreground", true, false, kOk},
};

INSTANTIATE_TEST_SUITE_P(Boxes, ModalBoxTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<tModalCase>& info)
                         { return std::string(info.param.name); });
} // namespace
