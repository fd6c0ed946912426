// The control panel's content in an X11 window under a private Xvfb, served by the driver host
// in a process of its own: once "Interface connected." shows, the window's client area on the
// screen (a server-side grab) is the pane's canvas pixel for pixel; a click through xdotool on
// btnDiagnostics turns it into the Diagnostics page at the size its content asks for. Both grabs
// are saved as PNG files beside CTest's log. An open drop-down closes on a click outside the
// window, on the desktops people run and on a bare display, and the click that closes it reaches
// nothing else; a click on one of its items chooses it. Waits are generous; nothing is timed.
#include "HostProcess.h"
#include "XvfbSession.h"

#include "ui/Framebuffer.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct tArea
{
    int x = 0, y = 0, width = 0, height = 0;
};

// A rectangle by its edges, as the program reports one.
struct tBox
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

std::optional<qxui::Framebuffer> readCanvas(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::int32_t size[2] = {};
    file.read(reinterpret_cast<char*>(size), sizeof size);
    if (!file || size[0] <= 0 || size[1] <= 0)
        return std::nullopt;
    qxui::Framebuffer canvas(size[0], size[1]);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(size[0]));
    for (int y = 0; y < size[1]; ++y)
    {
        file.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size() * 4));
        if (!file)
            return std::nullopt;
        for (int x = 0; x < size[0]; ++x)
            canvas.setPixel(x, y, row[std::size_t(x)]);
    }
    return canvas;
}

// The server's pixels of a screen area (a grab of the root window, so what is on the screen).
std::optional<qxui::Framebuffer> grab(const std::string& displayName, const tArea& area)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return std::nullopt;
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y,
                              unsigned(area.width), unsigned(area.height), AllPlanes, ZPixmap);
    std::optional<qxui::Framebuffer> out;
    if (image)
    {
        out.emplace(area.width, area.height);
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x)
                out->setPixel(x, y,
                              0xFF000000u | (std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return out;
}

int differingPixels(const qxui::Framebuffer& a, const qxui::Framebuffer& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += (a.pixel(x, y) & 0xFFFFFFu) != (b.pixel(x, y) & 0xFFFFFFu);
    return count;
}

class ViewsOnX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qxtest::hasProgram("Xvfb") || !qxtest::hasProgram("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are not installed (scripts/setup installs them)";
        m_folder = ::testing::TempDir() + "views_x11_" + std::to_string(::getpid());
        std::filesystem::create_directories(m_folder);
        ASSERT_TRUE(m_host.start()) << m_host.process().output();
        m_server = std::make_unique<qxtest::XvfbSession>();
        ASSERT_FALSE(m_server->display().empty()) << "Xvfb did not start";
        // The pointer away from where the window will be, so nothing is hovered.
        ASSERT_EQ(m_server->xdotool({"mousemove", "1010", "760"}), 0);
    }
    void TearDown() override
    {
        m_program.reset();
        if (m_host.process().running())
            m_host.quit();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Starts the program on the display; its "connected" line once the panel shows the device
    // (none when it did not start or never connected).
    std::optional<std::string> startProgram()
    {
        std::vector<std::string> environment = m_host.environment();
        environment.push_back("DISPLAY=" + m_server->display());
        environment.push_back("QX_DISPLAY_BACKEND=x11");
        m_program = std::make_unique<qxtest::ChildProgram>(
            QX_VIEWS_X11_PROGRAM, std::vector<std::string>{m_folder}, environment);
        if (!m_program->started())
            return std::nullopt;
        return m_program->waitForLine("connected", std::chrono::seconds(120));
    }

    // Where the program says its sample rate's drop-down lies in its client area (none when it
    // does not say).
    std::optional<tBox> waitForDropDown()
    {
        const std::optional<std::string> line = m_program->waitForLine("dropdown");
        tBox box;
        if (!line || std::sscanf(line->c_str(), "dropdown %d %d %d %d", &box.left, &box.top,
                                 &box.right, &box.bottom) != 4)
            return std::nullopt;
        return box;
    }

    // Grabs the area until it equals the program's latest canvas (a generous wait while the
    // server catches up); the last grab and how many pixels differed (-1: sizes differ).
    std::pair<std::optional<qxui::Framebuffer>, int> grabUntilCanvas(const tArea& area)
    {
        std::optional<qxui::Framebuffer> seen;
        int differing = -2;
        for (int attempt = 0; attempt < 300 && differing != 0; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::optional<qxui::Framebuffer> canvas = readCanvas(m_folder + "/canvas.pixels");
            seen = grab(m_server->display(), area);
            if (canvas && seen)
                differing = differingPixels(*canvas, *seen);
        }
        return {seen, differing};
    }

    std::string m_folder;
    hosttest::HostProcess m_host{""}; // the host's own driver module, qorx4usb
    std::unique_ptr<qxtest::XvfbSession> m_server;
    std::unique_ptr<qxtest::ChildProgram> m_program;
};

TEST_F(ViewsOnX11, TheScreenShowsTheCanvasAndTheDiagnosticsButtonChangesThePage)
{
    const std::optional<std::string> connected = startProgram();
    ASSERT_TRUE(connected) << "no \"Interface connected.\"\n" << m_host.process().output();
    tArea area;
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(connected->c_str(), "connected %d %d %d %d %d %d %d %d", &area.x, &area.y,
                          &area.width, &area.height, &left, &top, &right, &bottom),
              8);
    auto [settings, settingsDiffering] = grabUntilCanvas(area);
    ASSERT_TRUE(settings);
    const std::string settingsShot = std::string(QX_VIEWS_SHOT_DIR) + "/views_x11_connected.png";
    EXPECT_TRUE(settings->savePng(settingsShot));
    EXPECT_EQ(settingsDiffering, 0) << "the screen is not the canvas; see " << settingsShot;
    std::printf("screenshot: %s\n", settingsShot.c_str());

    // A click on btnDiagnostics through the X server.
    ASSERT_EQ(m_server->xdotool({"mousemove", std::to_string(area.x + (left + right) / 2),
                                 std::to_string(area.y + (top + bottom) / 2), "click", "1"}),
              0);
    const std::optional<std::string> diagnostics =
        m_program->waitForLine("diagnostics", std::chrono::seconds(120));
    ASSERT_TRUE(diagnostics) << "the Diagnostics page never showed at its size";
    tArea page;
    int fitWidth = 0, fitHeight = 0;
    ASSERT_EQ(std::sscanf(diagnostics->c_str(), "diagnostics %d %d %d %d %d %d", &page.x, &page.y,
                          &page.width, &page.height, &fitWidth, &fitHeight),
              6);
    EXPECT_EQ(page.width, fitWidth);
    EXPECT_EQ(page.height, fitHeight);
    EXPECT_NE(page.height, area.height) << "the window kept the Audio Settings page's size";
    auto [diagnosticsShot, diagnosticsDiffering] = grabUntilCanvas(page);
    ASSERT_TRUE(diagnosticsShot);
    const std::string shotPath = std::string(QX_VIEWS_SHOT_DIR) + "/views_x11_diagnostics.png";
    EXPECT_TRUE(diagnosticsShot->savePng(shotPath));
    EXPECT_EQ(diagnosticsDiffering, 0) << "the screen is not the canvas; see " << shotPath;
    std::printf("screenshot: %s\n", shotPath.c_str());
}
// A drop-down left open closes when the user clicks outside the window, where the window manager
// takes the window's activation away for that click (openbox does): on another program's window
// and on the desktop.
TEST_F(ViewsOnX11, AnOpenDropDownClosesOnAClickOutsideTheWindow)
{
    ASSERT_TRUE(m_server->startWindowManager());
    const std::optional<std::string> connected = startProgram();
    ASSERT_TRUE(connected) << "no \"Interface connected.\"\n" << m_host.process().output();
    tArea area;
    ASSERT_EQ(std::sscanf(connected->c_str(), "connected %d %d %d %d", &area.x, &area.y,
                          &area.width, &area.height),
              4);
    const std::optional<tBox> dropDown = waitForDropDown();
    ASSERT_TRUE(dropDown) << "the program did not say where its drop-down is";
    const auto [left, top, right, bottom] = *dropDown;

    // Another program's window, below the panel's.
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    const Window other =
        XCreateSimpleWindow(display, DefaultRootWindow(display), area.x, area.y + area.height + 60,
                            200, 150, 0, 0, WhitePixel(display, DefaultScreen(display)));
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    XSetWMNormalHints(display, other, &hints);
    XMapWindow(display, other);
    XSync(display, False);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));

    struct tCase
    {
        const char* name;
        std::vector<std::string> click;
    };
    const tCase cases[] = {
        {"another window",
         {"mousemove", "--sync", "--window", std::to_string(other), "100", "75", "click", "1"}},
        {"the desktop",
         {"mousemove", "--sync", std::to_string(width - 10), std::to_string(height - 10), "click",
          "1"}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m_server->xdotool({"mousemove", std::to_string(area.x + (left + right) / 2),
                                     std::to_string(area.y + (top + bottom) / 2), "click", "1"}),
                  0);
        EXPECT_EQ(m_program->waitForLine("popups").value_or("none"), "popups 1");
        ASSERT_EQ(m_server->xdotool(c.click), 0);
        EXPECT_EQ(m_program->waitForLine("popups", std::chrono::seconds(20)).value_or("none"),
                  "popups 0");
    }
    XCloseDisplay(display);
}

struct tDesktopCase
{
    const char* name;
    std::optional<qxtest::eDesktop> desktop; // none: a bare display
};

void PrintTo(const tDesktopCase& c, std::ostream* out)
{
    *out << c.name;
}

class DropDownOnDesktop : public ViewsOnX11, public ::testing::WithParamInterface<tDesktopCase>
{
protected:
    // The point's window among the screen's top-level windows (0: the desktop, the root window).
    static Window topLevelAt(Display* display, int x, int y)
    {
        Window child = 0;
        int atX = 0, atY = 0;
        XTranslateCoordinates(display, DefaultRootWindow(display), DefaultRootWindow(display), x, y,
                              &atX, &atY, &child);
        return child;
    }

    // Presses the server reported to the window since the last call.
    static int pressesOn(Display* display, Window window)
    {
        XSync(display, False);
        int presses = 0;
        XEvent event;
        while (XCheckWindowEvent(display, window, ButtonPressMask | ButtonReleaseMask, &event))
            presses += event.type == ButtonPress;
        return presses;
    }

    // The window the program shows, by its title (a manager may have put it in a frame of its
    // own); 0 for none.
    static Window windowTitled(Display* display, Window parent, const char* title)
    {
        char* name = nullptr;
        const bool found = XFetchName(display, parent, &name) && name && std::string(name) == title;
        if (name)
            XFree(name);
        if (found)
            return parent;
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        Window match = 0;
        if (XQueryTree(display, parent, &root, &up, &children, &count))
        {
            for (unsigned i = 0; i < count && !match; ++i)
                match = windowTitled(display, children[i], title);
            if (children)
                XFree(children);
        }
        return match;
    }

    void click(int x, int y)
    {
        ASSERT_EQ(m_server->xdotool(
                      {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}),
                  0);
    }
};

// Where the panel stays the active window after a click outside it (on a bare display; on the
// desktop under fluxbox; on i3's bar; on a window no manager handles, everywhere), that click
// closes the open drop-down all the same, as one closes on the platform, and goes no further.
// Openbox takes the activation for a click on the desktop, which closed it before the window
// held the capture.
TEST_P(DropDownOnDesktop, AClickOutsideClosesItUnheardAndAClickOnAnItemChoosesIt)
{
    if (const std::optional<qxtest::eDesktop> desktop = GetParam().desktop)
    {
        if (!qxtest::hasProgram(qxtest::desktopName(*desktop)) ||
            (*desktop == qxtest::eDesktop::openbox && !qxtest::hasProgram("trayer")))
            GTEST_SKIP() << qxtest::desktopName(*desktop)
                         << " is not installed (scripts/setup installs it)";
        ASSERT_TRUE(m_server->startDesktop(*desktop));
    }
    ASSERT_TRUE(startProgram()) << "no \"Interface connected.\"\n" << m_host.process().output();
    const std::optional<tBox> dropDown = waitForDropDown();
    ASSERT_TRUE(dropDown) << "the program did not say where its drop-down is";
    const auto [left, top, right, bottom] = *dropDown;
    const std::optional<std::string> clientLine = m_program->waitForLine("client");
    tArea area;
    ASSERT_TRUE(clientLine &&
                std::sscanf(clientLine->c_str(), "client %d %d", &area.x, &area.y) == 2);
    const std::optional<std::string> rateLine = m_program->waitForLine("samplerate");
    ASSERT_TRUE(rateLine);

    // The client area where the server shows it: the manager places the window as it sees fit.
    const std::unique_ptr<Display, int (*)(Display*)> connection(
        XOpenDisplay(m_server->display().c_str()), XCloseDisplay);
    Display* display = connection.get();
    ASSERT_NE(display, nullptr);
    const Window panel = windowTitled(display, DefaultRootWindow(display), "Kelvane Audio 2");
    ASSERT_NE(panel, 0u);
    Window child = 0;
    XTranslateCoordinates(display, panel, DefaultRootWindow(display), area.x, area.y, &area.x,
                          &area.y, &child);
    const int dropDownX = area.x + (left + right) / 2;
    const int dropDownY = area.y + (top + bottom) / 2;
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    // Another program's window that no manager handles, as a notification shows: it takes no
    // focus, so a click on it leaves the panel the active window everywhere.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask;
    const Window other = XCreateWindow(display, DefaultRootWindow(display), width - 180, 20, 160,
                                       100, 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display, other);
    XSync(display, False);
    struct tTarget
    {
        std::string name;
        int x, y;
        Window window; // 0: the root window
    };
    std::vector<tTarget> targets{{"another program's window", width - 100, 70, other}};
    // The desktop: a point along the screen's edges that no window covers. A tiling manager
    // (i3) leaves none: its bar along the edge stands in for it.
    const int edges[][2] = {{width - 3, height / 2}, {width - 3, height - 3}, {3, height - 3}};
    const auto desktop =
        std::find_if(std::begin(edges), std::end(edges),
                     [&](const int* at) { return topLevelAt(display, at[0], at[1]) == 0; });
    if (desktop != std::end(edges))
    {
        targets.push_back({"the desktop", (*desktop)[0], (*desktop)[1], 0});
    }
    else
    {
        const Window panelTop = topLevelAt(display, dropDownX, dropDownY);
        const auto bar = std::find_if(std::begin(edges), std::end(edges),
                                      [&](const int* at)
                                      {
                                          const Window top = topLevelAt(display, at[0], at[1]);
                                          return top != panelTop && top != other;
                                      });
        ASSERT_NE(bar, std::end(edges)) << "neither the desktop nor a bar shows along the edges";
        targets.push_back({"the bar along the screen's edge", (*bar)[0], (*bar)[1],
                           topLevelAt(display, (*bar)[0], (*bar)[1])});
    }

    for (const tTarget& target : targets)
    {
        SCOPED_TRACE(target.name);
        click(dropDownX, dropDownY);
        ASSERT_EQ(m_program->waitForLine("popups").value_or("none"), "popups 1");
        pressesOn(display, other);
        click(target.x, target.y);
        const std::string closed =
            m_program->waitForLine("popups", std::chrono::seconds(20)).value_or("none");
        EXPECT_EQ(closed, "popups 0");
        if (target.window == other)
        {
            EXPECT_EQ(pressesOn(display, other), 0) << "the closing click went on to the window";
        }
        // Left open, the drop-down closes by its own button for the next round.
        if (closed != "popups 0")
        {
            click(dropDownX, dropDownY);
            ASSERT_EQ(m_program->waitForLine("popups").value_or("none"), "popups 0");
        }
    }

    // A click on an item of the open drop-down chooses it.
    click(dropDownX, dropDownY);
    ASSERT_EQ(m_program->waitForLine("popups").value_or("none"), "popups 1");
    const std::string current = rateLine->substr(std::string("samplerate ").size());
    std::optional<std::string> chosen;
    int itemX = 0, itemY = 0;
    for (std::optional<std::string> line; !chosen && (line = m_program->waitForLine("item"));)
    {
        int itemLeft = 0, itemTop = 0, itemRight = 0, itemBottom = 0;
        char text[64] = {};
        if (std::sscanf(line->c_str(), "item %d %d %d %d %63s", &itemLeft, &itemTop, &itemRight,
                        &itemBottom, text) == 5 &&
            !current.starts_with(text))
        {
            chosen = text;
            itemX = area.x + (itemLeft + itemRight) / 2;
            itemY = area.y + (itemTop + itemBottom) / 2;
        }
    }
    ASSERT_TRUE(chosen) << "the drop-down showed no item but " << current;
    click(itemX, itemY);
    EXPECT_EQ(m_program->waitForLine("popups").value_or("none"), "popups 0");
    const std::string rate = m_program->waitForLine("samplerate").value_or("none");
    EXPECT_TRUE(rate.starts_with("samplerate " + *chosen)) << rate;
}

const tDesktopCase kDesktops[] = {
    {"BareDisplay", std::nullopt},
    {"Fluxbox", qxtest::eDesktop::fluxbox},
    {"Openbox", qxtest::eDesktop::openbox},
    {"I3", qxtest::eDesktop::i3},
};

INSTANTIATE_TEST_SUITE_P(Displays, DropDownOnDesktop, ::testing::ValuesIn(kDesktops),
                         [](const ::testing::TestParamInfo<tDesktopCase>& info)
                         { return std::string(info.param.name); });
} // namespace
