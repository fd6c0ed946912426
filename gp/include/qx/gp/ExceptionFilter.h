// The structured-exception filter that the window-system layer puts around its guarded blocks.
#pragma once

#include "win/ErrorHandling.h"

namespace QX::GP
{
// Always EXCEPTION_CONTINUE_SEARCH (0). An invalid-handle exception is passed on at once; any
// other one takes the single crash report when it is armed (qx/gp/CrashReport.h), which nothing
// in the system does.
int unhandledExceptionFilter(EXCEPTION_POINTERS* pointers);
} // namespace QX::GP
