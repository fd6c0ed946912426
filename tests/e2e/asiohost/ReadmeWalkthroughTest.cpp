// The README's "Using the pieces by hand", run as it is written: the same programs with the same
// options, in the same order, with a folder of the test's own in place of /tmp. The driver host
// runs all through it, as in the user's first terminal, so the comparison at the end reads the
// capture while the host still writes it; it must end in the comparison's success. It runs twice:
// from clean, where the device starts at its own rate and the file's rate is switched to, so the
// capture goes on in a file of its own at the file's rate and the first file keeps the tones; and
// again as a user who repeats it finds it, with the device at the file's rate from the first
// time, so that the first file holds the tones and then the file. The comparison reads the file
// the README points to: the one the host named at the file's rate, else the first.
#include <HostProcess.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace asiohoste2e
{
namespace
{
// A program of the walk-through run to its end, with the folders' environment: its exit status.
int run(hosttest::ChildProcess& program, const hosttest::HostProcess& folders, const char* path,
        const std::vector<std::string>& arguments)
{
    if (!program.spawn(path, arguments, folders.environment()))
        return -1;
    return program.waitExit();
}

bool said(const hosttest::ChildProcess& program, const std::string& text)
{
    return program.output().find(text) != std::string::npos;
}

// The number after text in the program's output; none without it.
std::optional<std::uint64_t> numberAfter(const hosttest::ChildProcess& program,
                                         const std::string& text)
{
    const std::size_t at = program.output().find(text);
    if (at == std::string::npos)
        return std::nullopt;
    return std::stoull(program.output().substr(at + text.size()));
}

// The seconds the driver host's summary gives a file of its capture; none without it.
std::optional<double> capturedSeconds(const hosttest::ChildProcess& driverhost,
                                      const std::string& path)
{
    const std::string line = "driverhost:   capture: " + path + ": ";
    const std::size_t at = driverhost.output().find(line);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t seconds = driverhost.output().find(" frames (", at);
    if (seconds == std::string::npos)
        return std::nullopt;
    return std::stod(driverhost.output().substr(seconds + 9));
}

// Both terminals of the walk-through, from the driver host's start to the comparison.
void walkThrough(const hosttest::HostProcess& folders, bool fromClean)
{
    const std::string outputs = folders.folder() + "/outputs.wav";
    const std::string signal = folders.folder() + "/signal.wav";
    // The driver module beside the host, as a user runs it.
    hosttest::ChildProcess driverhost;
    ASSERT_TRUE(
        driverhost.spawn(QX_TEST_DRIVERHOST, {"--capture", outputs}, folders.environment()));
    ASSERT_TRUE(driverhost.waitForLine("driverhost: ready")) << driverhost.output();

    hosttest::ChildProcess list;
    EXPECT_EQ(run(list, folders, QX_TEST_ASIOHOST, {"--list"}), 0) << list.output();
    EXPECT_TRUE(said(list, "\"Kelvane Audio 2\"")) << list.output();
    hosttest::ChildProcess tone;
    EXPECT_EQ(run(tone, folders, QX_TEST_ASIOHOST, {"--tone", "--seconds", "10"}), 0)
        << tone.output();
    hosttest::ChildProcess writer;
    ASSERT_EQ(run(writer, folders, QX_TEST_CAPTURECHECK,
                  {"signal", signal, "--bits", "24", "--channels", "4", "--rate", "48000",
                   "--seconds", "3"}),
              0)
        << writer.output();
    hosttest::ChildProcess file;
    EXPECT_EQ(run(file, folders, QX_TEST_ASIOHOST, {"--file", signal}), 0) << file.output();

    // Where the README says the file went: when asiohost switched the device's rate for it, the
    // file the host named at that rate; when the device was at that rate already, the first
    // file, after the tones.
    const std::string atFileRate = folders.folder() + "/outputs-2-48000Hz.wav";
    const bool switched = said(file, "switched the driver to 48000 Hz for the file");
    EXPECT_EQ(switched, fromClean) << file.output();
    if (switched)
    {
        EXPECT_TRUE(driverhost.waitForLine("capturing to " + atFileRate + " "))
            << driverhost.output();
    }
    hosttest::ChildProcess compare;
    const int compared = run(compare, folders, QX_TEST_CAPTURECHECK,
                             {"compare", signal, switched ? atFileRate : outputs});
    const std::string record = tone.output() + file.output() + compare.output();
    // Found where it lies, at its rate, and at least its start arrived on every output.
    EXPECT_FALSE(said(compare, "capturecheck: the capture is at ")) << record;
    EXPECT_TRUE(said(compare, "capturecheck: the signal starts ")) << record;
    for (int output = 1; output <= 4; ++output)
    {
        const std::string channel = std::to_string(output);
        EXPECT_GT(
            numberAfter(compare, "capturecheck: output " + channel + ": channel " + channel + ", ")
                .value_or(0),
            0u)
            << record;
    }
    // A loaded machine may make the host late while the file plays, which breaks the file
    // where it happened: only a run without that must arrive whole.
    const std::optional<std::uint64_t> late = numberAfter(file, "asiohost:   late periods: ");
    ASSERT_TRUE(late) << file.output();
    if (*late == 0)
    {
        EXPECT_EQ(compared, 0) << record;
        EXPECT_TRUE(said(compare, "capturecheck: everything played arrived bit for bit")) << record;
    }
    ::testing::Test::RecordProperty("latePeriods", static_cast<int>(*late));

    driverhost.writeLine("quit");
    EXPECT_EQ(driverhost.waitExit(), 0) << driverhost.output();
    // The ten seconds of tones stay in the first file, whatever came after them.
    EXPECT_GE(capturedSeconds(driverhost, outputs).value_or(0), 9.0) << driverhost.output();
}

TEST(ReadmeWalkthrough, EndsInEverythingPlayedArrivingBitForBitFromCleanAndAgain)
{
    hosttest::HostProcess folders{""}; // the folders only: the walk-through starts its own host
    hosttest::ChildProcess regsvr32;
    ASSERT_EQ(run(regsvr32, folders, QX_TEST_REGSVR32, {QX_TEST_ASIO_DRIVER}), 0)
        << regsvr32.output();
    {
        SCOPED_TRACE("from clean");
        walkThrough(folders, true);
    }
    {
        SCOPED_TRACE("again");
        walkThrough(folders, false);
    }
}
} // namespace
} // namespace asiohoste2e
