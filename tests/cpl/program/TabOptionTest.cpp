// The "tab=" option: case-sensitive after a '-' or '/', its value kept as given; plain
// parameters ignored.
#include "cplapp/TabOption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// What a sequence of arguments leaves: the tab name after the last call and parseParam's answer
// for each argument.
struct tParsed
{
    std::u16string tabName;
    std::vector<bool> answers;
};

// Each argument as the command-line split hands it over: a leading '-' or '/' removed and the
// argument marked as a flag.
tParsed parse(const std::vector<std::u16string>& arguments)
{
    tParsed parsed;
    // One tabName is shared by every call, as on a single command line, so a later flag can
    // replace an earlier one.
    QX::GP::String tabName;
    for (std::size_t index = 0; index < arguments.size(); ++index)
    {
        std::u16string text = arguments[index];
        // An empty argument is no flag; the empty check guards front().
        const bool isFlag = !text.empty() && (text.front() == u'-' || text.front() == u'/');
        if (isFlag)
            text.erase(0, 1);
        // The third argument is true only for the last one, so for two arguments it is false, then
        // true.
        parsed.answers.push_back(ControlPanelCommandLine::parseParam(
            text.c_str(), isFlag, index + 1 == arguments.size(), tabName));
    }
    // Only the name left after the last argument is kept, so "the last one counts" sees
    // "diagnostics" and not "settings".
    parsed.tabName = tabName;
    return parsed;
}

// The answers mirror the flag mark alone: "/minimized" and "-TAB=diagnostics" answer true though
// neither names a tab, and "file.txt" answers false. Another flag after the tab leaves the tab as
// set.
TEST(TabOptionTest, OnlyALowerCaseTabFlagNamesTheTab)
{
    const struct
    {
        const char* name;
        std::vector<std::u16string> arguments;
        std::u16string tabName;
        std::vector<bool> answers;
    } cases[] = {
        {"slash", {u"/tab=diagnostics"}, u"diagnostics", {true}},
        {"dash, value in capitals", {u"-tab=DIAGNOSTICS"}, u"DIAGNOSTICS", {true}},
        {"prefix in capitals", {u"-TAB=diagnostics"}, u"", {true}},
        {"plain parameter", {u"tab=diagnostics"}, u"", {false}},
        {"unknown value kept", {u"/tab=other"}, u"other", {true}},
        {"empty value", {u"/tab="}, u"", {true}},
        {"longer word", {u"/tabs=diagnostics"}, u"", {true}},
        {"other flag", {u"/minimized"}, u"", {true}},
        {"the last one counts",
         {u"/tab=settings", u"-tab=diagnostics"},
         u"diagnostics",
         {true, true}},
        {"a later other flag keeps it",
         {u"/tab=settings", u"/x", u"file.txt"},
         u"settings",
         {true, true, false}},
    };
    for (const auto& entry : cases)
    {
        const tParsed parsed = parse(entry.arguments);
        EXPECT_EQ(parsed.tabName, entry.tabName) << entry.name;
        EXPECT_EQ(parsed.answers, entry.answers) << entry.name;
    }
}

TEST(TabOptionTest, ANullFlagStoresNothing)
{
    // A name already set, so a call that stored anything would show.
    QX::GP::String tabName(u"kept");
    // A null text answers as its flag mark does, true for a flag and false for a plain parameter,
    // and stores nothing either way.
    EXPECT_TRUE(ControlPanelCommandLine::parseParam(nullptr, true, true, tabName));
    EXPECT_FALSE(ControlPanelCommandLine::parseParam(nullptr, false, true, tabName));
    EXPECT_EQ(tabName, u"kept");
}
} // namespace
