/*
 * Starts child programs and reads their output for the driver host's tests. ChildProcess spawns a
 * program with a pipe for its standard input and one pipe shared by its standard output and error.
 * It collects that output as whole lines behind a scan cursor, so that each waitForLine call
 * matches only lines not yet passed over, and waitExit drains the output before it reaps the
 * child. HostProcess makes a temporary folder, starts the driverhost with environment entries
 * pointing at folders under it, and waits for its ready line before commands or quit are sent. It
 * removes the folder when the object goes.
 */
#include "HostProcess.h"

#include "win/DriverHost.h"

#include <devsock/RuntimeFolder.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hosttest
{
namespace
{
// The longest each poll waits for more output, in milliseconds; a child silent for this long is
// taken as ended or hung.
constexpr int kGuardMs = 60000;
}

ChildProcess::~ChildProcess()
{
    // m_pid stays positive only until waitExit reaps the child, so a child is never waited for
    // twice.
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    if (m_input >= 0)
        ::close(m_input);
    if (m_output >= 0)
        ::close(m_output);
}

bool ChildProcess::spawn(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& inputFile)
{
    int input[2];
    int output[2];
    // O_CLOEXEC keeps these ends out of the child; the dup2 file actions give it its own copies on
    // descriptors 0, 1 and 2, which do not close on exec.
    if (::pipe2(input, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(output, O_CLOEXEC) != 0)
    {
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an input file the child opens it as its standard input, and the pipe made for input
    // goes unused.
    if (inputFile.empty())
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputFile.c_str(), O_RDONLY, 0);
    // Both streams go to the same write end, so error lines arrive interleaved with output lines.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);

    std::vector<std::string> argumentTexts{program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into argumentTexts, which must outlive the posix_spawn call below.
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // The parent's environment, with the given entries in place of any of the same name.
    std::vector<std::string> environmentTexts;
    // Example: the parent has PATH=/bin and QX_RUNTIME_DIR=/a, and environment holds
    // QX_RUNTIME_DIR=/b; PATH is kept, /a is dropped and /b is appended. An entry without '='
    // counts as a name on its own.
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& extra : environment)
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        if (!replaced)
            environmentTexts.push_back(text);
    }
    environmentTexts.insert(environmentTexts.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    // posix_spawn returns its error number instead of setting errno.
    const int error =
        ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (error != 0)
    {
        // Cleared so that the destructor and running() do not treat a failed start as a child.
        m_pid = -1;
        ::close(input[1]);
        ::close(output[0]);
        return false;
    }
    m_input = input[1];
    m_output = output[0];
    // A child reading a file has nobody to write to it.
    if (!inputFile.empty())
        closeInput();
    return true;
}

bool ChildProcess::readMore(int waitMs)
{
    if (m_output < 0)
        return false;
    pollfd fd{m_output, POLLIN, 0};
    // A timeout (0) or a poll error returns false with the output left open, which waitExit reads
    // as a hung child.
    const int ready = ::poll(&fd, 1, waitMs);
    if (ready <= 0)
        return false;
    char buffer[4096];
    const ssize_t length = ::read(m_output, buffer, sizeof buffer);
    // A read of 0 is end of file and an error is treated the same way; an unfinished last line is
    // kept as a line of its own.
    if (length <= 0)
    {
        ::close(m_output);
        m_output = -1;
        if (!m_partial.empty())
        {
            m_lines.push_back(m_partial);
            m_partial.clear();
        }
        return false;
    }
    m_partial.append(buffer, static_cast<std::size_t>(length));
    std::size_t newline;
    // Example: m_partial "ab\ncd" gives the line "ab" and leaves "cd" waiting for its newline.
    while ((newline = m_partial.find('\n')) != std::string::npos)
    {
        m_lines.push_back(m_partial.substr(0, newline));
        m_partial.erase(0, newline + 1);
    }
    return true;
}

std::optional<std::string> ChildProcess::waitForLine(const std::string& fragment)
{
    for (;;)
    {
        // m_scanned only moves forward, and a matched line is stepped past, so a later call never
        // returns the same line again.
        for (; m_scanned < m_lines.size(); ++m_scanned)
        {
            if (m_lines[m_scanned].find(fragment) != std::string::npos)
                return m_lines[m_scanned++];
        }
        if (!readMore(kGuardMs))
        {
            // The end of the output may have just added the last partial line, so the lines are
            // scanned once more.
            for (; m_scanned < m_lines.size(); ++m_scanned)
            {
                if (m_lines[m_scanned].find(fragment) != std::string::npos)
                    return m_lines[m_scanned++];
            }
            return std::nullopt;
        }
    }
}

int ChildProcess::waitExit()
{
    while (readMore(kGuardMs))
    {
    }
    if (m_pid > 0)
    {
        int status = 0;
        // The loop stops with the output still open only when the guard ran out.
        if (m_output >= 0)
        {
            // The guard ran out with the output still open: the child hangs.
            ::kill(m_pid, SIGKILL);
        }
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        // Example: exit(3) gives 3, and a kill by SIGKILL (9) gives 137. Later calls return this
        // stored value.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return m_status;
}

void ChildProcess::writeLine(const std::string& line)
{
    if (m_input < 0)
        return;
    // The newline is appended so that the child reads each call as one line.
    const std::string text = line + "\n";
    (void)!::write(m_input, text.data(), text.size());
}

void ChildProcess::closeInput()
{
    if (m_input >= 0)
        ::close(m_input);
    m_input = -1;
}

bool ChildProcess::signal(int signalNumber)
{
    return m_pid > 0 && ::kill(m_pid, signalNumber) == 0;
}

std::string ChildProcess::output() const
{
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    return text + m_partial;
}

HostProcess::HostProcess(std::string driverModule) : m_driverModule(std::move(driverModule))
{
    // mkdtemp replaces the X characters in place; if it fails, m_folder stays empty and start
    // refuses.
    std::string pattern = (std::filesystem::temp_directory_path() / "qxhost-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr)
        m_folder = pattern;
}

HostProcess::~HostProcess()
{
    if (m_process.running())
    {
        m_process.signal(SIGKILL);
        m_process.waitExit();
    }
    if (!m_folder.empty())
    {
        // The transport's watcher makes the folder it watches again when it goes: a test that
        // pointed the transport here is pointed back first, or the folder would stay behind.
        if (qxwin::driverHostFolder() == runtimeFolder())
            qxwin::setDriverHostFolder(devsock::defaultRuntimeFolder());
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
}

std::vector<std::string> HostProcess::environment() const
{
    return {"QX_RUNTIME_DIR=" + runtimeFolder(), "QX_REGISTRY_DIR=" + registryFolder()};
}

bool HostProcess::start(const std::vector<std::string>& arguments)
{
    if (m_folder.empty())
        return false;
    std::vector<std::string> all;
    // With an empty module name no --driver option is passed.
    if (!m_driverModule.empty())
        all = {"--driver", m_driverModule};
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (!m_process.spawn(QX_TEST_DRIVERHOST, all, environment()))
        return false;
    // False if the host ends or stays silent for the guard before saying it is ready.
    return m_process.waitForLine("driverhost: ready").has_value();
}

bool HostProcess::command(const std::string& command, const std::string& doneFragment)
{
    m_process.writeLine(command);
    // Only lines after those already scanned can match, so the done line of an earlier command is
    // not found again.
    return m_process.waitForLine(doneFragment).has_value();
}

int HostProcess::quit()
{
    m_process.writeLine("quit");
    // A host that does not end within the guard is killed and returns 137.
    return m_process.waitExit();
}

bool spawnClient(ChildProcess& child, const HostProcess& host,
                 const std::vector<std::string>& arguments)
{
    return child.spawn(QX_TEST_HOST_CLIENT, arguments, host.environment());
}
} // namespace hosttest
