// The library's per-thread COM state: whether the process is elevated, and the thread that
// started COM for the library. The elevated registry writer is not provided here, so no writer
// is ever obtained and the table of per-thread writers stays empty.
#pragma once

#include "win/Types.h"

namespace QX::GP::DETAIL
{
// The library's start-up step: computes the elevated flag and starts COM on the calling thread;
// does nothing when set up already. False when COM does not start.
bool setUpComState(bool olderThanVista);
// The library's shut-down step: stops COM on the thread that started it.
void tearDownComState();
bool isComStateSetUp();
// Elevated as computed at set-up (false before).
bool isProcessElevated();
DWORD getComThreadId();
} // namespace QX::GP::DETAIL
