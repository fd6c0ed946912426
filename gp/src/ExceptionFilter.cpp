#include "qx/gp/ExceptionFilter.h"

#include "qx/gp/CrashReport.h"

namespace QX::GP
{
int unhandledExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    // An invalid handle is a handler's business, never a crash to report.
    if (pointers && pointers->ExceptionRecord &&
        pointers->ExceptionRecord->ExceptionCode == STATUS_INVALID_HANDLE)
        return EXCEPTION_CONTINUE_SEARCH;
    DETAIL::takeCrashReport(pointers);
    return EXCEPTION_CONTINUE_SEARCH;
}
} // namespace QX::GP
