/*
 * Shows a Windows message box with the library's button, icon and answer enums. buttonStyleOf
 * gives the button set and says which answers sit on the second and third buttons. The default
 * answer thereby selects MB_DEFBUTTON2 or MB_DEFBUTTON3, and any other answer leaves the first
 * button as the default. Unknown button sets fall back to OK only, and unknown icons to no icon.
 * With no caption given, the application name is used.
 */
#include "qx/gp/MessageBox.h"

#include "qx/gp/ApplicationName.h"

#include "win/MessageBox.h"

#include <string>

namespace QX::GP
{
namespace
{
struct tButtonStyle
{
    UINT set;
    eMessageAnswer secondButton; // the default answer that makes the second button the default
    eMessageAnswer thirdButton;  // the same for the third button
};

// As -1 it matches no real answer, so the default-button comparisons can never pick a missing
// button.
constexpr eMessageAnswer kNoButton = static_cast<eMessageAnswer>(-1);

// For example, YesNoCancel with default Cancel gives MB_DEFBUTTON3, and with default Yes it adds
// no flag, so Yes stays the default.
tButtonStyle buttonStyleOf(eMessageButtons buttons)
{
    switch (buttons)
    {
    case eMessageButtons_OKCancel:
        return {MB_OKCANCEL, eMessageAnswer_Cancel, kNoButton};
    case eMessageButtons_YesNo:
        return {MB_YESNO, eMessageAnswer_No, kNoButton};
    case eMessageButtons_YesNoCancel:
        return {MB_YESNOCANCEL, eMessageAnswer_No, eMessageAnswer_Cancel};
    case eMessageButtons_RetryCancel:
        return {MB_RETRYCANCEL, eMessageAnswer_Cancel, kNoButton};
    case eMessageButtons_AbortRetryIgnore:
        return {MB_ABORTRETRYIGNORE, eMessageAnswer_Retry, eMessageAnswer_Ignore};
    default:
        return {MB_OK, kNoButton, kNoButton};
    }
}

UINT iconStyleOf(eMessageIcon icon)
{
    switch (icon)
    {
    case eMessageIcon_Error:
        return MB_ICONERROR;
    case eMessageIcon_Warning:
        return MB_ICONWARNING;
    case eMessageIcon_Question:
        return MB_ICONQUESTION;
    case eMessageIcon_Information:
        return MB_ICONINFORMATION;
    default:
        return 0;
    }
}

eMessageAnswer answerOf(int result)
{
    switch (result)
    {
    case IDCANCEL:
        return eMessageAnswer_Cancel;
    case IDYES:
        return eMessageAnswer_Yes;
    case IDNO:
        return eMessageAnswer_No;
    case IDABORT:
        return eMessageAnswer_Abort;
    case IDRETRY:
        return eMessageAnswer_Retry;
    case IDIGNORE:
        return eMessageAnswer_Ignore;
    default: // IDOK, and a failed box
        return eMessageAnswer_OK;
    }
}
} // namespace

eMessageAnswer showMessageBox(WideTextRef text, eMessageButtons buttons,
                              eMessageAnswer defaultAnswer, eMessageIcon icon,
                              const char16_t* caption)
{
    const tButtonStyle buttonStyle = buttonStyleOf(buttons);
    // Task-modal blocks the calling thread's top-level windows, and set-foreground brings the box
    // to the front.
    UINT style = MB_TASKMODAL | MB_SETFOREGROUND | buttonStyle.set | iconStyleOf(icon);
    if (defaultAnswer == buttonStyle.secondButton)
        style |= MB_DEFBUTTON2;
    else if (defaultAnswer == buttonStyle.thirdButton)
        style |= MB_DEFBUTTON3;

    // The box shows the text up to its terminator.
    const std::u16string shown(text.view());
    // The copy gives MessageBoxW a terminated string even when the text reference has no
    // terminator of its own.
    return answerOf(
        MessageBoxW(nullptr, shown.c_str(), caption ? caption : applicationName, style));
}
} // namespace QX::GP
