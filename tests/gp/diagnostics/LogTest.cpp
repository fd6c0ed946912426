// Log channels: which channels print under each filter mode, and the exact line written to the
// debugger output.

#include "qx/gp/Log.h"
#include "qx/gp/String.h"

#include "testsupport/TempFolder.h"

#include "win/DebugOutput.h"
#include "win/Files.h"
#include "win/Handles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace QX::GP;

// Channels are reset in both SetUp and TearDown, so the filter mode and the prefix list never
// carry over from one test to another. Every string the log writes lands in m_strings, one entry
// per write.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetLogChannels();
        qxwin::setDebugOutputSink([this](std::u16string_view text)
                                  { m_strings.emplace_back(text); });
    }
    void TearDown() override
    {
        qxwin::setDebugOutputSink(nullptr);
        resetLogChannels();
    }

    std::vector<std::u16string> m_strings;
};

struct tLineCase
{
    const char* channel;
    const char16_t* text;
    const char16_t* line; // null: nothing is written
};

// With the channels just reset, a null or empty channel prints the text alone. A "+" channel
// always prints its name without the sign, then ": ", then the text, and a "+" with no name prints
// like no channel. Plain and "-" names print nothing.
TEST_F(LogTest, WritesOneLineForChannelsThatAlwaysPrintAndNothingForNamedOnes)
{
    const tLineCase cases[] = {
        {nullptr, u"plain", u"plain\n"},
        {"", u"empty name", u"empty name\n"},
        {"+A", u"x", u"A: x\n"},
        {"+GP.VolumeInfo.rescanInternal", u"3 volumes",
         u"GP.VolumeInfo.rescanInternal: 3 volumes\n"},
        {"+", u"sign alone", u"sign alone\n"},
        {"+A", u"", u"A: \n"},
        {"+Text", u"Gr\u00FC\u00DFe \u266A", u"Text: Gr\u00FC\u00DFe \u266A\n"},
        {"QHL.USBDevice", u"never", nullptr},
        {"-QHL.USBDevice", u"never", nullptr},
        {"-", u"never", nullptr},
    };
    for (const tLineCase& c : cases)
    {
        SCOPED_TRACE(c.channel ? c.channel : "(null)");
        m_strings.clear();
        log(c.channel, c.text);
        if (c.line)
        {
            ASSERT_EQ(m_strings.size(), 1u); // one string per line
            EXPECT_EQ(m_strings[0], c.line);
        }
        else
        {
            EXPECT_TRUE(m_strings.empty());
        }
    }
}

TEST_F(LogTest, WritesOnlyTheReferencedCharacters)
{
    const String text(u"abcdef");
    // The reference covers two characters of a longer string, so the length given, not the
    // terminator, decides what is written.
    log("+C", WideTextRef(text.c_str(), 2));
    log("+C", text);
    ASSERT_EQ(m_strings.size(), 2u);
    EXPECT_EQ(m_strings[0], u"C: ab\n");
    EXPECT_EQ(m_strings[1], u"C: abcdef\n");
}

struct tFilterCase
{
    eLogFilterMode mode;
    const char* channel;
    bool enabled;
};

// Under Prefixes, a name is enabled when it equals an enabled prefix or continues it with a dot,
// so "QHLX", "QH" and "GPS" are rejected, and a leading "-" is ignored for matching.
// PlainAndPrefixes also enables plain names, but "-" names still need a prefix match. "+" always
// prints.
TEST_F(LogTest, FilterModesAndPrefixesDecideWhichNamedChannelsPrint)
{
    enableLogChannelPrefix("QHL");
    enableLogChannelPrefix("GP");
    const tFilterCase cases[] = {
        {eLogFilterMode_None, nullptr, true},
        {eLogFilterMode_None, "+X", true},
        {eLogFilterMode_None, "QHL", false},
        {eLogFilterMode_None, "QHL.USBDevice", false},
        {eLogFilterMode_None, "-QHL", false},
        {eLogFilterMode_Prefixes, "QHL.USBDevice", true},
        {eLogFilterMode_Prefixes, "QHL", true},
        {eLogFilterMode_Prefixes, "-QHL", true},
        {eLogFilterMode_Prefixes, "-QHL.USBDevice", true},
        {eLogFilterMode_Prefixes, "QHLX", false},
        {eLogFilterMode_Prefixes, "QHLX.USBDevice", false},
        {eLogFilterMode_Prefixes, "QH", false},
        {eLogFilterMode_Prefixes, "GP.VolumeInfo", true},
        {eLogFilterMode_Prefixes, "GPS", false},
        {eLogFilterMode_Prefixes, "Other", false},
        {eLogFilterMode_Prefixes, "+Other", true},
        {eLogFilterMode_PlainAndPrefixes, "Other", true},
        {eLogFilterMode_PlainAndPrefixes, "QHLX", true},
        {eLogFilterMode_PlainAndPrefixes, "-Other", false},
        {eLogFilterMode_PlainAndPrefixes, "-QHL.USBDevice", true},
        {eLogFilterMode_PlainAndPrefixes, "-QHLX", false},
        {eLogFilterMode_PlainAndPrefixes, "-", false},
    };
    for (const tFilterCase& c : cases)
    {
        // The mode is set for each case because the cases mix modes; the two prefixes enabled
        // above stay throughout.
        setLogFilterMode(c.mode);
        SCOPED_TRACE(::testing::Message()
                     << "mode " << c.mode << ", channel " << (c.channel ? c.channel : "(null)"));
        EXPECT_EQ(isLogChannelEnabled(c.channel), c.enabled);
        // log writes exactly when the channel is enabled.
        m_strings.clear();
        log(c.channel, u"x");
        EXPECT_EQ(m_strings.size(), c.enabled ? 1u : 0u);
    }
}

TEST_F(LogTest, AnEnabledMinusChannelPrintsItsNameWithoutTheSign)
{
    setLogFilterMode(eLogFilterMode_Prefixes);
    enableLogChannelPrefix("QHL");
    // The "-" is dropped from the printed name, just as the "+" is.
    log("-QHL.USBDevice", u"request timed out");
    ASSERT_EQ(m_strings.size(), 1u);
    EXPECT_EQ(m_strings[0], u"QHL.USBDevice: request timed out\n");
}

TEST_F(LogTest, ResettingForgetsThePrefixesAndTheMode)
{
    setLogFilterMode(eLogFilterMode_Prefixes);
    enableLogChannelPrefix("QHL");
    ASSERT_TRUE(isLogChannelEnabled("QHL.USBDevice"));
    resetLogChannels();
    EXPECT_FALSE(isLogChannelEnabled("QHL.USBDevice"));
    // Choosing Prefixes again still rejects the channel, so the reset cleared the prefix list and
    // not only the mode.
    setLogFilterMode(eLogFilterMode_Prefixes);
    EXPECT_FALSE(isLogChannelEnabled("QHL.USBDevice"));
}

// A console output handle takes the lines instead of the debugger: the channel and ": ", then
// the text and a line feed, in UTF-8 on the handle's descriptor.
TEST_F(LogTest, AConsoleGetsExactlyTheChannelTheSeparatorTheTextAndALineFeed)
{
    QXTest::TempFolder folder{u'L'};
    HANDLE console = CreateFileW(folder.windows("console.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    // While a console handle is set, lines go to the handle and none reach the debugger sink;
    // setting null sends them back to the debugger.
    setLogConsoleOutput(console);
    log("+A", u"x");
    log(nullptr, u"plain");
    log("+Text", u"Gr\u00FC\u00DFe \u266A");
    log("QHL.USBDevice", u"never");
    setLogConsoleOutput(nullptr);
    log("+A", u"to the debugger again");
    // The file was opened with share mode 0, so it must be closed before it can be read back.
    CloseHandle(console);

    const std::vector<unsigned char> bytes = folder.readFile("console.txt");
    // The disabled channel adds nothing, and each non-ASCII character appears in its multi-byte
    // UTF-8 form; the musical note takes three bytes.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "A: x\nplain\nText: Gr\xC3\xBC\xC3\x9F"
                                                       "e \xE2\x99\xAA\n");
    ASSERT_EQ(m_strings.size(), 1u);
    EXPECT_EQ(m_strings[0], u"A: to the debugger again\n");
}
} // namespace
