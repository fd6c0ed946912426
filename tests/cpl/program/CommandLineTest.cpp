// The "tab=" option through the program's whole command line: case-sensitive after a '-' or '/',
// its value kept as given, plain parameters and the base receiver's fields left alone.
#include "cplapp/ControlPanelCommandLineInfo.h"

#include "qx/uia/Application.h"

#include "win/CommandLine.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each test sets the process command line, parses it into a fresh ControlPanelCommandLineInfo and
// returns that.
class CommandLineTest : public testing::Test
{
protected:
    // Resets the process command line to a bare program name, so no arguments reach a later test.
    void TearDown() override { qxwin::setCommandLine(u"qorx4cpl.exe"); }

    static ControlPanelCommandLineInfo parse(const std::u16string& arguments)
    {
        // The program path has blanks and so is quoted; it comes first and is not one of the
        // arguments under test.
        qxwin::setCommandLine(u"\"C:\\Program Files\\Mirolan\\qorx4cpl.exe\" " + arguments);
        ControlPanelCommandLineInfo info;
        // Reads the command line set just above and hands its arguments to info.
        QX::UIA::Application::parseCommandLine(info);
        return info;
    }
};

TEST_F(CommandLineTest, OnlyALowerCaseTabFlagNamesTheTab)
{
    const struct
    {
        const char* name;
        std::u16string arguments;
        std::u16string tab;
    } cases[] = {
        {"slash", u"/tab=diagnostics", u"diagnostics"},
        {"dash, value in capitals", u"-tab=DIAGNOSTICS", u"DIAGNOSTICS"},
        {"prefix in capitals", u"-TAB=diagnostics", u""},
        {"plain parameter", u"tab=diagnostics", u""},
        {"unknown value kept", u"/tab=other", u"other"},
        {"empty value", u"/tab=", u""},
        {"longer word", u"/tabs=diagnostics", u""},
        {"quoted with a blank", u"\"/tab=audio settings\"", u"audio settings"},
        {"the last one counts", u"/tab=settings -tab=diagnostics", u"diagnostics"},
        {"other arguments around it", u"file.txt /tab=settings /x other.txt", u"settings"},
        {"nothing", u"", u""},
    };
    for (const auto& entry : cases)
    {
        const ControlPanelCommandLineInfo info = parse(entry.arguments);
        // A flag must be exactly the lower-case "tab=" after '-' or '/'; its value is kept as
        // typed, quotes keep a blank inside one argument, and a later tab flag replaces an earlier
        // one.
        EXPECT_EQ(std::u16string(info.requestedTab), entry.tab) << entry.name;
        // What the base receiver would take from the same arguments stays empty.
        EXPECT_TRUE(info.fileName.empty()) << entry.name;
        EXPECT_EQ(info.shellCommand, QX::UIA::CommandLineInfo::SHELL_DEFAULT) << entry.name;
    }
}

// The answer follows isFlag alone: the same text answers true as a flag and false as a plain
// parameter, and a null text answers the same way.
TEST_F(CommandLineTest, FlagsAnswerTrueAndPlainParametersFalse)
{
    const struct
    {
        const char16_t* param;
        bool isFlag;
        bool answer;
    } cases[] = {
        {u"tab=diagnostics", true, true}, {u"x", true, true},    {u"tab=diagnostics", false, false},
        {u"file.txt", false, false},      {nullptr, true, true}, {nullptr, false, false},
    };
    for (const auto& entry : cases)
    {
        ControlPanelCommandLineInfo info;
        EXPECT_EQ(info.parseParam(entry.param, entry.isFlag, true), entry.answer);
    }
    ControlPanelCommandLineInfo info;
    // The false third argument marks this as not the last argument.
    info.parseParam(u"tab=settings", true, false);
    // A null flag after it leaves the tab already set.
    info.parseParam(nullptr, true, true);
    EXPECT_EQ(std::u16string(info.requestedTab), u"settings");
}
} // namespace
