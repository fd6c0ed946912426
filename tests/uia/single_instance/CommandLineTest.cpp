// The command line: how the platform splits it, and how parseParam sorts the arguments.
#include "qx/uia/Application.h"
#include "qx/uia/CommandLineInfo.h"

#include "testsupport/TempFolder.h"

#include "win/CommandLine.h"
#include "win/Errors.h"
#include "win/Files.h"
#include "win/Libraries.h"
#include "win/Volumes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using QX::UIA::CommandLineInfo;

std::vector<std::u16string> split(const std::u16string& line)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::u16string> result;
    for (int i = 0; i < count; ++i)
        result.emplace_back(arguments[i]);
    LocalFree(arguments);
    return result;
}

TEST(CommandLineTest, SplittingFollowsQuotesAndTheBackslashesBeforeThem)
{
    struct tCase
    {
        std::u16string line;
        std::vector<std::u16string> arguments;
    };
    const tCase cases[] = {
        {u"prog a b", {u"prog", u"a", u"b"}},
        {u"\"C:\\Program Files\\prog.exe\" \"x y\"", {u"C:\\Program Files\\prog.exe", u"x y"}},
        {u"prog a\\\\\\\"b", {u"prog", u"a\\\"b"}},
        {u"prog \"a\\\\\" b", {u"prog", u"a\\", u"b"}},
        {u"prog \"\"", {u"prog", u""}},
        {u"prog   -tab=settings\t/x", {u"prog", u"-tab=settings", u"/x"}},
        // Two quotes inside quotes stand for one, and the quotes go on.
        {u"prog \"a\"\"b c\" d", {u"prog", u"a\"b c", u"d"}},
        // Quotes open and close inside an argument.
        {u"prog a\"b c\"d e", {u"prog", u"ab cd", u"e"}},
        // A quote left open runs to the end of the line.
        {u"prog \"a b", {u"prog", u"a b"}},
        {u"prog x \"", {u"prog", u"x", u""}},
        // In the program name too, where a backslash is a backslash.
        {u"\"C:\\my prog\\ a b", {u"C:\\my prog\\ a b"}},
        // Backslashes not before a quote are taken as they are, however many.
        {u"prog a\\\\b c\\ \\\\", {u"prog", u"a\\\\b", u"c\\", u"\\\\"}},
        // The program name ends at a space or tab; the arguments start after the blanks.
        {u"C:\\prog\\x.exe\t\ta", {u"C:\\prog\\x.exe", u"a"}},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(split(c.line), c.arguments) << std::string(c.line.begin(), c.line.end());
}

TEST(CommandLineTest, WithoutACountThereIsNoListAndTheParameterIsInvalid)
{
    SetLastError(0);
    EXPECT_EQ(CommandLineToArgvW(u"prog a", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// An empty line (or none) stands for the program alone: the path of its executable file.
TEST(CommandLineTest, AnEmptyOrNullLineGivesTheProgramsPath)
{
    char16_t path[4096] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, path, 4096), 0u);
    const std::vector<std::u16string> expected = {path};
    EXPECT_EQ(split(u""), expected);
    int count = -1;
    LPWSTR* arguments = CommandLineToArgvW(nullptr, &count);
    ASSERT_NE(arguments, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::u16string(arguments[0]), path);
    EXPECT_EQ(arguments[1], nullptr);
    LocalFree(arguments);
}

TEST(CommandLineTest, TheProcessCommandLineSplitsBackIntoItsArguments)
{
    const std::vector<std::u16string> arguments = split(GetCommandLineW());
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments[0].find(u"uia_single_instance_tests"), std::u16string::npos);
}

class ParseParamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder.writeFile("doc.txt", {'x'});
        SetCurrentDirectoryW(m_folder.windows().c_str());
    }
    void TearDown() override { qxwin::setCommandLine(u"prog"); }

    CommandLineInfo parse(const std::u16string& arguments)
    {
        qxwin::setCommandLine(u"prog" + (arguments.empty() ? u"" : u" " + arguments));
        CommandLineInfo info;
        QX::UIA::Application::parseCommandLine(info);
        return info;
    }

    QXTest::TempFolder m_folder{u'S'};
};

TEST_F(ParseParamTest, FlagsAndParametersBecomeShellCommandsAndNames)
{
    struct tCase
    {
        std::u16string arguments;
        unsigned shellCommand;
        std::u16string fileName;
    };
    const tCase cases[] = {
        {u"-register /p doc.txt", 21, u"doc.txt"},
        {u"doc.txt", 8, u"doc.txt"},
        {u"", 4, u""},
        {u"-Register", 0, u""},
        {u"-unregserver", 6, u""},
        {u"/regserver", 5, u""},
        {u"/p", 20, u""},
        // Not a path: kept as given.
        {u"missing.txt", 8, u"missing.txt"},
    };
    for (const tCase& c : cases)
    {
        const CommandLineInfo info = parse(c.arguments);
        EXPECT_EQ(info.shellCommand, c.shellCommand)
            << std::string(c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(info.fileName, c.fileName);
    }
}

TEST_F(ParseParamTest, PrintToFillsPrinterDriverAndPortThenRefuses)
{
    CommandLineInfo info;
    EXPECT_TRUE(info.parseParam(u"pt", true, false));
    EXPECT_TRUE(info.parseParam(u"a", false, false));
    EXPECT_TRUE(info.parseParam(u"b", false, false));
    EXPECT_TRUE(info.parseParam(u"c", false, false));
    EXPECT_FALSE(info.parseParam(u"d", false, true));
    EXPECT_EQ(info.printerName, u"a");
    EXPECT_EQ(info.driverName, u"b");
    EXPECT_EQ(info.portName, u"c");
    EXPECT_EQ(info.shellCommand, 4u | 32u);
    EXPECT_TRUE(info.fileName.empty());
}

TEST_F(ParseParamTest, AnUnknownFlagLeavesPlainParametersNowhereToGo)
{
    CommandLineInfo info;
    info.lastFlag = 2;
    EXPECT_FALSE(info.parseParam(u"doc.txt", false, true));
    EXPECT_TRUE(info.fileName.empty());
}

TEST_F(ParseParamTest, ALongPathThatDoesNotFitTheBufferIsKeptAsGiven)
{
    // The platform's answer for a path of over 280 characters is the size it would need, and the
    // buffer stays unwritten.
    std::string longName;
    for (char c = 'a'; c < 'f'; ++c)
        longName += std::string(55, c) + "/";
    longName += "doc.txt";
    m_folder.writeFile(longName, {'x'});
    const std::u16string path = m_folder.windows(longName);
    ASSERT_GE(path.size(), 260u);
    char16_t buffer[260] = {};
    EXPECT_GT(GetLongPathNameW(path.c_str(), buffer, 260), 260u);
    CommandLineInfo info;
    EXPECT_TRUE(info.parseParam(path.c_str(), false, true));
    EXPECT_EQ(info.fileName, path);
    EXPECT_EQ(info.shellCommand, 8u);
}
} // namespace
