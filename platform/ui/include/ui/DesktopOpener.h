// Opening a document or an address with the desktop's opener (xdg-open), started directly with
// posix_spawn: the target is one argument of the program's argument vector, never a shell
// command line.
#pragma once

#include "ui/ShellRequest.h"

#include <functional>
#include <string>

namespace qxui
{
// What a shell request opens: the file, or for the system's "Open With" route (rundll32.exe with
// "shell32.dll,OpenAs_RunDLL <path>") the path, which the desktop then offers to open. Empty when
// the request names nothing to open.
std::u16string shellTarget(const tShellRequest& request);

// Starts program with the target as its only argument, without waiting for it to end. A result
// above 32 means it was started; 2 when the target is empty or the program cannot be started;
// 5 (access denied) when the target starts with '-', which the program would take as an option.
// An opener that cannot be started, or that ends with a failure later, is reported to the
// failure report (on the calling thread, or on the thread that waits for the opener).
int spawnOpener(const char* program, const std::u16string& target);

// Tells the person who asked for it why a target could not be opened: a sentence naming the
// target and the reason.
using OpenFailureReport = std::function<void(const std::u16string& message)>;
// Installs the report and returns the previous one; none (the start) reports nothing.
OpenFailureReport setOpenFailureReport(OpenFailureReport report);
} // namespace qxui
