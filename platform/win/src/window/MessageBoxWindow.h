// A message box as a modal window of the stand-in, for displays with real windows.
#pragma once

#include "win/MessageBox.h"

namespace qxwin::detail
{
// Shows the box and waits for the user's answer; 0 when the box could not be shown or the
// thread's quit message ended it.
int runMessageBoxWindow(const MessageBoxCall& call);
} // namespace qxwin::detail
