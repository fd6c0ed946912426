// The host's own life: its command line, the ways it quits, the summary, and what it reports
// of a driver that leaves pool behind.
#include "HostFixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace hosttest
{
namespace
{
bool said(ChildProcess& process, const std::string& fragment)
{
    return process.output().find(fragment) != std::string::npos;
}

struct tQuitCase
{
    const char* name;
    int signalNumber; // 0: the quit command
};

class QuitTest : public ::testing::TestWithParam<tQuitCase>
{
};

TEST_P(QuitTest, QuittingUnloadsTheDriverAndSummarises)
{
    HostProcess host;
    ASSERT_TRUE(host.start()) << host.process().output();
    qxwin::setDriverHostFolder(host.runtimeFolder());
    {
        // A handle still open when the host quits is closed in the driver first.
        ScopedHandle device(probeclient::openProbe());
        ASSERT_TRUE(device.valid());
        ASSERT_TRUE(probeclient::call(device.get(), hostprobe::ECHO, {1}, 1).ok);
        int status;
        if (GetParam().signalNumber == 0)
            status = host.quit();
        else
        {
            ASSERT_TRUE(host.process().signal(GetParam().signalNumber));
            status = host.process().waitExit();
        }
        EXPECT_EQ(status, 0) << host.process().output();
    }
    EXPECT_TRUE(said(host.process(), "driverhost: summary:")) << host.process().output();
    EXPECT_TRUE(said(host.process(), "frames per channel: 0"));
    EXPECT_TRUE(said(host.process(), "pool: balanced"));
    EXPECT_FALSE(said(host.process(), "stop 0x"));
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitTest,
                         ::testing::Values(tQuitCase{"Command", 0}, tQuitCase{"SIGTERM", SIGTERM},
                                           tQuitCase{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

struct tInputEndCase
{
    const char* name;
    const char* commands; // the input file's text; none: a pipe that the test closes
    bool fromNull;        // the input is /dev/null
};

void PrintTo(const tInputEndCase& c, std::ostream* out)
{
    *out << c.name;
}

class InputEndTest : public ::testing::TestWithParam<tInputEndCase>
{
};

TEST_P(InputEndTest, TheEndOfTheInputQuitsWhateverTheInputIs)
{
    const tInputEndCase& c = GetParam();
    HostProcess host;
    std::string input;
    if (c.fromNull)
        input = "/dev/null";
    else if (c.commands != nullptr)
    {
        input = host.folder() + "/commands";
        std::FILE* file = std::fopen(input.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(c.commands, file);
        std::fclose(file);
    }
    ChildProcess& process = host.process();
    ASSERT_TRUE(process.spawn(QX_TEST_DRIVERHOST, {"--driver", QX_TEST_HOST_PROBE},
                              host.environment(), input));
    ASSERT_TRUE(process.waitForLine("driverhost: ready")) << process.output();
    if (input.empty())
        process.closeInput();
    EXPECT_EQ(process.waitExit(), 0) << process.output();
    EXPECT_TRUE(said(process, "driverhost: quitting at the end of the input")) << process.output();
    EXPECT_TRUE(said(process, "driverhost: summary:")) << process.output();
    EXPECT_TRUE(said(process, "pool: balanced"));
    if (c.commands != nullptr)
    {
        // What the file held was done before its end quit, the last line without its newline
        // too.
        EXPECT_TRUE(said(process, "driverhost: unplugged")) << process.output();
        EXPECT_TRUE(said(process, "driverhost: plugged in")) << process.output();
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputEndTest,
                         ::testing::Values(tInputEndCase{"ClosedPipe", nullptr, false},
                                           tInputEndCase{"DevNull", nullptr, true},
                                           tInputEndCase{"CommandFile", "unplug\nplug", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The processor time a process has used so far (user and system), from /proc.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The fields after the command's name, which may hold spaces, in brackets: state is the
    // third field, user and system time the 14th and 15th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
    {
        if (number >= 14)
            ticks += std::stoull(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t linesSaying(const ChildProcess& process, const std::string& fragment)
{
    return static_cast<std::size_t>(std::count_if(
        process.lines().begin(), process.lines().end(),
        [&](const std::string& line) { return line.find(fragment) != std::string::npos; }));
}

// Standard input opened for writing only, as nohup gives it from a terminal: poll reports it
// readable for ever and every read fails. The host says so once, reads no more commands, serves
// on without spinning, and a signal ends it as usual.
TEST(HostLifeTest, AnInputThatCannotBeReadEndsTheCommandsNotTheHost)
{
    HostProcess host;
    ChildProcess& process = host.process();
    ASSERT_TRUE(process.spawn(
        "/bin/sh",
        {"-c", "exec \"$0\" --driver \"$1\" 0>/dev/null", QX_TEST_DRIVERHOST, QX_TEST_HOST_PROBE},
        host.environment()));
    ASSERT_TRUE(process.waitForLine("driverhost: ready")) << process.output();
    qxwin::setDriverHostFolder(host.runtimeFolder());
    {
        ScopedHandle device(probeclient::openProbe());
        ASSERT_TRUE(device.valid());
        EXPECT_TRUE(probeclient::call(device.get(), hostprobe::ECHO, {7}, 1).ok);
    }
    // Waiting costs next to nothing; a loop that spins takes most of a processor. The bound is
    // a check for that fault, far above what serving nobody takes.
    const double before = cpuSeconds(process.pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double used = cpuSeconds(process.pid()) - before;
    EXPECT_LT(used, 0.3) << "seconds of processor time over 2 s";

    ASSERT_TRUE(process.signal(SIGTERM));
    EXPECT_EQ(process.waitExit(), 0) << process.output();
    EXPECT_EQ(linesSaying(process, "driverhost: standard input cannot be read"), 1u)
        << process.output();
    EXPECT_TRUE(said(process, "driverhost: quitting on SIGTERM")) << process.output();
    EXPECT_TRUE(said(process, "driverhost: summary:")) << process.output();
    EXPECT_TRUE(said(process, "pool: balanced")) << process.output();
}

TEST(HostLifeTest, PoolTheDriverLeavesBehindIsReported)
{
    HostProcess host;
    ASSERT_TRUE(host.start()) << host.process().output();
    qxwin::setDriverHostFolder(host.runtimeFolder());
    {
        ScopedHandle device(probeclient::openProbe());
        ASSERT_TRUE(probeclient::call(device.get(), hostprobe::LEAK).ok);
    }
    EXPECT_EQ(host.quit(), 3) << host.process().output();
    EXPECT_TRUE(said(host.process(), "pool: tag 'QXLK' still holds 1 block(s), 64 bytes"))
        << host.process().output();
    EXPECT_FALSE(said(host.process(), "pool: balanced"));
}

TEST(HostLifeTest, ASecondHostForTheSameFolderIsRefused)
{
    HostProcess first;
    ASSERT_TRUE(first.start()) << first.process().output();
    ChildProcess second;
    ASSERT_TRUE(
        second.spawn(QX_TEST_DRIVERHOST, {"--driver", QX_TEST_HOST_PROBE}, first.environment()));
    EXPECT_EQ(second.waitExit(), 1);
    EXPECT_TRUE(said(second, "another driver host serves " + first.runtimeFolder()))
        << second.output();
    EXPECT_EQ(first.quit(), 0) << first.process().output();
}

struct tCommandLineCase
{
    const char* name;
    std::vector<std::string> arguments;
    int exitStatus;
    const char* says;
};

class CommandLineTest : public ::testing::TestWithParam<tCommandLineCase>
{
};

TEST_P(CommandLineTest, TheCommandLineIsCheckedBeforeAnythingStarts)
{
    const tCommandLineCase& c = GetParam();
    HostProcess host;
    ChildProcess& process = host.process();
    ASSERT_TRUE(process.spawn(QX_TEST_DRIVERHOST, c.arguments, host.environment()));
    EXPECT_EQ(process.waitExit(), c.exitStatus) << process.output();
    EXPECT_TRUE(said(process, c.says)) << process.output();
    EXPECT_FALSE(said(process, "ready"));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(tCommandLineCase{"Help", {"--help"}, 0, "usage: driverhost"},
                      tCommandLineCase{"HelpSaysTheExitStatuses", {"-h"}, 0, "Exit status: 0"},
                      tCommandLineCase{"UnknownOption", {"--bogus"}, 2, "unknown option '--bogus'"},
                      tCommandLineCase{"MissingValue", {"--capture"}, 2, "needs a value"},
                      tCommandLineCase{"DriftNotANumber", {"--drift", "fast"}, 2, "--drift takes"},
                      tCommandLineCase{"DriftTooLarge", {"--drift=20000"}, 2, "--drift takes"},
                      tCommandLineCase{"NoSuchModule",
                                       {"--driver", "/nonexistent/module.so"},
                                       1,
                                       "cannot load the driver module"},
                      tCommandLineCase{
                          "CaptureUnwritable",
                          {"--driver", QX_TEST_HOST_PROBE, "--capture", "/nonexistent/out.wav"},
                          1,
                          "cannot write the capture file"},
                      // Help wherever it stands, even after a mistake or as an option's value.
                      tCommandLineCase{"HelpAfterAMistake",
                                       {"--drift", "fast", "--serial", "x", "--capture", "-h"},
                                       0,
                                       "usage: driverhost"},
                      // A capture is a WAV file: a device is refused, not written to.
                      tCommandLineCase{"CaptureNotARegularFile",
                                       {"--driver", QX_TEST_HOST_PROBE, "--capture", "/dev/null"},
                                       1,
                                       "cannot write the capture file /dev/null: it is a "
                                       "character device, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostLifeTest, CommandsAreAnsweredAndUnknownOnesNamed)
{
    HostProcess host;
    // A serial number becomes the device's instance id, with what a path part cannot carry
    // written as '_'.
    ASSERT_TRUE(host.start({"--serial", "TEST/42%"})) << host.process().output();
    qxwin::setDriverHostFolder(host.runtimeFolder());
    const std::vector<std::u16string> paths =
        probeclient::listInterfaces(probeclient::probeClass());
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NE(paths.front().find(u"#TEST_42_#"), std::u16string::npos);

    EXPECT_TRUE(host.command("dance", "unknown command 'dance'"));
    EXPECT_TRUE(host.command("plug", "the device is plugged in already"));
    EXPECT_TRUE(host.command("unplug", "driverhost: unplugged"));
    EXPECT_TRUE(host.command("unplug", "nothing to unplug"));
    EXPECT_TRUE(host.command("plug", "driverhost: plugged in"));
    EXPECT_EQ(host.quit(), 0) << host.process().output();
}
} // namespace
} // namespace hosttest
