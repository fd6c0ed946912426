#include "DriverHostChild.h"

#include "win/DriverHost.h"

#include <devsock/RuntimeFolder.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace asiobench
{
namespace
{
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, int input,
            const std::string& output)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (input >= 0)
        ::dup2(input, STDIN_FILENO);
    if (!output.empty())
    {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}
} // namespace

DriverHostChild::DriverHostChild(bool signalTrace) : m_signalTrace(signalTrace)
{
    char pattern[] = "/tmp/qx-asiobench-XXXXXX";
    if (::mkdtemp(pattern) != nullptr)
        m_folder = pattern;
}

DriverHostChild::~DriverHostChild()
{
    if (m_commands >= 0)
    {
        (void)!::write(m_commands, "quit\n", 5);
        ::close(m_commands);
    }
    if (m_pid > 0)
    {
        // Once reaped, the identifier may already belong to another process: only a host
        // that was never reaped is killed.
        bool reaped = false;
        for (int i = 0; i < 500 && !reaped; ++i)
        {
            reaped = ::waitpid(m_pid, nullptr, WNOHANG) != 0;
            if (!reaped)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!reaped)
        {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // The transport's watcher on the host's folder would make the folder again once it is
    // removed: the transport goes back to the default folder first.
    qxwin::setDriverHostFolder(devsock::defaultRuntimeFolder());
    std::error_code ignored;
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder, ignored);
}

std::string DriverHostChild::log() const
{
    std::ifstream in(m_folder + "/driverhost.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool DriverHostChild::start(std::string& error)
{
    if (m_folder.empty())
    {
        error = "no temporary folder";
        return false;
    }
    std::filesystem::create_directories(m_folder + "/registry");
    ::setenv("QX_RUNTIME_DIR", (m_folder + "/run").c_str(), 1);
    ::setenv("QX_REGISTRY_DIR", (m_folder + "/registry").c_str(), 1);
    qxwin::setDriverHostFolder(m_folder + "/run");

    // Only the host's standard input holds the read end, and only this process the write end:
    // a write end left in the host (or in the programs run later) would keep the host from
    // seeing the end of its commands and quitting when this process dies.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
    {
        error = "no pipe";
        return false;
    }
    // Only the host writes the trace.
    if (m_signalTrace)
        ::setenv("QX_SIGNAL_TRACE", tracePath().c_str(), 1);
    m_pid = spawn(QX_BENCH_DRIVERHOST, {}, pipe[0], m_folder + "/driverhost.log");
    ::unsetenv("QX_SIGNAL_TRACE");
    ::close(pipe[0]);
    m_commands = pipe[1];
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (log().find("driverhost: ready") == std::string::npos)
    {
        if (std::chrono::steady_clock::now() > guard || ::waitpid(m_pid, nullptr, WNOHANG) != 0)
        {
            error = "the driver host did not come up:\n" + log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool DriverHostChild::command(const std::string& line)
{
    const std::string text = line + "\n";
    return m_commands >= 0 &&
           ::write(m_commands, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

int DriverHostChild::run(const std::string& program, const std::vector<std::string>& arguments)
{
    const pid_t pid = spawn(program, arguments, -1, "");
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
} // namespace asiobench

namespace asiobench
{
bool DriverHostChild::startWithDriver(const std::string& regsvr32, const std::string& driver,
                                      std::string& error)
{
    if (!start(error))
        return false;
    if (run(regsvr32, {driver}) != 0)
    {
        error = "regsvr32 failed";
        return false;
    }
    return true;
}
} // namespace asiobench
