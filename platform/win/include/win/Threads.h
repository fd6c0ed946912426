// Threads, thread identifiers and thread-local storage.
#pragma once

#include "win/Synch.h"

#include <string>

#define STILL_ACTIVE 259u
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

// Starts a thread running start(parameter). The handle is signalled when the thread has ended;
// its exit code is then what start returned. Starting suspended is not available
// (ERROR_NOT_SUPPORTED); the stack size is left to the system.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);

// The pseudo-handle of the calling thread, (HANDLE)-2: it names whichever thread uses it.
// DuplicateHandle turns it into a real handle of this thread.
HANDLE GetCurrentThread();

// Identifiers are unique among the running threads of the system and never 0.
DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE thread);

// STILL_ACTIVE while the thread runs.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// The priority of a thread (a real handle or GetCurrentThread()), kept for GetThreadPriority and
// given to the thread on Linux terms: THREAD_PRIORITY_TIME_CRITICAL in a thread that joined the
// "Pro Audio" task runs SCHED_FIFO at qxrt::PRO_AUDIO_PRIORITY, the others run ordinary with a
// nice value (TIME_CRITICAL -15, HIGHEST -10, ABOVE_NORMAL -5, BELOW_NORMAL 5, LOWEST 10,
// IDLE 19). Where the process may not raise a thread (no CAP_SYS_NICE, RLIMIT_RTPRIO and
// RLIMIT_NICE 0) the thread stays ordinary and the call still succeeds, as on a system that
// grants less than asked. Values other than the named ones fail (ERROR_INVALID_PARAMETER).
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

// Thread-local slots: a new slot reads as null in every thread until that thread stores a
// value. Slot 0 is held by the runtime, as on the platform, and never handed out.
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);

namespace qxwin
{
// The next count calls of CreateThread fail with ERROR_NOT_ENOUGH_MEMORY, as when the system
// has no room for another thread.
void failThreadStarts(unsigned count);
// The name a debugger shows for a running thread of this process (empty when it has none).
std::string debuggerThreadName(DWORD threadId);
// The scheduler service's word on the calling thread: it joined (true) or left (false) a task
// whose time-critical threads are scheduled in real time; its scheduling follows at once.
void setCurrentThreadInRealTimeTask(bool joined);
} // namespace qxwin
