// A program that keeps one instance, for the hand-over tests: its main window is titled
// "Kelvane Single" (hidden with --hidden), and it reports on stdout what happens to it.
// Arguments after the options are its own command line; --mode1 checks in mode 1.
#include "qx/uia/AppModule.h"
#include "qx/uia/Application.h"
#include "qx/uia/Events.h"

#include "qx/gp/FilePath.h"
#include "qx/gp/VolumeInfo.h"

#include "ui/HeadlessBackend.h"

#include "win/CommandLine.h"
#include "win/Messages.h"
#include "win/Paint.h"
#include "win/Window.h"
#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// The value of the show-window message; mainProcedure compares it against incoming messages.
constexpr UINT WM_SHOWWINDOW_MESSAGE = 0x0018;

// Flushes after each line because stdout to a pipe is fully buffered; without the flush, the
// parent test would see nothing until this process exits.
void report(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

class Module final : public QX::UIA::AppModule
{
public:
    bool init() override { return true; }
    void exit(int) override {}
};

class SingleApplication final : public QX::UIA::Application
{
public:
    bool handleEvent(int eventId, void* data) override
    {
        if (eventId == QX::UIA::EVENT_OPEN_FILE)
        {
            // Reports the full path of each file handed over and claims the event; every other
            // event goes to the base class.
            report("open " + narrow(static_cast<QX::GP::FilePath*>(data)->getFullPath()));
            return true;
        }
        return Application::handleEvent(eventId, data);
    }
};

LRESULT CALLBACK mainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A nonzero wParam means the window is being shown rather than hidden, so only a reveal is
    // reported.
    if (message == WM_SHOWWINDOW_MESSAGE && wParam)
        report("shown");
    // Any activation counts, whether by click or otherwise. Every message still goes to
    // DefWindowProcW afterwards.
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE)
        report("activated");
    return DefWindowProcW(window, message, wParam, lParam);
}
} // namespace

int main(int argc, char** argv)
{
    bool hidden = false;
    int mode = 0;
    // Rebuilds a command line from the program name "single" and each non-option argument. Each
    // argument is wrapped in quotes, so `C:\a b.txt` becomes `single "C:\a b.txt"`. Each byte is
    // widened on its own.
    std::u16string commandLine = u"single";
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--hidden") == 0)
            hidden = true;
        else if (std::strcmp(argv[i], "--mode1") == 0)
            mode = 1;
        else
        {
            commandLine += u" \"";
            for (const char* c = argv[i]; *c; ++c)
                commandLine += char16_t(static_cast<unsigned char>(*c));
            commandLine += u"\"";
        }
    }
    // This must come before checkSingleInstance, which reads the command line to find the path it
    // hands over.
    qxwin::setCommandLine(commandLine);
    // The first instance waits for the others in real time.
    if (auto* headless = dynamic_cast<qxui::HeadlessBackend*>(&qxui::display()))
        headless->setIdleWaitLimit(std::chrono::minutes(5));

    // The foundation's volumes, as a program's start-up lists them.
    QX::GP::VolumeInfo::create();
    Module module;
    module.initModule();
    // The application is installed before the single-instance check, so hand-overs that reach this
    // process's anchor already have a handler.
    auto* application = new SingleApplication;
    application->setName(u"Kelvane Single");
    module.setApplication(application);
    // A false result means this process handed its command line to a running instance. It reports
    // "ends" and releases the application without creating a window.
    if (!QX::UIA::Application::checkSingleInstance(u"single-977D93A0-478A-439b-9099-DB73088DE274",
                                                   mode))
    {
        report("ends");
        module.releaseApplication();
        return 0;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &mainProcedure;
    windowClass.lpszClassName = u"SingleMain";
    RegisterClassW(&windowClass);
    // The title contains "Kelvane Single", which the X11 test searches for among the visible
    // windows.
    HWND window =
        CreateWindowExW(0, u"SingleMain", u"Kelvane Single - Settings", WS_OVERLAPPEDWINDOW, 10, 10,
                        300, 200, nullptr, nullptr, nullptr, nullptr);
    // With --hidden, the window stays unshown until a second start makes the first instance show
    // it.
    if (!hidden)
        ShowWindow(window, SW_SHOWNORMAL);
    // Printed only once the window exists, so tests that wait for "running" know the anchor is
    // ready.
    report("running");
    // Hand-overs from later instances are dispatched while this loop runs.
    application->runMessageLoop();
    module.releaseApplication();
    return 0;
}
