// MessageBoxW and its style and answer constants.
//
// A box goes to the display: on one with real windows it shows as a modal window of its own with
// the icon, the text and the buttons of its style, and disables its owner while it runs (a
// task-modal box without an owner disables the thread's windows, a system-modal box stays on top);
// the headless display answers it from its scripted answers. A copy of every box goes to stderr
// for the logs; a process without a display gets only that copy and the default button's answer.
// Tests may install a sink of their own instead, to see each box and choose the answer.
#pragma once

#include "win/Types.h"

#include <functional>
#include <string>
#include <vector>

// Button sets.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu

// Icons.
#define MB_ICONERROR 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define MB_ICONMASK 0x000000F0u

// Default button.
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFMASK 0x00000F00u

// Modality and placement.
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_MODEMASK 0x00003000u
#define MB_SETFOREGROUND 0x00010000u

// Answers.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace qxwin
{
// One call of MessageBoxW as the sink sees it.
struct MessageBoxCall
{
    HWND owner = nullptr;
    std::u16string text;    // up to the terminator; empty for a null text
    std::u16string caption; // "Error" for a null caption, as the platform shows it
    UINT type = 0;

    // The answers of the buttons, left to right.
    std::vector<int> answers() const;
    // The answer of the button that has the keyboard focus when the box opens (Enter).
    int defaultAnswer() const;
    // The answer of closing the box with Escape: Cancel where the set has it, OK for a box with
    // OK alone, none (0) for sets that cannot be dismissed that way.
    int escapeAnswer() const;
};

// Answers one box; its result is what MessageBoxW returns.
using MessageBoxSink = std::function<int(const MessageBoxCall&)>;

// Installs a sink and returns the previous one; an empty function restores the default sink.
MessageBoxSink setMessageBoxSink(MessageBoxSink sink);

// Writes the box to stderr and answers its default button (what a process without a display
// gets).
int writeMessageBoxToStderr(const MessageBoxCall& call);

// What MessageBoxW does without a sink: the copy to stderr, then the display's box.
int showMessageBoxOnDisplay(const MessageBoxCall& call);
} // namespace qxwin
