// Child processes for the driver host's tests: a driverhost with its own temporary runtime and
// registry folders, and client programs. The standard output of a child is read line by line;
// a child still running when its object goes is killed and reaped.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace hosttest
{
class ChildProcess
{
public:
    ChildProcess() = default;
    // Kills (SIGKILL) and reaps the child if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with arguments and extra environment entries ("NAME=value"); its
    // standard error joins its standard output. Its standard input is a pipe that writeLine
    // writes to, or the file inputFile names.
    bool spawn(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}, const std::string& inputFile = {});

    // Reads lines until one contains fragment (returned), the child closes its output, or a
    // minute passes without it (a guard against a hung child, never a measure of speed).
    std::optional<std::string> waitForLine(const std::string& fragment);
    // Reads to the end of the output and waits for the child: its exit status, or 128 + the
    // signal that ended it.
    int waitExit();
    void writeLine(const std::string& line);
    void closeInput();
    bool signal(int signalNumber);

    pid_t pid() const { return m_pid; }
    bool running() const { return m_pid > 0; }
    // Every line read so far.
    const std::vector<std::string>& lines() const { return m_lines; }
    std::string output() const;

private:
    // Reads what is there; false at the end of the output or when the guard ran out.
    bool readMore(int waitMs);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
    std::size_t m_scanned = 0;
    int m_status = -1;
};

// A driverhost started with its own runtime and registry folders (under a temporary folder
// that goes with the object).
class HostProcess
{
public:
    // The driver module to load: the host probe driver unless another is named ("" for the
    // host's default module).
    explicit HostProcess(std::string driverModule = QX_TEST_HOST_PROBE);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Starts the host and waits until it says it is ready; false when it ended instead.
    bool start(const std::vector<std::string>& arguments = {});
    // Sends a command and waits for the line that says it is done.
    bool command(const std::string& command, const std::string& doneFragment);
    // Sends quit and waits for the host to end: its exit status.
    int quit();

    ChildProcess& process() { return m_process; }
    const std::string& folder() const { return m_folder; }
    std::string runtimeFolder() const { return m_folder + "/run"; }
    std::string registryFolder() const { return m_folder + "/registry"; }
    // The environment entries that point a process at this host's folders.
    std::vector<std::string> environment() const;

private:
    std::string m_driverModule;
    std::string m_folder;
    ChildProcess m_process;
};

// Runs the test client program against a host's folder with a scenario.
bool spawnClient(ChildProcess& child, const HostProcess& host,
                 const std::vector<std::string>& arguments);
} // namespace hosttest
