// The crash report that the structured-exception filter takes once, when armed: up to two
// minidump files and an error box. Nothing in the system arms it.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"

#include "win/ErrorHandling.h"

namespace QX::GP
{
// Bits of the dump kinds.
enum eCrashDumpKind : u32
{
    eCrashDumpKind_Small = 1, // kind 1: the stack and the memory it points to, to the first path
    eCrashDumpKind_Full = 2,  // kind 2: every page of the process, to the second path
};

// Arms the report with its settings; a report taken earlier no longer counts. The paths are
// Win32 paths; the text and caption are those of the error box.
void armCrashReport(u32 dumpKinds, const String& firstDumpPath, const String& secondDumpPath,
                    const String& errorText, const String& errorCaption);
// Back to the start: not armed, no report taken.
void disarmCrashReport();

// 0 not armed, 1 armed, 2 the report has been taken.
u32 getCrashReportState();

namespace DETAIL
{
// Takes the report when it is armed and not yet taken (only one caller ever gets true per
// arming); writes the dumps and shows the box.
bool takeCrashReport(EXCEPTION_POINTERS* pointers);
} // namespace DETAIL
} // namespace QX::GP
