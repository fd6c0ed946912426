// qorx4cpl left alone under Xvfb beside the driver host, with the device plugged in (not
// streaming) or unplugged: the share of one core it takes and the context switches of all its
// threads per second, over --idle-seconds (10 by default) after it has settled. Each case runs
// once, in a display, a host and folders of its own; Xvfb must be installed.
#include "DriverHostChild.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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

// Run time (ns, from the scheduler) and context switches of every thread of a process.
struct tUsage
{
    double runNs = 0;
    double switches = 0;
};

tUsage usageOf(pid_t pid)
{
    tUsage usage;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error))
    {
        std::ifstream schedstat(task.path() / "schedstat");
        double runNs = 0;
        if (schedstat >> runNs)
            usage.runNs += runNs;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
        {
            if (line.find("ctxt_switches:") != std::string::npos)
                usage.switches += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
        }
    }
    return usage;
}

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

void BM_IdlePanel(benchmark::State& state)
{
    const bool plugged = state.range(0) != 0;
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
        Child panel({QX_BENCH_QORX4CPL}, {"DISPLAY=:" + std::to_string(display),
                                          "QX_DISPLAY_BACKEND=x11", "QX_WINDOWS_DIR=" + windows});
        std::this_thread::sleep_for(std::chrono::seconds(SETTLE_SECONDS));
        if (!panel.running())
        {
            state.SkipWithError("qorx4cpl ended by itself");
            return;
        }
        const tUsage before = usageOf(panel.pid());
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(g_idleSeconds));
        const tUsage after = usageOf(panel.pid());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["core_percent"] = (after.runNs - before.runNs) / 1e9 / seconds * 100;
        state.counters["switches_per_s"] = (after.switches - before.switches) / seconds;
    }
}
BENCHMARK(BM_IdlePanel)
    ->ArgName("plugged")
    ->Arg(1)
    ->Arg(0)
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
