// The folder where the processes of a user meet to ask about each other's windows (the socket of
// each process that has windows): QX_WINDOWS_DIR, else one for each X display in the runtime
// folder; on the headless display only with QX_WINDOWS_DIR, so tests stay apart.
//
// Whoever may write in that folder may put a socket of theirs in the way of a program's running
// instance, or remove its one, and the program runs twice without a word. So only a folder the
// user owns and no one else may write to is used (whatever its other bits), and one that is
// missing is made 0700. Any other folder ends the process with status 1, saying on stderr which
// folder it is and why, as a display that cannot be opened does.
#pragma once

#include <string>

namespace qxwin::detail
{
// The folder in use, chosen and checked at the first call; empty when there is none.
const std::string& windowsFolder();
} // namespace qxwin::detail
