#include "qx/gp/ExceptionFilter.h"

namespace QX::GP
{
int unhandledExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    // Crash reports are never armed in this system, so every exception, the invalid-handle one
    // included, is passed on to the next handler.
    return EXCEPTION_CONTINUE_SEARCH;
}
} // namespace QX::GP
