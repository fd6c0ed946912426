// Monitors and desktop answers of the headless display, shell requests (recorded, and the
// desktop opener started without a shell), and version blocks read through a module's path.
#include "WaitUntil.h"
#include "ui/DesktopOpener.h"
#include "ui/HeadlessBackend.h"

#include "win/Libraries.h"
#include "win/Monitors.h"
#include "win/Resources.h"
#include "win/Shell.h"
#include "win/Version.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// The LPARAM carries the vector to fill; each monitor's handle and rectangle are appended, and
// TRUE lets the enumeration go on.
BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT rect, LPARAM data)
{
    auto* out = reinterpret_cast<std::vector<std::pair<HMONITOR, RECT>>*>(data);
    out->emplace_back(monitor, *rect);
    return TRUE;
}

class DisplayAnswersTest : public ::testing::Test
{
protected:
    void SetUp() override { qxui::headless().reset(); }
    void TearDown() override { qxui::headless().reset(); }
};

TEST_F(DisplayAnswersTest, MonitorsAreListedInTheDisplaysOrderWithTheirWorkAreas)
{
    // Each monitor is given as its rectangle and its work area; the first listed, at x 1920, is
    // the primary one, so order and not position decides which is primary.
    qxui::headless().setMonitors(
        {{{1920, 0, 3200, 1024}, {1920, 0, 3200, 984}}, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
    std::vector<std::pair<HMONITOR, RECT>> found;
    ASSERT_TRUE(
        EnumDisplayMonitors(nullptr, nullptr, &collectMonitor, reinterpret_cast<LPARAM>(&found)));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].second.left, 1920);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(found[1].first, &info));
    EXPECT_EQ(info.rcWork.bottom, 1040);
    EXPECT_EQ(info.dwFlags, 0u);
    ASSERT_TRUE(GetMonitorInfoW(found[0].first, &info));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    // With a clip rectangle only monitors meeting it are enumerated: 0,0 to 100,100 lies on the
    // second monitor alone.
    const RECT clip{0, 0, 100, 100};
    found.clear();
    EnumDisplayMonitors(nullptr, &clip, &collectMonitor, reinterpret_cast<LPARAM>(&found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].second.left, 0);
}

TEST_F(DisplayAnswersTest, WithoutMonitorsTheDesktopCallsAnswerOrFailAsSet)
{
    // No monitors, and a desktop whose taskbar and work area are empty: those two queries fail
    // while the screen size still answers.
    qxui::headless().setMonitors({});
    qxui::tDesktop desktop;
    desktop.screenWidth = 1280;
    desktop.screenHeight = 720;
    desktop.taskbar.reset();
    desktop.workArea.reset();
    qxui::headless().setDesktop(desktop);
    int calls = 0;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, LPRECT, LPARAM data) -> BOOL
        {
            ++*reinterpret_cast<int*>(data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&calls));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    EXPECT_FALSE(SHAppBarMessage(ABM_GETTASKBARPOS, &bar));
    RECT area{};
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    RECT screen{};
    // The desktop window's rectangle comes from the desktop's screen size, not from any monitor.
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &screen));
    EXPECT_EQ(screen.right, 1280);
    EXPECT_EQ(screen.bottom, 720);
}

TEST_F(DisplayAnswersTest, ShellRequestsAreRecordedAndAnsweredAsScripted)
{
    // The scripted 31 answers only the next request; the one after gets 42. Values above 32 are
    // successes, as ShellExecute reports them.
    qxui::headless().scriptShellResult(31);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(
                  ShellExecuteW(nullptr, u"open", u"C:\\a.xyz", nullptr, nullptr, 1)),
              31);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(
                  ShellExecuteA(nullptr, "open", "https://example.org/\xE9", nullptr, nullptr, 1)),
              42);
    const std::vector<qxui::tShellRequest> requests = qxui::headless().shellRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].file, u"C:\\a.xyz");
    EXPECT_EQ(requests[0].operation, u"open");
    EXPECT_EQ(requests[1].file, u"https://example.org/\u00E9") << "ANSI text is Windows-1252";
}

TEST(DesktopOpenerTest, TheTargetOfAnOpenWithRequestIsThePath)
{
    qxui::tShellRequest request;
    request.file = u"rundll32.exe";
    // For an Open With request through rundll32 the target is the path after the command, with
    // backslashes turned into slashes; an address keeps its backslashes.
    request.parameters = u"shell32.dll,OpenAs_RunDLL C:\\docs\\a b.xyz";
    EXPECT_EQ(qxui::shellTarget(request), u"C:/docs/a b.xyz");
    request.file = u"https://example.org/a\\b";
    request.parameters.clear();
    EXPECT_EQ(qxui::shellTarget(request), u"https://example.org/a\\b");
}

// What the desktop's opener is given for a request made through the shell: a Win32 drive path
// as the file it names here (drive C is the root), an address and a relative name as they stand.
TEST_F(DisplayAnswersTest, TheOpenerIsGivenTheFileADrivePathNames)
{
    struct tCase
    {
        const char16_t* file;
        const char16_t* parameters;
        const char16_t* target;
    };
    // A drive C path in either case and with either slash becomes a path from the root; an address
    // stays as it is, and a relative name only has its backslashes turned.
    const tCase cases[] = {
        {u"C:\\docs\\a b.pdf", nullptr, u"/docs/a b.pdf"},
        {u"c:/docs/guide.pdf", nullptr, u"/docs/guide.pdf"},
        {u"rundll32.exe", u"shell32.dll,OpenAs_RunDLL C:\\docs\\a b.xyz", u"/docs/a b.xyz"},
        {u"https://example.org/kb", nullptr, u"https://example.org/kb"},
        {u"docs\\a.pdf", nullptr, u"docs/a.pdf"},
    };
    for (const tCase& c : cases)
    {
        ShellExecuteW(nullptr, u"open", c.file, c.parameters, nullptr, 1);
        const std::vector<qxui::tShellRequest> requests = qxui::headless().shellRequests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().file, c.file) << "the request itself is kept as made";
        EXPECT_EQ(qxui::shellTarget(requests.back()), c.target);
    }
}

TEST(DesktopOpenerTest, TheOpenerGetsTheTargetAsOneArgumentAndNeverAnOption)
{
    const std::string folder = ::testing::TempDir();
    const std::string script = folder + "opener_probe.sh";
    const std::string output = folder + "opener_probe.out";
    // Drops output left by an earlier run, so the wait below only sees what this run wrote.
    std::remove(output.c_str());
    {
        std::ofstream file(script);
        // The probe writes the argument count and the first argument to a temporary file and moves
        // it into place, so the reader never sees a half-written file.
        file << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << output << ".tmp'\nmv '" << output
             << ".tmp' '" << output << "'\n";
    }
    chmod(script.c_str(), 0755);
    // Results of 32 or less are failures: a target that looks like an option is refused rather
    // than passed on, and an empty target or a missing opener fails too.
    EXPECT_EQ(qxui::spawnOpener(script.c_str(), u"-n"), 5);
    EXPECT_EQ(qxui::spawnOpener(script.c_str(), u""), 2);
    EXPECT_EQ(qxui::spawnOpener("/nonexistent/opener", u"a"), 2);
    // The shell characters must reach the probe untouched as one argument, which the count of 1
    // checked below confirms.
    EXPECT_GT(qxui::spawnOpener(script.c_str(), u"a b; touch x $(id)"), 32);
    std::string seen;
    // The opener runs on its own, so the test waits for the probe's file to appear.
    qxtest::waitUntil(
        [&]
        {
            std::ifstream in(output);
            return std::getline(in, seen) && !seen.empty();
        });
    EXPECT_EQ(seen, "1|a b; touch x $(id)");
    std::remove(output.c_str());
    std::remove(script.c_str());
}

// An open that fails is told to the user, not dropped: an opener that is not installed at once,
// one that finds no program for the target when it ends.
TEST(DesktopOpenerTest, AMissingOrFailingOpenerIsReported)
{
    // A failure found when the opener ends is reported after the call returns, so the callback
    // guards the list with the lock and wakes the waiter below.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::u16string> reports;
    // The previous report is kept and put back at the end, so later tests see it unchanged.
    const qxui::OpenFailureReport previous = qxui::setOpenFailureReport(
        [&](const std::u16string& message)
        {
            std::lock_guard guard(lock);
            reports.push_back(message);
            arrived.notify_all();
        });
    auto has = [](const std::u16string& text, const char16_t* part)
    { return text.find(part) != std::u16string::npos; };

    // No xdg-open on the PATH.
    const std::string folder = ::testing::TempDir() + "no_opener_" + std::to_string(getpid());
    mkdir(folder.c_str(), 0755);
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    // PATH points at an empty folder so xdg-open cannot be found, and is restored right after the
    // call, before any assertion can end the test early.
    setenv("PATH", folder.c_str(), 1);
    const int missing = qxui::spawnOpener("xdg-open", u"https://example.org/kb");
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_LE(missing, 32);
    {
        // A missing opener is reported before spawnOpener returns, so the report is checked
        // without waiting.
        std::lock_guard guard(lock);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(has(reports[0], u"\"https://example.org/kb\""));
        EXPECT_TRUE(has(reports[0], u"xdg-open"));
        EXPECT_TRUE(has(reports[0], u"not installed"));
    }

    // An opener that starts but finds nothing to open the target with (xdg-open's status 3).
    const std::string script = folder + "/opener_without_program.sh";
    {
        std::ofstream file(script);
        file << "#!/bin/sh\nexit 3\n";
    }
    chmod(script.c_str(), 0755);
    // The script starts, so the call succeeds; its exit status 3 is only reported once it ends,
    // and the wait below allows two minutes for that.
    EXPECT_GT(qxui::spawnOpener(script.c_str(), u"/docs/guide.pdf"), 32);
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(
            arrived.wait_for(guard, std::chrono::minutes(2), [&] { return reports.size() == 2; }));
        EXPECT_TRUE(has(reports[1], u"\"/docs/guide.pdf\""));
        EXPECT_TRUE(has(reports[1], u"no program"));
    }
    qxui::setOpenFailureReport(previous);
    std::remove(script.c_str());
    rmdir(folder.c_str());
}

TEST(VersionInfoTest, TheProgramsVersionBlockIsReadThroughItsPath)
{
    const std::vector<BYTE> block =
        qxwin::buildVersionResource(0x00010002, 0x00030004, u"000004b0",
                                    {{u"CompanyName", u"Kelvane"}, {u"FileVersion", u"1.2.3.4"}});
    char16_t path[1024] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, path, 1024), 0u);
    // Seeded with 7 to show the call writes 0 into it.
    DWORD handle = 7;
    EXPECT_EQ(GetFileVersionInfoSizeW(path, &handle), 0u) << "no version block yet";
    EXPECT_EQ(handle, 0u);

    // The block is added to the running program's own module, under RT_VERSION with id 1, so the
    // program's path now yields it.
    qxwin::addResource(nullptr, MAKEINTRESOURCEA(RT_VERSION), MAKEINTRESOURCEA(1), block.data(),
                       block.size());
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    ASSERT_GE(size, block.size());
    std::vector<BYTE> copy(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, copy.data()));
    void* value = nullptr;
    UINT length = 0;
    // Built as 000004b0 and found as 000004B0, so the block's name is matched without regard to
    // case.
    ASSERT_TRUE(
        VerQueryValueA(copy.data(), "\\StringFileInfo\\000004B0\\FileVersion", &value, &length));
    EXPECT_EQ(length, 8u) << "characters with the terminator";
    EXPECT_STREQ(static_cast<const char*>(value), "1.2.3.4");
    // The root path gives the fixed file information.
    ASSERT_TRUE(VerQueryValueA(copy.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionLS, 0x00030004u);
    EXPECT_FALSE(
        VerQueryValueA(copy.data(), "\\StringFileInfo\\000004b0\\Missing", &value, &length));
    // A buffer one byte short of the reported size is refused.
    EXPECT_FALSE(GetFileVersionInfoW(path, 0, size - 1, copy.data()));
    // Removing the resources leaves the module without a version block for later tests.
    qxwin::removeResources(nullptr);
}
} // namespace
