// Waits whose time-out runs on an installed wait clock (win/WaitClock.h).
#pragma once

#include "../handles/KernelObject.h"
#include "win/WaitClock.h"

#include <memory>
#include <vector>

namespace qxwin::detail
{
// The wait of WaitForMultipleObjects on the clock: WAIT_OBJECT_0 + the lowest index of the
// objects whose signal was taken, or WAIT_TIMEOUT.
DWORD waitWithClock(WaitClock& clock, const std::vector<std::shared_ptr<Waitable>>& objects,
                    DWORD milliseconds);
} // namespace qxwin::detail
