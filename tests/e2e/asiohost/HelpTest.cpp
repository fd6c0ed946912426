// Each tool answers --help (and -h where it takes short switches) with how to use it: the text on
// standard output, nothing on standard error, exit status 0, and nothing else done.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
struct tRun
{
    int exitStatus = -1; // 128 + the signal that ended it
    std::string out;
    std::string err;
    bool ended = true; // false: killed after the guard ran out
};

// Runs program with one argument, its input at its end at once, and the registry and runtime
// folders under folder. A program that has not ended after a minute is killed: a guard against
// one that sets out to do something else instead of answering, never a measure of speed.
tRun run(const std::string& program, const std::string& argument, const std::string& folder)
{
    std::vector<std::string> environment{"QX_REGISTRY_DIR=" + folder + "/registry",
                                         "QX_RUNTIME_DIR=" + folder + "/run",
                                         "QX_DISPLAY_BACKEND=headless"};
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string text = *entry;
        if (text.rfind("QX_REGISTRY_DIR=", 0) != 0 && text.rfind("QX_RUNTIME_DIR=", 0) != 0 &&
            text.rfind("QX_DISPLAY_BACKEND=", 0) != 0)
            environment.push_back(text);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string programCopy = program;
    std::string argumentCopy = argument;
    char* argv[] = {programCopy.data(), argumentCopy.data(), nullptr};

    tRun result;
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return result;
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int input = ::open("/dev/null", O_RDONLY);
        ::dup2(input, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int openStreams = 2;
    while (openStreams > 0 && child > 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            guard - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            ::kill(child, SIGKILL);
            result.ended = false;
            break;
        }
        if (::poll(streams, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i)
        {
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t count = ::read(streams[i].fd, buffer, sizeof buffer);
            if (count > 0)
                texts[i]->append(buffer, static_cast<std::size_t>(count));
            else if (count == 0 || errno != EINTR)
            {
                streams[i].fd = -1;
                --openStreams;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child)
        result.exitStatus = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return result;
}

struct tProgram
{
    const char* name;
    const char* path;
    std::vector<std::string> helpArguments;
};

void PrintTo(const tProgram& program, std::ostream* out)
{
    *out << program.name;
}

class HelpTest : public ::testing::TestWithParam<tProgram>
{
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/help-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string m_folder;
};

TEST_P(HelpTest, AnswersWithItsUsageOnStandardOutputAndDoesNothingElse)
{
    const tProgram& program = GetParam();
    for (const std::string& argument : program.helpArguments)
    {
        SCOPED_TRACE(argument);
        const tRun answered = run(program.path, argument, m_folder);
        ASSERT_TRUE(answered.ended) << answered.out << answered.err;
        EXPECT_EQ(answered.exitStatus, 0) << answered.out << answered.err;
        EXPECT_EQ(answered.out.rfind(std::string("usage: ") + program.name + " ", 0), 0u)
            << answered.out;
        EXPECT_EQ(answered.err, "");
        // No registry or runtime folder was made: nothing was registered, served or played.
        EXPECT_FALSE(std::filesystem::exists(m_folder + "/registry"));
        EXPECT_FALSE(std::filesystem::exists(m_folder + "/run"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, HelpTest,
    ::testing::Values(tProgram{"asiohost", QX_TEST_ASIOHOST, {"--help", "-h"}},
                      tProgram{"capturecheck", QX_TEST_CAPTURECHECK, {"--help"}},
                      tProgram{"regsvr32", QX_TEST_REGSVR32, {"--help", "-h"}},
                      tProgram{"driverhost", QX_TEST_DRIVERHOST, {"--help", "-h"}}),
    [](const ::testing::TestParamInfo<tProgram>& info) { return std::string(info.param.name); });
} // namespace
