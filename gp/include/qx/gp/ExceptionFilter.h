// The structured-exception filter that the window-system layer puts around its guarded blocks.
#pragma once

#include "win/ErrorHandling.h"

namespace QX::GP
{
// Always EXCEPTION_CONTINUE_SEARCH (0). An invalid-handle exception is passed on at once; any
// other one would take the single crash report when crash reporting were armed, which nothing
// does here.
int unhandledExceptionFilter(EXCEPTION_POINTERS* pointers);
} // namespace QX::GP
