// The control panel's content in an X11 window under a private Xvfb, served by the driver host
// in a process of its own: once "Interface connected." shows, the window's client area on the
// screen (a server-side grab) is the pane's canvas pixel for pixel; a click through xdotool on
// btnDiagnostics turns it into the Diagnostics page at the size its content asks for. Both grabs
// are saved as PNG files beside CTest's log. An open drop-down closes on a click outside the
// window. Waits are generous; nothing is timed.
#include "HostProcess.h"
#include "XvfbSession.h"

#include "ui/Framebuffer.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{
struct tArea
{
    int x = 0, y = 0, width = 0, height = 0;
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
    const std::optional<std::string> dropDownLine = m_program->waitForLine("dropdown");
    ASSERT_TRUE(dropDownLine);
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(
        std::sscanf(dropDownLine->c_str(), "dropdown %d %d %d %d", &left, &top, &right, &bottom),
        4);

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

} // namespace
