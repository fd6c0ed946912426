// Writing one device message into a request that waits for it: an event read (with or without
// its time stamp) or a device message request that waits for its reply.
#pragma once

#include "vemba/USBEventData.h"

#include <km/Wdf.h>

namespace Vemba
{

// The output buffer, whatever its size, receives as much as fits of: with timestamped, the
// tEventHeader; then the id byte; for EVENT_ID_WITH_VALUE the u32 value; then the payload. The
// request completes with STATUS_SUCCESS and the number of bytes written (0 without an output
// buffer). A record without a usable payload ends after its fixed part.
void fillRequest(WDFREQUEST request, const USBEventData& event, bool timestamped);

} // namespace Vemba
