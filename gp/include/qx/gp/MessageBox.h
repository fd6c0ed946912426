// showMessageBox: the one way the user-mode libraries show a message box.
#pragma once

#include "qx/gp/TextRef.h"

namespace QX::GP
{
// Button sets; any other value is OK.
enum eMessageButtons : int
{
    eMessageButtons_OK = 0,
    eMessageButtons_OKCancel = 1,
    eMessageButtons_YesNo = 2,
    eMessageButtons_YesNoCancel = 3,
    eMessageButtons_RetryCancel = 4,
    eMessageButtons_AbortRetryIgnore = 5,
};

// Answers, also the default-answer argument.
enum eMessageAnswer : int
{
    eMessageAnswer_OK = 0,
    eMessageAnswer_Cancel = 1,
    eMessageAnswer_Yes = 2,
    eMessageAnswer_No = 3,
    eMessageAnswer_Abort = 4,
    eMessageAnswer_Retry = 5,
    eMessageAnswer_Ignore = 6,
};

// Icons; any other value is none.
enum eMessageIcon : int
{
    eMessageIcon_None = 0,
    eMessageIcon_Error = 1,
    eMessageIcon_Warning = 2,
    eMessageIcon_Question = 3,
    eMessageIcon_Information = 4,
};

// A task-modal box brought to the foreground; a null caption means the application name. The
// default answer picks the default button where the set has a button for it. A failed box
// answers OK.
eMessageAnswer showMessageBox(WideTextRef text, eMessageButtons buttons,
                              eMessageAnswer defaultAnswer, eMessageIcon icon,
                              const char16_t* caption = nullptr);
} // namespace QX::GP
