// The program's start-up: the tab the command line names, the window and its tray icon, the
// preferences applied, and what exit leaves behind in the driver.
#include "ProgramFixture.h"

#include "cplapp/ControlPanelCommands.h"
#include "cplviews/DiagnosticsTab.h"

#include "qx/uia/Application.h"
#include "qx/uia/SysTrayIcon.h"

#include <qorx4/ControlRecords.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/HeadlessBackend.h"
#include "ui/IconImage.h"
#include "win/Icons.h"
#include "win/Libraries.h"
#include "win/Window.h"
#include "win/WindowPosition.h"
#include "win/WindowSearch.h"

namespace cpltest
{
namespace
{
using namespace ControlPanelCommands;
using QX::Registry::Value;

// Tests the control panel program's start-up through ProgramFixture: startProgram launches it with
// command-line arguments, window() and harness() inspect the result, and endProgram shuts it down
// so a loop can start it again. The helpers read icon bytes from the test icon folder and from the
// executable's resources, so the tray icon can be compared picture by picture with its source
// files. Tray calls recorded by the headless backend are checked in the order they were made. The
// exit test calls releaseApplication directly while the window still exists, then reads the
// driver's latency report.
std::string fileBytes(const std::string& name)
{
    // Opened in binary mode so the bytes compare unchanged with resource data; a file that cannot
    // be opened yields an empty string.
    std::ifstream file(std::string(QX_TEST_ICONS_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string resourceBytes(HMODULE module, HRSRC resource)
{
    // A null resource handle, or data that cannot be locked, yields an empty string;
    // SizeofResource supplies the length, so zero bytes inside PNG data are kept.
    const void* data = resource ? LockResource(LoadResource(module, resource)) : nullptr;
    return data ? std::string(static_cast<const char*>(data), SizeofResource(module, resource))
                : std::string();
}

// The images a module's icon group names, in the group's order (an icon directory: 6 bytes, then
// 14 per image with the image's number last).
std::vector<std::string> groupPictures(HMODULE module, const char* group)
{
    const std::string directory =
        resourceBytes(module, FindResourceA(module, group, RT_GROUP_ICON));
    std::vector<std::string> images;
    // Each 14-byte entry starts after the 6-byte header, and a truncated trailing entry is
    // skipped; for example, two images make 34 bytes, with entries at offsets 6 and 20. An empty
    // or missing directory gives no images.
    for (std::size_t entry = 6; entry + 14 <= directory.size(); entry += 14)
    {
        // The image number is little-endian in the entry's last two bytes: 0x05 followed by 0x00
        // gives 5.
        const unsigned id = static_cast<unsigned char>(directory[entry + 12]) |
                            static_cast<unsigned char>(directory[entry + 13]) << 8;
        images.push_back(
            resourceBytes(module, FindResourceA(module, MAKEINTRESOURCEA(id), RT_ICON)));
    }
    return images;
}

class StartUpTest : public ProgramFixture
{
};

TEST_F(StartUpTest, TheTabFlagIsCaseSensitiveItsValueIsNot)
{
    const struct
    {
        const char* name;
        std::u16string arguments;
        QX::GP::s32 tab;
    } cases[] = {
        {"slash", u"/tab=diagnostics", ControlPanel::eTab_Diagnostics},
        {"dash, value in capitals", u"-tab=DIAGNOSTICS", ControlPanel::eTab_Diagnostics},
        {"settings", u"/tab=settings", ControlPanel::eTab_AudioSettings},
        {"prefix in capitals", u"-TAB=diagnostics", ControlPanel::eTab_AudioSettings},
        {"plain parameter", u"tab=diagnostics", ControlPanel::eTab_AudioSettings},
        {"unknown tab", u"/tab=other", ControlPanel::eTab_AudioSettings},
        {"nothing", u"", ControlPanel::eTab_AudioSettings},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(startProgram(entry.arguments));
        ASSERT_NE(window(), nullptr);
        EXPECT_EQ(window()->getRootPanel()->getCurrentTab(), entry.tab);
        // The page on the screen is the one selected.
        const QX::QWL::Widget* page = harness().find(
            entry.tab == ControlPanel::eTab_Diagnostics ? u"DiagnosticsTab" : u"AudioSettingsTab");
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->isShown());
        // Ending the program after each case lets the next case start a fresh instance with its
        // own arguments.
        endProgram();
    }
}

TEST_F(StartUpTest, TheWindowShowsTheRootUnderItsTitleAndTheDeviceConnected)
{
    ASSERT_TRUE(startProgram());
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(shownOnScreen());
    EXPECT_TRUE(window()->isVisible());
    // The zeroed buffer keeps the comparison terminated even if no text is copied.
    char16_t title[128] = {};
    GetWindowTextW(handle(), title, 128);
    EXPECT_EQ(std::u16string(title), kTitle);
    EXPECT_EQ(std::u16string(app()->getName()), kTitle);
    // The client area is the root's size.
    const QX::GP::Rect client = window()->getRect(true);
    EXPECT_EQ(client.getWidth(), window()->getRootPanel()->getWidth());
    EXPECT_EQ(client.getHeight(), window()->getRootPanel()->getHeight());
    EXPECT_EQ(harness().find(u"RootPanel"), window()->getRootPanel().get());
    // The device in process was found: the views show it connected.
    EXPECT_TRUE(window()->getRootPanel()->isDeviceConnected());
    ASSERT_NE(ControlPanelApp::getClient(), nullptr);
    EXPECT_TRUE(ControlPanelApp::getClient()->isOpen());
    harness().saveShot("cpl-program-start");
}

TEST_F(StartUpTest, TheTrayIconComesWithTheShortTipThenTheTitleAndTheTrayPictures)
{
    ASSERT_TRUE(startProgram());
    // The icon is added with the short tip, then changed to the program title.
    const auto calls = qxui::headless().trayCalls();
    // Exactly two calls are allowed: any extra add or modify would fail here.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].action, qxui::eTrayAction::add);
    EXPECT_EQ(calls[0].icon.tip, u"KA2");
    EXPECT_EQ(calls[1].action, qxui::eTrayAction::modify);
    EXPECT_EQ(calls[1].icon.tip, kTitle);
    // The icon it is changed to is the program's "SYSTEMTRAY" group, with the tray pictures.
    ASSERT_TRUE(calls[1].icon.hasIcon);
    const HICON icon = reinterpret_cast<HICON>(calls[1].icon.icon);
    ASSERT_NE(icon, nullptr) << "no icon for the tray";
    const HMODULE program = GetModuleHandleW(nullptr);
    // Matching the handle LoadIconW gives for the same group shows the tray uses that resource
    // rather than a copy made elsewhere.
    EXPECT_EQ(icon, LoadIconW(program, u"SYSTEMTRAY"));
    HINSTANCE owner = nullptr;
    ASSERT_TRUE(qxwin::describeIcon(icon, &owner, nullptr, nullptr));
    EXPECT_EQ(owner, program);
    // The group's images, in group order, must equal the PNG files byte for byte, so the resources
    // hold them unconverted.
    EXPECT_EQ(groupPictures(program, "SYSTEMTRAY"),
              (std::vector<std::string>{fileBytes("tray-16.png"), fileBytes("tray-32.png")}));
    // The notification area gets those pictures to draw.
    ASSERT_NE(calls[1].icon.images, nullptr);
    ASSERT_EQ(calls[1].icon.images->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        // The images are compared after decoding, so the check covers the pixels the notification
        // area draws, not only their sizes.
        const std::string png = fileBytes(i == 0 ? "tray-16.png" : "tray-32.png");
        qxui::tIconImage expected;
        ASSERT_TRUE(qxui::decodePngImage(png.data(), png.size(), expected));
        const qxui::tIconImage& shown = (*calls[1].icon.images)[i];
        EXPECT_EQ(shown.width, expected.width);
        EXPECT_EQ(shown.height, expected.height);
        EXPECT_EQ(shown.pixels, expected.pixels) << "picture " << i;
    }
    QX::UIA::SysTrayIcon* tray = QX::UIA::SysTrayIcon::getInstance();
    // The default command runs on a double click and shows the window; the prepare command runs
    // before the tray menu opens.
    EXPECT_EQ(tray->getDefaultCommand(), CMD_SHOW_WINDOW);
    EXPECT_EQ(tray->getPrepareCommand(), CMD_PREPARE_TRAY_MENU);
}

TEST_F(StartUpTest, StartMinimizedLeavesOnlyTheTrayIcon)
{
    // The value is written before start-up, because preferences are read when the program starts.
    putValue(kProgramKey, u"StartMinimized", Value::fromDword(1));
    ASSERT_TRUE(startProgram());
    ASSERT_NE(window(), nullptr);
    EXPECT_FALSE(shownOnScreen());
    EXPECT_FALSE(window()->isVisible());
    // No framebuffer means the hidden window was never painted.
    EXPECT_FALSE(qxui::headless().framebuffer(reinterpret_cast<qxui::WindowId>(handle())));
    ASSERT_FALSE(qxui::headless().trayCalls().empty());
    // The "-" entry is the menu's separator.
    EXPECT_EQ(openTrayMenu(), (std::vector<std::string>{"Show Control Panel", "-", "Quit"}));
    // A double click shows it.
    doubleClickTray();
    EXPECT_TRUE(shownOnScreen());
    EXPECT_TRUE(window()->isVisible());
}

TEST_F(StartUpTest, TheTooltipPreferenceIsAppliedAndReadAsADwordOnly)
{
    const struct
    {
        const char* name;
        std::optional<Value> value;
        bool enabled;
    } cases[] = {
        {"none", std::nullopt, true},
        {"off", Value::fromDword(0), false},
        {"on", Value::fromDword(1), true},
        {"text", Value::fromString(u"0"), true},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // Writing only when a value is present relies on "none" running first, since later cases
        // overwrite the same value and nothing deletes it.
        if (entry.value)
            putValue(kProgramKey, u"ShowTooltips", *entry.value);
        ASSERT_TRUE(startProgram());
        EXPECT_EQ(window()->getRootPanel()->getHelpManager().m_bEnabled, entry.enabled);
        chooseFromMenuBar(1, 0);
        EXPECT_EQ(isChecked(CMD_SHOW_TOOLTIPS), entry.enabled);
        endProgram();
    }
}

TEST_F(StartUpTest, ExitStopsALatencyTestTheWindowLeftRunningBeforeTheClientGoes)
{
    ASSERT_TRUE(startProgram(u"/tab=diagnostics"));
    // What the page's Start button does.
    window()->getRootPanel()->getDiagnosticsTab()->toggleTest();
    // The ticks let the start request reach the driver before the driver's report is read.
    harness().ticks(3);
    ASSERT_TRUE(window()->getRootPanel()->getDiagnosticsTab()->isTestRunning());
    tLatencyReport report{};
    ASSERT_TRUE(harness().reader().readLatencyReport(&report, sizeof report));
    ASSERT_EQ(report.running, 1);

    // The loop ended without the window going (a quit message from elsewhere): the program's
    // exit runs with the window still there.
    const HWND main = handle();
    // Releasing the application with the window still open must stop the running test, close the
    // client and destroy the window.
    m_module->releaseApplication();
    EXPECT_EQ(ControlPanelApp::getClient(), nullptr);
    EXPECT_FALSE(IsWindow(main));
    // Further ticks let the driver process the stop before its running flag is read again.
    harness().ticks(2);
    ASSERT_TRUE(harness().reader().readLatencyReport(&report, sizeof report));
    EXPECT_EQ(report.running, 0);
}

TEST_F(StartUpTest, TheProgramKeepsOneAnchorForItsInstance)
{
    ASSERT_TRUE(startProgram());
    // A message-only window carrying the anchor name exists while the program runs.
    EXPECT_NE(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, ControlPanelApp::kInstanceAnchor),
              nullptr);
}
} // namespace
} // namespace cpltest
