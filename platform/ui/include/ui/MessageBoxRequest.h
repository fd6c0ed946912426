// A message box as a display backend sees it: what it says, which answers its buttons give and
// which answer Enter and Esc give.
#pragma once

#include "ui/DisplaySink.h"

#include <string>
#include <vector>

namespace qxui
{
struct tMessageBoxRequest
{
    WindowId owner = 0;
    std::u16string caption;
    std::u16string text;
    // The MB_* style of the call.
    unsigned type = 0;
    // The answers of the buttons (IDOK, IDCANCEL, ...), left to right.
    std::vector<int> answers;
    // The answer of the default button (Enter), and of Esc (0 where Esc does nothing).
    int defaultAnswer = 0;
    int escapeAnswer = 0;
};
} // namespace qxui
