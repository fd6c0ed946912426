// The message box without a desktop: which button Enter and Escape choose for every set, the
// headless display that answers each box from its script (a copy going to stderr), and sinks
// that see every box.

#include "ui/HeadlessBackend.h"

#include "win/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Expected answers to Enter and Escape for one set of type flags; 0 means Escape does not close
// the box.
struct tCase
{
    UINT type;
    int enter;
    int escape;
};

TEST(MessageBoxStandInTest, EnterAndEscapeAnswerAsTheButtonSetAllows)
{
    const tCase cases[] = {
        {MB_OK, IDOK, IDOK},
        {MB_OK | MB_DEFBUTTON2, IDOK, IDOK}, // no second button: the first stays the default
        {MB_OKCANCEL, IDOK, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON3, IDOK, IDCANCEL},
        {MB_YESNO, IDYES, 0}, // Yes/No cannot be closed with Escape
        {MB_YESNO | MB_DEFBUTTON2, IDNO, 0},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY, IDCANCEL},
        {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT, 0},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY, 0},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONERROR | MB_TASKMODAL, IDIGNORE, 0},
    };
    for (const tCase& c : cases)
    {
        // Only type is set, so both answers depend on the flags alone.
        qxwin::MessageBoxCall call;
        call.type = c.type;
        EXPECT_EQ(call.defaultAnswer(), c.enter) << std::hex << c.type;
        EXPECT_EQ(call.escapeAnswer(), c.escape) << std::hex << c.type;
    }
}

TEST(MessageBoxStandInTest, TheDefaultSinkWritesTheBoxToStderrAndAnswersTheDefaultButton)
{
    qxwin::setMessageBoxSink(nullptr);
    ::testing::internal::CaptureStderr();
    const int answer =
        MessageBoxW(nullptr, u"Line one\nGr\u00FC\u00DFe", u"Caption", MB_YESNO | MB_DEFBUTTON2);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDNO);
    EXPECT_NE(written.find("Caption"), std::string::npos) << written;
    // The literal is split because "\x9F" directly followed by "e" would be read as the single
    // escape \x9Fe. The characters ü and ß arrive as their UTF-8 bytes.
    EXPECT_NE(written.find("Line one\nGr\xC3\xBC\xC3\x9F"
                           "e"),
              std::string::npos)
        << written;
}

// The headless display answers a box as the user would through one of its buttons: each box
// takes the next scripted answer, and without one its default button's.
TEST(MessageBoxStandInTest, TheHeadlessDisplayAnswersEachBoxFromItsScript)
{
    struct tSet
    {
        UINT type;
        std::vector<int> buttons;
    };
    const tSet sets[] = {
        {MB_OK, {IDOK}},
        {MB_OKCANCEL, {IDOK, IDCANCEL}},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, {IDABORT, IDRETRY, IDIGNORE}},
        {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}},
        {MB_YESNO | MB_ICONWARNING, {IDYES, IDNO}},
        {MB_RETRYCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2, {IDRETRY, IDCANCEL}},
    };
    // With the default sink in place, boxes are answered by the headless display.
    qxwin::setMessageBoxSink(nullptr);
    qxui::HeadlessBackend& display = qxui::headless();
    // Clears the script and the recorded boxes, so the running count below matches the record.
    display.reset();
    HWND owner = reinterpret_cast<HWND>(0x5678);
    std::size_t boxes = 0;
    for (const tSet& set : sets)
    {
        qxwin::MessageBoxCall call;
        call.type = set.type;
        for (const int button : set.buttons)
        {
            // One scripted answer is taken by the very next box.
            display.scriptMessageBoxAnswer(button);
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(MessageBoxW(owner, u"text", u"Caption", set.type), button)
                << std::hex << set.type;
            EXPECT_NE(::testing::internal::GetCapturedStderr().find("Caption"), std::string::npos);
            ++boxes;
        }
        ::testing::internal::CaptureStderr();
        // With the script used up, the box falls back to its default button.
        EXPECT_EQ(MessageBoxW(owner, u"text", u"Caption", set.type), call.defaultAnswer())
            << "nothing scripted " << std::hex << set.type;
        ::testing::internal::GetCapturedStderr();
        ++boxes;
        // The record holds every box since reset, so its size equals the running count.
        const std::vector<qxui::tMessageBoxRequest> seen = display.messageBoxes();
        ASSERT_EQ(seen.size(), boxes);
        // The last box offered exactly the set's buttons, in order.
        EXPECT_EQ(seen.back().answers, set.buttons);
        EXPECT_EQ(seen.back().type, set.type);
        EXPECT_EQ(seen.back().owner, reinterpret_cast<qxui::WindowId>(owner));
        EXPECT_EQ(seen.back().caption, u"Caption");
        EXPECT_EQ(seen.back().text, u"text");
        EXPECT_EQ(seen.back().defaultAnswer, call.defaultAnswer());
        EXPECT_EQ(seen.back().escapeAnswer, call.escapeAnswer());
    }
    // Leaves no script or record behind for later tests.
    display.reset();
}

TEST(MessageBoxStandInTest, ASinkSeesEveryBoxAndChoosesTheAnswer)
{
    std::u16string text, caption;
    UINT type = 0;
    HWND owner = reinterpret_cast<HWND>(0x1234);
    // setMessageBoxSink returns the sink it replaces.
    qxwin::MessageBoxSink previous = qxwin::setMessageBoxSink(
        [&](const qxwin::MessageBoxCall& call)
        {
            text = call.text;
            caption = call.caption;
            type = call.type;
            owner = call.owner;
            return IDRETRY;
        });
    EXPECT_FALSE(previous); // the default was in place
    EXPECT_EQ(MessageBoxW(nullptr, u"text", nullptr, MB_RETRYCANCEL | MB_ICONWARNING), IDRETRY);
    EXPECT_EQ(text, u"text");
    EXPECT_EQ(caption, u"Error"); // the platform's caption for a box without one
    EXPECT_EQ(type, MB_RETRYCANCEL | MB_ICONWARNING);
    EXPECT_EQ(owner, nullptr);
    // A null text reaches the sink as an empty string.
    MessageBoxW(nullptr, nullptr, u"c", MB_OK);
    EXPECT_EQ(text, u"");

    // The sink being removed is the lambda above, so it is non-null; passing null restores the
    // default.
    EXPECT_TRUE(qxwin::setMessageBoxSink(nullptr));
}

TEST(MessageBoxStandInTest, ASinkMayOpenAnotherBox)
{
    int depth = 0;
    qxwin::setMessageBoxSink(
        [&depth](const qxwin::MessageBoxCall& call)
        {
            ++depth;
            // The inner call goes through this same sink, which raises depth to 2. It answers
            // IDCANCEL as the second button of OK/Cancel, and the outer box returns that.
            if (call.text == u"outer")
                return MessageBoxW(nullptr, u"inner", u"c", MB_OKCANCEL | MB_DEFBUTTON2);
            return call.defaultAnswer();
        });
    EXPECT_EQ(MessageBoxW(nullptr, u"outer", u"c", MB_OK), IDCANCEL);
    EXPECT_EQ(depth, 2);
    qxwin::setMessageBoxSink(nullptr);
}
} // namespace
