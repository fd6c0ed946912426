// The fatal-assertion path: the exact box text, exit code 1, the hooks, nested reports, streams
// closed before the end, and the exception thrown while the throw switch is on.

#include "qx/gp/ApplicationName.h"
#include "qx/gp/Assert.h"
#include "qx/gp/CStringFunctions.h"

#include "win/MessageBox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace
{
using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

// Each UTF-16 unit below 0x80 becomes the same char and any other unit becomes '?', so the traced
// text stays plain ASCII and can be matched with ordinary string literals; a surrogate pair turns
// into two '?'.
std::string narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Writes every box to stderr as <<caption|text|style>>, so a death test sees exactly what the
// box showed and how.
void traceBoxes()
{
    // The sink answers every box with IDOK at once, so the report goes on past the box, and it
    // flushes stderr right after each box so the trace is written out before the death-test child
    // ends.
    qxwin::setMessageBoxSink(
        [](const qxwin::MessageBoxCall& call)
        {
            // The style is printed with %x, lowercase hex with no prefix, which is the same form
            // std::hex gives in box().
            std::fprintf(stderr, "<<%s|%s|%x>>", narrow(call.caption).c_str(),
                         narrow(call.text).c_str(), call.type);
            std::fflush(stderr);
            return IDOK;
        });
}

// Builds the trace traceBoxes writes for one box, with the style every fatal report is expected to
// use, MB_TASKMODAL | MB_SETFOREGROUND. The closing "|" makes a HasSubstr match prove that the
// text ends exactly where it is expected to.
std::string box(const std::string& caption, const std::string& text)
{
    std::ostringstream out;
    out << "<<" << caption << "|" << text << "|" << std::hex << (MB_TASKMODAL | MB_SETFOREGROUND)
        << ">>";
    return out.str();
}

// The name is copied into the wide application-name buffer, at most kApplicationNameCapacity
// characters, and the tests expect it back as the box caption.
void setCaption(const char* name)
{
    QX::GP::copyAsciiToWide(QX::GP::applicationName, name, QX::GP::kApplicationNameCapacity);
}

class FatalAssertionTest : public ::testing::Test
{
protected:
    // With the threadsafe style each death test runs its statement in a freshly started copy of
    // the test binary instead of a fork of this process, which may have other threads; this is why
    // the child runs the test body again.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// shown is the exact text expected in the box, or in the exception's message under the throw
// switch; text may be null.
struct tReportCase
{
    const char* file;
    int line;
    const char* text;
    const char* shown;
};

// The cases pin down the layout: a null text gives "Error file:line" with no blank line, an empty
// text still adds the two line feeds, a negative line keeps its sign, and line feeds inside the
// text are kept.
TEST_F(FatalAssertionTest, ShowsTheReportInATaskModalBoxAndEndsWithExitCode1)
{
    const tReportCase cases[] = {
        {"src\\Init_GP", 70, nullptr, "Error src\\Init_GP:70"},
        {"src/Init_UIA.cpp", 104, "version mismatch",
         "Error src/Init_UIA.cpp:104\n\nversion mismatch"},
        {"a.cpp", 0, "", "Error a.cpp:0\n\n"},
        {"b.cpp", -3, "two\nlines", "Error b.cpp:-3\n\ntwo\nlines"},
    };
    for (const tReportCase& c : cases)
    {
        SCOPED_TRACE(c.shown);
        // Each case needs a child of its own, because reportAssertion ends the process with exit
        // code 1.
        EXPECT_EXIT(
            {
                setCaption("Test App");
                traceBoxes();
                QX::GP::reportAssertion(c.file, c.line, c.text);
            },
            ExitedWithCode(1), HasSubstr(box("Test App", c.shown)));
    }
}

TEST_F(FatalAssertionTest, CutsAnOverlongMessageToTheBufferWithoutOverrunningIt)
{
    // 3000 characters is far more than the buffer can hold.
    const std::string longText(3000, 'x');
    // 1023 characters and the terminator fill the 1024-character buffer.
    const std::string shown = "Error f.cpp:1\n\n" + std::string(1023 - 15, 'x');
    // The prefix "Error f.cpp:1" plus two line feeds is 15 characters, so 1008 of the x's fit. The
    // "|" that box() appends after the text means the match fails if even one more x is shown.
    EXPECT_EXIT(
        {
            setCaption("App");
            traceBoxes();
            QX::GP::reportAssertion("f.cpp", 1, longText.c_str());
        },
        ExitedWithCode(1), HasSubstr(box("App", shown)));
}

// Only the text is matched, because no caption is set in this child and the default writer's
// format is not the one traceBoxes writes.
TEST_F(FatalAssertionTest, TheDefaultBoxNeverBlocksAndStillShowsTheText)
{
    // No sink installed: the stand-in writes the box to stderr and answers it by itself.
    EXPECT_EXIT(QX::GP::reportAssertion("main.cpp", 12, "lost device"), ExitedWithCode(1),
                HasSubstr("Error main.cpp:12\n\nlost device"));
}

TEST_F(FatalAssertionTest, CallsTheHooksAroundTheBox)
{
    // One substring covers the before-hook's output, the box and the after-hook's output, so it
    // proves their order and that nothing else reaches stderr between them.
    EXPECT_EXIT(
        {
            setCaption("App");
            traceBoxes();
            QX::GP::Assertion::setHooks([] { std::fputs("[before]", stderr); },
                                        [] { std::fputs("[after]", stderr); });
            QX::GP::reportAssertion("h.cpp", 5, nullptr);
        },
        ExitedWithCode(1), HasSubstr("[before]" + box("App", "Error h.cpp:5") + "[after]"));
}

TEST_F(FatalAssertionTest, AReportInsideTheFirstBoxShowsASecondBoxButAThirdShowsNone)
{
    // The second report, made from inside the first box, shows its box. The third report, made
    // from inside the second box, shows none. The process then ends with code 1 while both sinks
    // are still running, because "[a box returned]" never appears.
    EXPECT_EXIT(
        {
            setCaption("App");
            qxwin::setMessageBoxSink(
                [](const qxwin::MessageBoxCall& call)
                {
                    const std::string text = narrow(call.text);
                    std::fprintf(stderr, "<<%s>>", text.c_str());
                    std::fflush(stderr);
                    // The sink decides by the box text which nested report to make, so the first
                    // box leads to the second and the second leads to the third.
                    if (text.find("first") != std::string::npos)
                        QX::GP::reportAssertion("n.cpp", 2, "second");
                    if (text.find("second") != std::string::npos)
                        QX::GP::reportAssertion("n.cpp", 3, "third");
                    std::fputs("[a box returned]", stderr);
                    return IDOK;
                });
            QX::GP::reportAssertion("n.cpp", 1, "first");
        },
        ExitedWithCode(1),
        AllOf(HasSubstr("<<Error n.cpp:1\n\nfirst>><<Error n.cpp:2\n\nsecond>>"),
              Not(HasSubstr("third>>")), Not(HasSubstr("[a box returned]"))));
}

TEST_F(FatalAssertionTest, AssertionsFromTwoThreadsEndTheProcessWithExitCode1)
{
    // A report on a worker thread ends the whole process with code 1, not only the worker. No
    // caption is set here, so only the text is matched.
    EXPECT_EXIT(
        {
            traceBoxes();
            std::thread worker([] { QX::GP::reportAssertion("worker.cpp", 7, "from a worker"); });
            worker.join();
        },
        ExitedWithCode(1), HasSubstr("Error worker.cpp:7\n\nfrom a worker"));
}

TEST_F(FatalAssertionTest, ClosesOpenStreamsSoThatBufferedOutputIsWritten)
{
    // A fixed name: the death test's child runs this test body again and must find the same file.
    const std::string file = ::testing::TempDir() + "qx_assertion_closes_streams.txt";
    const char* path = file.c_str();
    // Any file left from an earlier run is removed first, so the read below can only see what this
    // run's child wrote.
    std::remove(path);
    // Full buffering with a 4096-byte buffer keeps the short string in memory, so it reaches the
    // file only if the report flushes and closes open streams before the process ends.
    EXPECT_EXIT(
        {
            traceBoxes();
            FILE* file = std::fopen(path, "w");
            std::setvbuf(file, nullptr, _IOFBF, 4096);
            std::fputs("written before the report", file); // still in the buffer
            QX::GP::reportAssertion("s.cpp", 9, nullptr);
        },
        ExitedWithCode(1), HasSubstr("Error s.cpp:9"));
    // The file is read back in the parent after the child has exited.
    std::ifstream written(path);
    std::string contents((std::istreambuf_iterator<char>(written)),
                         std::istreambuf_iterator<char>());
    std::remove(path);
    EXPECT_EQ(contents, "written before the report");
}

void requireTwoChannels(int channels)
{
    QX_GP_ASSERT(channels == 2);
}
// __LINE__ minus two is the line of the QX_GP_ASSERT above, so the two lines must keep that
// distance for the expected line to stay right.
constexpr int kRequireLine = __LINE__ - 2;

TEST_F(FatalAssertionTest, TheMacroReportsTheConditionAtItsOwnLine)
{
    requireTwoChannels(2); // holds: returns
    // The report must give this file's name, the macro's line and the condition exactly as
    // written; the "|" after it shows that nothing follows the condition.
    EXPECT_EXIT(
        {
            traceBoxes();
            requireTwoChannels(4);
        },
        ExitedWithCode(1),
        HasSubstr("AssertionTest.cpp:" + std::to_string(kRequireLine) + "\n\nchannels == 2|"));
}

// ---- the exception of the throw switch -------------------------------------------------------

class ThrowSwitchTest : public ::testing::Test
{
protected:
    // With the switch on, reportAssertion throws Assertion::exception instead of ending the
    // process, so these tests run in-process. TearDown turns it off again so that later tests get
    // the fatal path.
    void SetUp() override { QX::GP::Assertion::setThrowSwitch(true); }
    void TearDown() override { QX::GP::Assertion::setThrowSwitch(false); }
};

// Returns the thrown exception by value. If reportAssertion returns normally, a failure is
// recorded and an empty exception is returned so the caller's checks still run.
QX::GP::Assertion::exception caught(const char* file, int line, const char* text)
{
    try
    {
        QX::GP::reportAssertion(file, line, text);
    }
    catch (const QX::GP::Assertion::exception& e)
    {
        return e;
    }
    ADD_FAILURE() << "reportAssertion returned or threw something else";
    return QX::GP::Assertion::exception("", 0, nullptr);
}

TEST_F(ThrowSwitchTest, ThrowsTheAssertionWithItsMessageInsteadOfEnding)
{
    // The message is "Assertion in file:line" followed by a space and the text; a null text leaves
    // off both the space and the text, and text() then returns null.
    const tReportCase cases[] = {
        {"gp.cpp", 42, "bad state", "Assertion in gp.cpp:42 bad state"},
        {"gp.cpp", 43, nullptr, "Assertion in gp.cpp:43"},
    };
    for (const tReportCase& c : cases)
    {
        const QX::GP::Assertion::exception e = caught(c.file, c.line, c.text);
        EXPECT_STREQ(e.what(), c.shown);
        EXPECT_STREQ(e.file(), c.file);
        EXPECT_EQ(e.line(), c.line);
        if (c.text)
            EXPECT_STREQ(e.text(), c.text);
        else
            EXPECT_EQ(e.text(), nullptr);
    }
}

TEST_F(ThrowSwitchTest, EachExceptionKeepsItsOwnMessage)
{
    // Both exceptions are alive together and each keeps its own what(), so the message cannot sit
    // in one buffer that the latest report overwrites.
    const QX::GP::Assertion::exception first = caught("one.cpp", 1, "first");
    const QX::GP::Assertion::exception second = caught("two.cpp", 2, "second");
    const char* firstMessage = first.what();
    const char* secondMessage = second.what();
    EXPECT_STREQ(firstMessage, "Assertion in one.cpp:1 first");
    EXPECT_STREQ(secondMessage, "Assertion in two.cpp:2 second");

    // A copy outlives the original, and the message does not depend on the caller's buffer.
    char buffer[16] = "temporary";
    // The copy is made before the original is deleted and the caller's buffer is overwritten
    // afterwards. The copy still shows "temporary", so it owns its message and text and depends on
    // neither the original nor the buffer.
    auto* original = new QX::GP::Assertion::exception("three.cpp", 3, buffer);
    const QX::GP::Assertion::exception copy = *original;
    delete original;
    std::snprintf(buffer, sizeof buffer, "overwritten");
    EXPECT_STREQ(copy.what(), "Assertion in three.cpp:3 temporary");
    EXPECT_STREQ(copy.text(), "temporary");
}

TEST_F(ThrowSwitchTest, MessagesOfExceptionsOnTwoThreadsDoNotMix)
{
    std::string seen[2];
    // Each thread reports 2000 times with its index as both the line and the text. At the first
    // mismatch it stores the message it saw and stops, so an empty string afterwards means every
    // message was right.
    auto run = [&seen](int index)
    {
        const std::string text = "thread " + std::to_string(index);
        for (int i = 0; i < 2000; ++i)
        {
            const QX::GP::Assertion::exception e = caught("t.cpp", index, text.c_str());
            if (std::string(e.what()) != "Assertion in t.cpp:" + std::to_string(index) + " " + text)
            {
                seen[index] = e.what();
                return;
            }
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(seen[0], "");
    EXPECT_EQ(seen[1], "");
}
} // namespace
