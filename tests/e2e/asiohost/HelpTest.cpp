// Each tool answers --help (and -h where it takes short switches) with how to use it, wherever
// it stands on the command line (after a command, among other options, as an option's value):
// the text on standard output, nothing on standard error, exit status 0, and nothing else done.
#include "PrivateFolder.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using asiohoste2e::runTool;
using asiohoste2e::tToolRun;

struct tProgram
{
    const char* name;
    const char* path;
    std::vector<std::vector<std::string>> helpCommandLines;
};

void PrintTo(const tProgram& program, std::ostream* out)
{
    *out << program.name;
}

class HelpTest : public ::testing::TestWithParam<tProgram>
{
protected:
    qxtest::PrivateFolder m_private{"help"};
    const std::string m_folder = m_private.path();
};

TEST_P(HelpTest, AnswersWithItsUsageOnStandardOutputAndDoesNothingElse)
{
    const tProgram& program = GetParam();
    for (const std::vector<std::string>& arguments : program.helpCommandLines)
    {
        std::string commandLine;
        for (const std::string& argument : arguments)
            commandLine += " " + argument;
        SCOPED_TRACE(program.name + commandLine);
        const tToolRun answered = runTool(program.path, arguments, m_folder);
        ASSERT_TRUE(answered.ended) << answered.out << answered.err;
        EXPECT_EQ(answered.exitStatus, 0) << answered.out << answered.err;
        EXPECT_EQ(answered.out.rfind(std::string("usage: ") + program.name + " ", 0), 0u)
            << answered.out;
        EXPECT_EQ(answered.err, "");
        // Nothing was made in the folder it ran in: no registry or runtime folder, no file
        // written; nothing was registered, served, played or written.
        EXPECT_TRUE(std::filesystem::is_empty(m_folder));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, HelpTest,
    ::testing::Values(
        tProgram{"asiohost",
                 QX_TEST_ASIOHOST,
                 {{"--help"},
                  {"-h"},
                  {"--tone", "--help"},
                  {"--file", "--help"},
                  {"--seconds", "abc", "-h"},
                  {"--list", "--tone", "--help"}}},
        tProgram{"capturecheck",
                 QX_TEST_CAPTURECHECK,
                 {{"--help"},
                  {"signal", "--help"},
                  {"signal", "out.wav", "--help"},
                  {"signal", "out.wav", "--bits", "--help"},
                  {"signal", "out.wav", "--bits", "8", "-h"},
                  {"compare", "--help"},
                  {"compare", "played.wav", "--help"},
                  {"compare", "played.wav", "capture.wav", "--help"},
                  {"other", "--help"}}},
        tProgram{"regsvr32",
                 QX_TEST_REGSVR32,
                 {{"--help"}, {"-h"}, {"/u", "--help"}, {"/x", "--help"}, {"lib.so", "/x", "-h"}}},
        tProgram{"driverhost",
                 QX_TEST_DRIVERHOST,
                 {{"--help"},
                  {"-h"},
                  {"--drift", "--help"},
                  {"--drift", "abc", "-h"},
                  {"--capture", "-h"},
                  {"--colour", "red", "--help"},
                  {"--serial", "x", "--driver", "--help"}}}),
    [](const ::testing::TestParamInfo<tProgram>& info) { return std::string(info.param.name); });
} // namespace
