// The multimedia class scheduler service, avrt: a thread joins a task ("Pro Audio") and is
// scheduled with its class. The service is a library of its own, "Avrt.dll" in the system
// folder (GetSystemDirectoryW), which programs load at run time and call through
// GetProcAddress; these are the types of its entry points.
#pragma once

#include "win/BaseTypes.h"

// A thread's priority within its task; the system asks for the high one.
using AVRT_PRIORITY = int;
constexpr AVRT_PRIORITY AVRT_PRIORITY_HIGH = 2;

// Joins the calling thread to a task; taskIndex in: 0 for a new index; out: the index. Null
// with ERROR_INVALID_PARAMETER when the task is unknown.
using tAvSetMmThreadCharacteristicsW = HANDLE (*)(LPCWSTR taskName, DWORD* taskIndex);
using tAvSetMmThreadPriority = BOOL (*)(HANDLE task, AVRT_PRIORITY priority);
using tAvRevertMmThreadCharacteristics = BOOL (*)(HANDLE task);

// The stand-in's own entry point, for tests: the task the thread has joined and its priority
// within it; FALSE when the thread is in no task.
using tQxAvrtThreadTask = BOOL (*)(DWORD threadId, LPWSTR taskName, DWORD size, int* priority);
