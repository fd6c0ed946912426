// What the X11 display's tests run: a private Xvfb server started by the test, programs started
// on it with their output read line by line, and xdotool. Waits are generous; nothing here is
// timed against a deadline a busy machine could miss.
#pragma once

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace qxtest
{
// Whether a program is on PATH.
bool hasProgram(const char* name);

// The desktops people run the panel under, from Debian's packages. openbox has no tray of its
// own (trayer gives it one), nor has marco (tint2's panel gives it one); icewm, fluxbox and jwm
// each bring a task bar with a tray. i3 tiles its windows (it neither maximises nor minimises
// them) and has i3bar's tray beside it.
enum class eDesktop
{
    openbox,
    icewm,
    fluxbox,
    jwm,
    i3,
    marco
};
const char* desktopName(eDesktop desktop);

class XvfbSession
{
public:
    // Starts Xvfb on a free display of 1024 x 768 x 24; display() is empty when it failed.
    XvfbSession();
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    const std::string& display() const { return m_display; }
    // Runs xdotool with the arguments on the display and waits for it; its exit status.
    int xdotool(const std::vector<std::string>& arguments) const;
    // The same with wmctrl, which asks the window manager for what its keys and menus do.
    int wmctrl(const std::vector<std::string>& arguments) const;
    // Ends the server, as a killed one ends, and waits until it has gone.
    void kill();

    // A desktop as a person runs one, from Debian's packages: openbox as the window manager, and
    // trayer as the notification area. Each waits until the program has taken over its part of
    // the display (the manager manages windows, the tray owns its selection); false when the
    // program is missing or never does. Both end with the server. The tray is the one that
    // goes beside the last manager started (trayer beside openbox or without a manager, tint2
    // beside marco, i3bar under i3).
    bool startWindowManager(eDesktop desktop = eDesktop::openbox);
    bool startTrayHost();
    // Kills the tray host as a crash would end it, or with SIGTERM as it is asked to end (it
    // lets its icons go then), and waits until it has gone.
    void killTrayHost(int signal = SIGKILL);
    // The desktop's window manager and its tray (trayer beside openbox, tint2 beside marco,
    // i3bar under i3), with the manager's default settings: false when either is missing or
    // never takes over.
    bool startDesktop(eDesktop desktop);
    // Kills the window manager as a crash would end it (its own tray with it, i3bar too), and
    // waits until it has gone; startWindowManager or startDesktop brings one back.
    void killWindowManager();
    // Stops the window manager where it is (SIGSTOP), as a manager busy for a while is, or lets
    // it go on (SIGCONT): what was asked of it meanwhile waits for it.
    void pauseWindowManager(bool paused);
    // Whether a window manager the session started runs (none was started, or it was killed).
    bool windowManagerRuns() const { return m_windowManager > 0; }
    // Whether a tray host owns the screen's tray selection now.
    bool trayRuns() const;

private:
    int m_pid = -1;
    std::string m_display;
    int m_windowManager = -1;
    int m_trayHost = -1;
    // The last desktop started: which tray startTrayHost starts.
    eDesktop m_desktop = eDesktop::openbox;
    // The desktop programs' home folder: their settings are their defaults, never the user's.
    std::string m_home;
    void makeHome();
    std::vector<std::string> homeEnvironment() const;
};

// A program started with extra environment entries (an entry without '=' removes the variable),
// its standard output read as lines; with errorsToo, its standard error in the same lines.
class ChildProgram
{
public:
    ChildProgram(const std::string& path, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, bool errorsToo = false);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return m_pid > 0; }
    // The next line that starts with prefix (others are skipped, and kept in skipped where
    // given); none when the program ends or nothing comes within the limit.
    std::optional<std::string> waitForLine(const std::string& prefix,
                                           std::chrono::seconds limit = std::chrono::seconds(60),
                                           std::vector<std::string>* skipped = nullptr);
    // Waits for the program's end; its exit status, or -1 when it had to be killed.
    int wait(std::chrono::seconds limit = std::chrono::seconds(60));
    // Stops the program where it is (SIGSTOP), as a program busy for a while is, or lets it go
    // on (SIGCONT): what its windows were told meanwhile waits for it.
    void pause(bool paused);
    // Sends the program a signal (SIGUSR1 ends the demo's busy spell).
    void signal(int number);

private:
    int m_pid = -1;
    int m_output = -1;
    std::string m_buffer;
};
} // namespace qxtest
