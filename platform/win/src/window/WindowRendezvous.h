// Windows of other processes of the same user: each process that has windows answers questions
// about them on a Unix socket in the user's windows folder (WindowsFolder.h). A window of another
// process has a handle of its own kind here; the calls that take one ask its process.
#pragma once

#include "win/Window.h"

#include <string>
#include <vector>

namespace qxwin::detail
{
// Starts answering for this process's windows (once; nothing without a folder).
void publishWindows();

bool isRemoteWindow(HWND window);
// The first message-only window of another process with that name; null for none.
HWND findRemoteMessageWindow(const std::u16string& name);
// The top-level windows of the other processes.
std::vector<HWND> remoteTopLevelWindows();

// What the calls of a remote window answer; a process that is gone or silent for seconds
// answers as a window that does not exist (0, FALSE, empty).
bool remoteWindowExists(HWND window);
std::u16string remoteWindowText(HWND window, std::size_t maxLength);
bool remoteWindowVisible(HWND window);
bool remoteWindowIconic(HWND window);
BOOL remoteShowWindow(HWND window, int command);
BOOL remoteSetForegroundWindow(HWND window);
// WM_COPYDATA: exactly cbData bytes go over; bounded in size.
LRESULT remoteCopyData(HWND window, HWND sender, ULONG_PTR dwData, const void* data, DWORD size);
} // namespace qxwin::detail
