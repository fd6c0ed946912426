// Names of the status codes that debug messages mention, without the "STATUS_" prefix.
#pragma once

#include <km/Nt.h>

// "?" for a code the table does not hold.
const char* statusNameOf(NTSTATUS status);
