#include "XvfbSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

// After the standard headers: Xlib's macros (None, Bool) would break them.
#include "WindowProperties.h"

extern char** environ;

namespace qxtest
{
namespace
{
int spawn(const std::string& path, const std::vector<std::string>& arguments,
          const std::vector<std::string>& extraEnvironment, int outputFd, int keepFd, bool search,
          bool errorsToo = false)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    for (const std::string& extra : extraEnvironment)
    {
        const bool removes = extra.find('=') == std::string::npos;
        const std::string key = removes ? extra + "=" : extra.substr(0, extra.find('=') + 1);
        std::erase_if(environment, [&key](const std::string& e) { return e.starts_with(key); });
        if (!removes)
            environment.push_back(extra);
    }
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    if (outputFd >= 0 && errorsToo)
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    (void)keepFd;
    pid_t pid = -1;
    const int failed =
        search ? posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data())
               : posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

int waitFor(int pid, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        int status = 0;
        const int done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() > end)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A desktop's program ends with the test's server: killed, as nothing of it is kept (asked to
// end, fluxbox now and then sits on the request for as long as it is let).
void stop(int& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitFor(pid, std::chrono::seconds(30));
    pid = -1;
}

bool hasWindowProperty(Display* connection, Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(connection, window, XInternAtom(connection, name, False), 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        count >= 1;
    if (data)
        XFree(data);
    return found;
}

// Starts a desktop program on the display and waits until taken(display) holds; the program's
// id, or -1 when it did not start, ended or never got there within a minute.
template <class Taken>
int startDesktopProgram(const std::string& display, const std::string& program,
                        const std::vector<std::string>& arguments, Taken taken,
                        const std::vector<std::string>& environment = {})
{
    if (!hasProgram(program.c_str()))
        return -1;
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return -1;
    std::vector<std::string> programEnvironment = environment;
    programEnvironment.push_back("DISPLAY=" + display);
    // What a manager says of its own settings is not the test's output.
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int pid = spawn(program, arguments, programEnvironment, quiet, -1, true, true);
    if (quiet >= 0)
        close(quiet);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (pid > 0 && !taken(connection))
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid || std::chrono::steady_clock::now() > end)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
        }
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(connection);
    return pid;
}

bool ownsTray(Display* connection)
{
    return XGetSelectionOwner(connection, XInternAtom(connection, "_NET_SYSTEM_TRAY_S0", False)) !=
           0;
}

// i3 with Debian's default settings, less the programs they start (a user's session's), and with
// a bar whose program the session starts itself (startTrayHost), as it starts trayer beside
// openbox, so that a test can end the bar and start it again: i3's own command for it does
// nothing. Xvfb has no primary output, so the bar's tray goes on its one output, "screen". Its
// control socket lies in the session's folder, not in /tmp, where a killed i3 would leave it.
void writeI3Settings(const std::string& home)
{
    std::filesystem::create_directories(home + "/.config/i3");
    std::ofstream settings(home + "/.config/i3/config");
    std::ifstream defaults("/etc/i3/config");
    bool inBar = false;
    for (std::string line; std::getline(defaults, line);)
    {
        const std::string text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        inBar = inBar || text.starts_with("bar {");
        if (!inBar && !text.starts_with("exec"))
            settings << line << '\n';
        inBar = inBar && !text.starts_with("}");
    }
    settings << "ipc-socket " << home << "/i3-ipc\n"
             << "bar {\n    id tray\n    i3bar_command true\n    tray_output screen\n}\n";
}
} // namespace

const char* desktopName(eDesktop desktop)
{
    switch (desktop)
    {
    case eDesktop::openbox:
        return "openbox";
    case eDesktop::icewm:
        return "icewm";
    case eDesktop::fluxbox:
        return "fluxbox";
    case eDesktop::jwm:
        return "jwm";
    case eDesktop::i3:
        return "i3";
    case eDesktop::marco:
        return "marco";
    }
    return "?";
}

bool hasProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size())
    {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

XvfbSession::XvfbSession()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Xvfb writes the display it took to the descriptor: no guessing of free displays.
    const int inherited = fcntl(fds[1], F_DUPFD, 10);
    m_pid = spawn("Xvfb",
                  {"-displayfd", std::to_string(inherited), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", "-noreset"},
                  {}, -1, inherited, true);
    close(inherited);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 60000) > 0)
    {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty())
        m_display = ":" + number;
}

XvfbSession::~XvfbSession()
{
    stop(m_trayHost);
    stop(m_windowManager);
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGTERM);
        waitFor(m_pid, std::chrono::seconds(30));
    }
    if (!m_home.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }
}

void XvfbSession::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    waitFor(m_pid, std::chrono::seconds(30));
    m_pid = -1;
}

bool XvfbSession::startWindowManager(eDesktop desktop)
{
    // An EWMH manager names a window of its own on the root once it holds the screen, but it may
    // still be starting up then: openbox drops the map requests of windows mapped in that time,
    // and they never show. It is ready once it manages a window mapped for the purpose (WM_STATE
    // set), mapped again every 200 ms until then. The probe is then destroyed, and gone from the
    // manager's list of windows before a test reads that list (a window of the list that no
    // longer exists ends a reader whose connection takes X errors as fatal).
    Window probe = 0;
    bool destroyed = false;
    int checks = 0;
    m_desktop = desktop;
    makeHome();
    if (desktop == eDesktop::i3 && !m_home.empty())
        writeI3Settings(m_home);
    // fluxbox has its style's wallpaper set by fbsetbg, which finds no program here that can and
    // says so in a window of its own a moment later: that window takes the keyboard from the
    // window under test. The user's overlay that leaves the background alone keeps it away.
    if (desktop == eDesktop::fluxbox && !m_home.empty())
    {
        std::filesystem::create_directories(m_home + "/.fluxbox");
        std::ofstream(m_home + "/.fluxbox/overlay") << "background: unset\n";
    }
    const std::vector<std::string> arguments = desktop == eDesktop::openbox
                                                   ? std::vector<std::string>{"--sm-disable"}
                                                   : std::vector<std::string>{};
    m_windowManager = startDesktopProgram(
        m_display, desktopName(desktop), arguments,
        [&probe, &destroyed, &checks](Display* connection)
        {
            if (destroyed)
            {
                const std::vector<long> listed =
                    windowWords(connection, DefaultRootWindow(connection), "_NET_CLIENT_LIST");
                return std::find(listed.begin(), listed.end(), long(probe)) == listed.end();
            }
            if (!probe)
            {
                if (windowWords(connection, DefaultRootWindow(connection),
                                "_NET_SUPPORTING_WM_CHECK")
                        .empty())
                    return false;
                probe = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1,
                                            0, 0, 0);
            }
            if (!hasWindowProperty(connection, probe, "WM_STATE"))
            {
                if (checks++ % 10 == 0)
                {
                    XMapWindow(connection, probe);
                    XSync(connection, False);
                }
                return false;
            }
            XDestroyWindow(connection, probe);
            XSync(connection, False);
            destroyed = true;
            return false;
        },
        homeEnvironment());
    return m_windowManager > 0;
}

void XvfbSession::makeHome()
{
    if (!m_home.empty())
        return;
    std::string folder = (std::filesystem::temp_directory_path() / "qx-desktop-XXXXXX").string();
    if (mkdtemp(folder.data()))
        m_home = folder;
}

std::vector<std::string> XvfbSession::homeEnvironment() const
{
    // i3 keeps its log socket in XDG_RUNTIME_DIR, or else in a folder of its own in /tmp that a
    // killed i3 leaves behind.
    return {"HOME=" + m_home, "XDG_RUNTIME_DIR=" + m_home, "XDG_CONFIG_HOME", "XDG_DATA_HOME",
            "XDG_CACHE_HOME"};
}

bool XvfbSession::trayRuns() const
{
    Display* connection = XOpenDisplay(m_display.c_str());
    if (!connection)
        return false;
    const bool owned =
        XGetSelectionOwner(connection, XInternAtom(connection, "_NET_SYSTEM_TRAY_S0", False)) != 0;
    XCloseDisplay(connection);
    return owned;
}

bool XvfbSession::startDesktop(eDesktop desktop)
{
    if (!startWindowManager(desktop))
        return false;
    if (desktop == eDesktop::openbox || desktop == eDesktop::marco || desktop == eDesktop::i3)
        return startTrayHost();
    // The manager's task bar docks its tray a moment after the manager itself is ready.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!trayRuns())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void XvfbSession::pauseWindowManager(bool paused)
{
    if (m_windowManager > 0)
        ::kill(m_windowManager, paused ? SIGSTOP : SIGCONT);
}

void XvfbSession::killWindowManager()
{
    if (m_windowManager <= 0)
        return;
    ::kill(m_windowManager, SIGKILL);
    waitFor(m_windowManager, std::chrono::seconds(30));
    m_windowManager = -1;
}

bool XvfbSession::startTrayHost()
{
    // One that ended with its manager (i3bar with i3) is gone before the next starts.
    stop(m_trayHost);
    makeHome();
    if (m_desktop == eDesktop::marco)
        m_trayHost = startDesktopProgram(m_display, "tint2", {}, ownsTray, homeEnvironment());
    else if (m_desktop == eDesktop::i3)
        m_trayHost =
            startDesktopProgram(m_display, "i3bar", {"--bar_id=tray"}, ownsTray, homeEnvironment());
    else
        // A panel at the bottom right that sizes itself to its icons, as people set trayer up.
        m_trayHost = startDesktopProgram(m_display, "trayer",
                                         {"--edge", "bottom", "--align", "right", "--widthtype",
                                          "request", "--height", "24", "--SetDockType", "true",
                                          "--SetPartialStrut", "true", "--transparent", "false"},
                                         ownsTray);
    return m_trayHost > 0;
}

void XvfbSession::killTrayHost(int signal)
{
    if (m_trayHost <= 0)
        return;
    ::kill(m_trayHost, signal);
    waitFor(m_trayHost, std::chrono::seconds(30));
    m_trayHost = -1;
}

int XvfbSession::xdotool(const std::vector<std::string>& arguments) const
{
    const int pid = spawn("xdotool", arguments, {"DISPLAY=" + m_display}, -1, -1, true);
    return pid > 0 ? waitFor(pid, std::chrono::seconds(60)) : -1;
}

int XvfbSession::wmctrl(const std::vector<std::string>& arguments) const
{
    const int pid = spawn("wmctrl", arguments, {"DISPLAY=" + m_display}, -1, -1, true);
    return pid > 0 ? waitFor(pid, std::chrono::seconds(60)) : -1;
}

ChildProgram::ChildProgram(const std::string& path, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, bool errorsToo)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    m_pid = spawn(path, arguments, environment, fds[1], -1, false, errorsToo);
    close(fds[1]);
    m_output = fds[0];
}

ChildProgram::~ChildProgram()
{
    if (m_pid > 0)
    {
        kill(m_pid, SIGKILL);
        waitFor(m_pid, std::chrono::seconds(30));
    }
    if (m_output >= 0)
        close(m_output);
}

std::optional<std::string> ChildProgram::waitForLine(const std::string& prefix,
                                                     std::chrono::seconds limit,
                                                     std::vector<std::string>* skipped)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        for (std::size_t newline = m_buffer.find('\n'); newline != std::string::npos;
             newline = m_buffer.find('\n'))
        {
            std::string line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            if (line.starts_with(prefix))
                return line;
            if (skipped)
                skipped->push_back(line);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_output < 0)
            return std::nullopt;
        pollfd p{m_output, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0)
            return std::nullopt;
        char chunk[512];
        const ssize_t got = read(m_output, chunk, sizeof chunk);
        if (got <= 0)
            return std::nullopt;
        m_buffer.append(chunk, std::size_t(got));
    }
}

void ChildProgram::pause(bool paused)
{
    if (m_pid > 0)
        kill(m_pid, paused ? SIGSTOP : SIGCONT);
}

void ChildProgram::signal(int number)
{
    if (m_pid > 0)
        kill(m_pid, number);
}

int ChildProgram::wait(std::chrono::seconds limit)
{
    if (m_pid <= 0)
        return -1;
    const int status = waitFor(m_pid, limit);
    m_pid = -1;
    return status;
}
} // namespace qxtest
