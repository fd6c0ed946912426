// The driver host in a child process of the benchmark, with its runtime and registry folders
// and its signal trace (unless asked without) in a temporary folder, and programs run against
// the same folders.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace asiobench
{
class DriverHostChild
{
public:
    // signalTrace: the host writes its signal trace (a file write per period signal), which
    // the latency benchmark reads; a benchmark of the host's own cost goes without it.
    explicit DriverHostChild(bool signalTrace = true);
    // Quits the host (or kills it when it does not go) and removes the folder.
    ~DriverHostChild();
    DriverHostChild(const DriverHostChild&) = delete;
    DriverHostChild& operator=(const DriverHostChild&) = delete;

    // Points this process at the folders, starts the host and waits until it is ready (a
    // minute at most, a guard against a host that hangs); false with its log in error.
    bool start(std::string& error);
    // start, then the ASIO driver registered by running regsvr32 on it; false with the reason
    // in error.
    bool startWithDriver(const std::string& regsvr32, const std::string& driver,
                         std::string& error);
    // Sends one command line (unplug, plug, ...) to the host; false when it cannot be written.
    bool command(const std::string& line);
    // Runs a program with the folders in its environment to its end: its exit status.
    int run(const std::string& program, const std::vector<std::string>& arguments);

    std::string tracePath() const { return m_folder + "/signals.trace"; }
    std::string folder() const { return m_folder; }
    pid_t pid() const { return m_pid; }
    std::string log() const;

private:
    std::string m_folder;
    pid_t m_pid = -1;
    int m_commands = -1;
    bool m_signalTrace = true;
};
} // namespace asiobench
