// qorx4cpl left alone under Xvfb beside the driver host, with the device plugged in (not
// streaming) or unplugged, its window shown or hidden to the tray of a notification area on the
// display: the share of one core it takes and the context switches of all its threads per
// second, over --idle-seconds (10 by default) after it has settled. Each case runs once, in a
// display, a host and folders of its own; Xvfb must be installed.
#include "DriverHostChild.h"
#include "ProcessCpu.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
int g_idleSeconds = 10;
constexpr int SETTLE_SECONDS = 5;

// A child process ended (or killed) when the object goes.
class Child
{
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
    {
        m_pid = ::fork();
        if (m_pid != 0)
            return;
        for (const std::string& assignment : environment)
            ::putenv(const_cast<char*>(assignment.c_str()));
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& argument : argv)
            args.push_back(const_cast<char*>(argument.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ~Child()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 250 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0)
        {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    bool running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

// An Xvfb server on a free display number: the number, or -1.
int startXvfb(std::unique_ptr<Child>& server)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    server = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"},
        std::vector<std::string>{});
    ::close(fds[1]);
    char text[16] = {};
    const ssize_t got = ::read(fds[0], text, sizeof text - 1);
    ::close(fds[0]);
    return got > 0 ? std::atoi(text) : -1;
}

// A notification area: owns the tray selection of the display's screen and takes the icon that
// asks to dock into its window, as a desktop's panel does.
class TrayHost
{
public:
    explicit TrayHost(int display)
        : m_display(XOpenDisplay((":" + std::to_string(display)).c_str()))
    {
        if (!m_display)
            return;
        // Windows of the panel come and go while they are looked at: a window gone meanwhile
        // is no error here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), 900, 10, 24, 24, 0,
                                 CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect,
                                 &attributes);
        XMapWindow(m_display, m_window);
        const Atom selection = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
        XSetSelectionOwner(m_display, selection, m_window, CurrentTime);
        XEvent announce{};
        announce.xclient.type = ClientMessage;
        announce.xclient.window = DefaultRootWindow(m_display);
        announce.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
        announce.xclient.format = 32;
        announce.xclient.data.l[0] = CurrentTime;
        announce.xclient.data.l[1] = long(selection);
        announce.xclient.data.l[2] = long(m_window);
        XSendEvent(m_display, DefaultRootWindow(m_display), False, StructureNotifyMask, &announce);
        XSync(m_display, False);
    }
    ~TrayHost()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool valid() const { return m_display != nullptr; }

    // Docks the first icon that asks within the time; false when none does.
    bool dock(std::chrono::seconds within)
    {
        const Atom opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end)
        {
            while (XPending(m_display))
            {
                XEvent event{};
                XNextEvent(m_display, &event);
                if (event.type != ClientMessage || event.xclient.message_type != opcode ||
                    event.xclient.data.l[1] != 0)
                    continue;
                const Window icon = Window(event.xclient.data.l[2]);
                XReparentWindow(m_display, icon, m_window, 0, 0);
                XMapWindow(m_display, icon);
                XSync(m_display, False);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Asks the shown top-level window of that title to close, as a window manager's close
    // does; true once no window of that title is shown any more.
    bool closeWindow(const char* title, std::chrono::seconds within)
    {
        const auto end = std::chrono::steady_clock::now() + within;
        Window window = 0;
        while ((window = shownTopLevel(title)) == 0)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &close);
        XFlush(m_display);
        // Hidden, the window is unmapped or gone.
        while (std::chrono::steady_clock::now() < end)
        {
            if (shownTopLevel(title) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    // The mapped top-level window of that title, or 0.
    Window shownTopLevel(const char* title)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && found == 0; ++i)
        {
            char* name = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(m_display, children[i], &name) && name)
            {
                if (std::strcmp(name, title) == 0 &&
                    XGetWindowAttributes(m_display, children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    Display* m_display = nullptr;
    Window m_window = 0;
};

constexpr const char* kPanelTitle = "Mirolan Kelvane Audio 2 Control Panel";

void BM_IdlePanel(benchmark::State& state)
{
    const bool plugged = state.range(0) != 0;
    const bool hidden = state.range(1) != 0;
    for (auto _ : state)
    {
        std::unique_ptr<Child> server;
        const int display = startXvfb(server);
        if (display < 0)
        {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        asiobench::DriverHostChild host;
        std::string error;
        if (!host.start(error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        if (!plugged)
            host.command("unplug");
        const std::string windows = host.folder() + "/windows";
        std::filesystem::create_directories(windows);
        // Whatever the umask: the panel refuses a meeting folder that others can write to.
        std::filesystem::permissions(windows, std::filesystem::perms::owner_all);
        // The tray is there before the panel, which looks for it when it starts.
        std::unique_ptr<TrayHost> tray;
        if (hidden)
        {
            tray = std::make_unique<TrayHost>(display);
            if (!tray->valid())
            {
                state.SkipWithError("no connection to the display for the tray");
                return;
            }
        }
        Child panel({QX_BENCH_QORX4CPL}, {"DISPLAY=:" + std::to_string(display),
                                          "QX_DISPLAY_BACKEND=x11", "QX_WINDOWS_DIR=" + windows});
        if (hidden)
        {
            if (!tray->dock(std::chrono::seconds(30)))
            {
                state.SkipWithError("the panel's icon did not dock in the tray");
                return;
            }
            if (!tray->closeWindow(kPanelTitle, std::chrono::seconds(30)))
            {
                state.SkipWithError("the panel's window did not hide to the tray");
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::seconds(SETTLE_SECONDS));
        if (!panel.running())
        {
            state.SkipWithError("qorx4cpl ended by itself");
            return;
        }
        const asiobench::tProcessCpu before = asiobench::readProcessCpu(panel.pid());
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(g_idleSeconds));
        const asiobench::tProcessCpu after = asiobench::readProcessCpu(panel.pid());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (before.seconds < 0 || after.seconds < 0)
        {
            state.SkipWithError("qorx4cpl's CPU time is unreadable");
            return;
        }
        state.counters["core_percent"] = (after.seconds - before.seconds) / seconds * 100;
        state.counters["switches_per_s"] =
            static_cast<double>(after.switches - before.switches) / seconds;
    }
}
BENCHMARK(BM_IdlePanel)
    ->ArgNames({"plugged", "hidden"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = "--idle-seconds=";
        if (std::strncmp(argv[i], option.c_str(), option.size()) == 0)
            g_idleSeconds = std::max(1, std::atoi(argv[i] + option.size()));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    std::printf("qorx4cpl idle for %d s after %d s to settle; goal: at most 0.2%% of a core and "
                "under 30 switches a second\n",
                g_idleSeconds, SETTLE_SECONDS);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
