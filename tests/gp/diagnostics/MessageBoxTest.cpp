// showMessageBox: which button is the default for each set and default answer, the style it
// asks for, how answers map back, and the caption and text it passes.

#include "qx/gp/MessageBox.h"
#include "qx/gp/ApplicationName.h"
#include "qx/gp/CStringFunctions.h"

#include "win/MessageBox.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
using namespace QX::GP;

// Records each box and answers with a chosen key.
class MessageBoxTest : public ::testing::Test
{
protected:
    // Which key the sink plays: Enter returns the call's default answer, Escape its escape answer,
    // and Fixed returns m_nFixedAnswer unchanged, so a test can feed raw box results such as 0 or
    // 42.
    enum class eKey
    {
        Enter,
        Escape,
        Fixed
    };

    // The sink stands in for the real box: showMessageBox hands it the call, and whatever the
    // lambda returns is taken as the box's result.
    void SetUp() override
    {
        qxwin::setMessageBoxSink(
            [this](const qxwin::MessageBoxCall& call)
            {
                // Every call is kept so a test can inspect the style, caption, text and owner of
                // the latest one.
                m_calls.push_back(call);
                switch (m_key)
                {
                case eKey::Enter:
                    return call.defaultAnswer();
                case eKey::Escape:
                    return call.escapeAnswer();
                default:
                    return m_nFixedAnswer;
                }
            });
    }
    // The lambda captures this, so the sink must be removed before the fixture is destroyed, or a
    // later box would call into a dead fixture.
    void TearDown() override { qxwin::setMessageBoxSink(nullptr); }

    // Valid only after at least one showMessageBox call, since back on an empty vector is
    // undefined.
    const qxwin::MessageBoxCall& lastCall() const { return m_calls.back(); }

    std::vector<qxwin::MessageBoxCall> m_calls;
    eKey m_key = eKey::Enter;
    int m_nFixedAnswer = 0;
};

// The buttons of each set, left to right.
const std::vector<eMessageAnswer>& buttonsOf(int buttons)
{
    // Indexed by the eMessageButtons value cast to int, as the tests pass it; the order inside a
    // set decides which button is first.
    static const std::vector<eMessageAnswer> sets[] = {
        {eMessageAnswer_OK},
        {eMessageAnswer_OK, eMessageAnswer_Cancel},
        {eMessageAnswer_Yes, eMessageAnswer_No},
        {eMessageAnswer_Yes, eMessageAnswer_No, eMessageAnswer_Cancel},
        {eMessageAnswer_Retry, eMessageAnswer_Cancel},
        {eMessageAnswer_Abort, eMessageAnswer_Retry, eMessageAnswer_Ignore},
    };
    // Values outside 0..5 fall back to the OK set, matching the rule that an unknown set is an OK
    // box: -1 and 6 both give {OK}.
    return buttons >= 0 && buttons <= 5 ? sets[buttons] : sets[0];
}

TEST_F(MessageBoxTest, TheDefaultAnswerBecomesTheDefaultButtonWhereTheSetHasIt)
{
    // Enter answers the default button: it must be the default answer when the set has that
    // button, and the first button otherwise; an unknown set is an OK box.
    for (int buttons = -1; buttons <= 7; ++buttons)
    {
        // Both ranges run one past each end of the valid values, so the 81 combinations include
        // unknown sets and unknown default answers.
        for (int answer = -1; answer <= 7; ++answer)
        {
            SCOPED_TRACE(::testing::Message() << "buttons " << buttons << ", default " << answer);
            const auto& set = buttonsOf(buttons);
            bool inSet = false;
            for (eMessageAnswer b : set)
                inSet = inSet || b == answer;
            // For example, Yes/No with a default of Cancel has no Cancel button, so Yes, the
            // first, is expected; Yes/No/Cancel keeps Cancel.
            const eMessageAnswer expected = inSet ? static_cast<eMessageAnswer>(answer) : set[0];
            // With the Enter key the sink returns the call's default answer, so the result shows
            // which button showMessageBox made the default.
            EXPECT_EQ(showMessageBox(u"text", static_cast<eMessageButtons>(buttons),
                                     static_cast<eMessageAnswer>(answer), eMessageIcon_None),
                      expected);
        }
    }
}

TEST_F(MessageBoxTest, AsksForTheButtonSetDefaultButtonAndModality)
{
    struct tCase
    {
        eMessageButtons buttons;
        eMessageAnswer defaultAnswer;
        UINT set;
        UINT defaultButton;
    };
    // Each row traces the default answer to its position: Cancel in Yes/No/Cancel is the third
    // button, so MB_DEFBUTTON3; an answer the set lacks, or the unknown set 9, falls back to the
    // first button.
    const tCase cases[] = {
        {eMessageButtons_OK, eMessageAnswer_Cancel, MB_OK, MB_DEFBUTTON1},
        {eMessageButtons_OKCancel, eMessageAnswer_Cancel, MB_OKCANCEL, MB_DEFBUTTON2},
        {eMessageButtons_OKCancel, eMessageAnswer_OK, MB_OKCANCEL, MB_DEFBUTTON1},
        {eMessageButtons_YesNo, eMessageAnswer_No, MB_YESNO, MB_DEFBUTTON2},
        {eMessageButtons_YesNo, eMessageAnswer_Cancel, MB_YESNO, MB_DEFBUTTON1},
        {eMessageButtons_YesNoCancel, eMessageAnswer_No, MB_YESNOCANCEL, MB_DEFBUTTON2},
        {eMessageButtons_YesNoCancel, eMessageAnswer_Cancel, MB_YESNOCANCEL, MB_DEFBUTTON3},
        {eMessageButtons_RetryCancel, eMessageAnswer_Cancel, MB_RETRYCANCEL, MB_DEFBUTTON2},
        {eMessageButtons_AbortRetryIgnore, eMessageAnswer_Retry, MB_ABORTRETRYIGNORE,
         MB_DEFBUTTON2},
        {eMessageButtons_AbortRetryIgnore, eMessageAnswer_Ignore, MB_ABORTRETRYIGNORE,
         MB_DEFBUTTON3},
        {static_cast<eMessageButtons>(9), eMessageAnswer_Cancel, MB_OK, MB_DEFBUTTON1},
    };
    for (const tCase& c : cases)
    {
        showMessageBox(u"t", c.buttons, c.defaultAnswer, eMessageIcon_None);
        const UINT type = lastCall().type;
        // The Win32 masks split the one style word into its button-set, default-button and
        // modality fields so each is compared alone.
        EXPECT_EQ(type & MB_TYPEMASK, c.set) << "buttons " << c.buttons;
        EXPECT_EQ(type & MB_DEFMASK, c.defaultButton) << "buttons " << c.buttons;
        // Whatever the set or default, the box is asked to be task modal and to come to the
        // foreground.
        EXPECT_EQ(type & MB_MODEMASK, MB_TASKMODAL);
        EXPECT_TRUE(type & MB_SETFOREGROUND);
    }
}

TEST_F(MessageBoxTest, AsksForTheIcon)
{
    // Icons 1 to 4 map to one style each; 0 and the out-of-range 5 and -1 add no icon bits.
    const std::pair<int, UINT> cases[] = {{0, 0},
                                          {1, MB_ICONERROR},
                                          {2, MB_ICONWARNING},
                                          {3, MB_ICONQUESTION},
                                          {4, MB_ICONINFORMATION},
                                          {5, 0},
                                          {-1, 0}};
    for (const auto& [icon, style] : cases)
    {
        showMessageBox(u"t", eMessageButtons_OK, eMessageAnswer_OK,
                       static_cast<eMessageIcon>(icon));
        EXPECT_EQ(lastCall().type & MB_ICONMASK, style) << "icon " << icon;
    }
}

TEST_F(MessageBoxTest, MapsWhatTheBoxAnswersAndTreatsAFailedBoxAsOK)
{
    // Win32 MessageBox returns 0 when it fails; 0 and the unknown id 42 are both expected to come
    // back as OK.
    const std::pair<int, eMessageAnswer> cases[] = {
        {IDOK, eMessageAnswer_OK},         {IDCANCEL, eMessageAnswer_Cancel},
        {IDYES, eMessageAnswer_Yes},       {IDNO, eMessageAnswer_No},
        {IDABORT, eMessageAnswer_Abort},   {IDRETRY, eMessageAnswer_Retry},
        {IDIGNORE, eMessageAnswer_Ignore}, {0, eMessageAnswer_OK},
        {42, eMessageAnswer_OK},
    };
    m_key = eKey::Fixed;
    for (const auto& [result, answer] : cases)
    {
        m_nFixedAnswer = result;
        EXPECT_EQ(showMessageBox(u"t", eMessageButtons_AbortRetryIgnore, eMessageAnswer_OK,
                                 eMessageIcon_None),
                  answer)
            << "box result " << result;
    }
}

TEST_F(MessageBoxTest, EscapeOnAnOKCancelBoxAnswersCancel)
{
    // The sink returns the call's escape answer, which must be Cancel on an OK/Cancel box even
    // though OK is the default.
    m_key = eKey::Escape;
    EXPECT_EQ(showMessageBox(u"Discard?", eMessageButtons_OKCancel, eMessageAnswer_OK,
                             eMessageIcon_Question),
              eMessageAnswer_Cancel);
}

TEST_F(MessageBoxTest, CaptionIsTheApplicationNameUnlessOneIsGiven)
{
    // applicationName is shared state that showMessageBox uses as the caption when none is passed.
    copyAsciiToWide(applicationName, "Mirolan Kelvane Audio 2 Control Panel",
                    kApplicationNameCapacity);
    showMessageBox(u"t", eMessageButtons_OK, eMessageAnswer_OK, eMessageIcon_None);
    EXPECT_EQ(lastCall().caption, u"Mirolan Kelvane Audio 2 Control Panel");
    showMessageBox(u"t", eMessageButtons_OK, eMessageAnswer_OK, eMessageIcon_None, u"Other");
    EXPECT_EQ(lastCall().caption, u"Other");
    EXPECT_EQ(lastCall().owner, nullptr);
    // Emptying the shared name keeps this caption from leaking into later tests.
    applicationName[0] = 0;
}

TEST_F(MessageBoxTest, ShowsTheReferencedTextUpToItsTerminator)
{
    // Thirteen characters: the twelve written plus the implicit terminator, with another
    // terminator right after "first".
    const char16_t text[] = u"first\0hidden";
    // The reference covers all twelve characters, yet only the part before the embedded terminator
    // reaches the box.
    showMessageBox(WideTextRef(text, 12), eMessageButtons_OK, eMessageAnswer_OK, eMessageIcon_None);
    EXPECT_EQ(lastCall().text, u"first");
    // A reference shorter than the buffer shows only its own characters.
    showMessageBox(WideTextRef(u"abcdef", 3), eMessageButtons_OK, eMessageAnswer_OK,
                   eMessageIcon_None);
    // Three characters of "abcdef" give "abc": nothing past the reference's length is read.
    EXPECT_EQ(lastCall().text, u"abc");
}
} // namespace
