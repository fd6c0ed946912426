// The message box without a desktop: which button Enter and Escape choose for every set, the
// default sink that writes to stderr and answers at once, and sinks that see every box.

#include "win/MessageBox.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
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
    EXPECT_NE(written.find("Line one\nGr\xC3\xBC\xC3\x9F"
                           "e"),
              std::string::npos)
        << written;
}

TEST(MessageBoxStandInTest, ASinkSeesEveryBoxAndChoosesTheAnswer)
{
    std::u16string text, caption;
    UINT type = 0;
    HWND owner = reinterpret_cast<HWND>(0x1234);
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
    MessageBoxW(nullptr, nullptr, u"c", MB_OK);
    EXPECT_EQ(text, u"");

    EXPECT_TRUE(qxwin::setMessageBoxSink(nullptr));
}

TEST(MessageBoxStandInTest, ASinkMayOpenAnotherBox)
{
    int depth = 0;
    qxwin::setMessageBoxSink(
        [&depth](const qxwin::MessageBoxCall& call)
        {
            ++depth;
            if (call.text == u"outer")
                return MessageBoxW(nullptr, u"inner", u"c", MB_OKCANCEL | MB_DEFBUTTON2);
            return call.defaultAnswer();
        });
    EXPECT_EQ(MessageBoxW(nullptr, u"outer", u"c", MB_OK), IDCANCEL);
    EXPECT_EQ(depth, 2);
    qxwin::setMessageBoxSink(nullptr);
}
} // namespace
