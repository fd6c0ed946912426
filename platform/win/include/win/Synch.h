// Synchronisation objects and waits: events, semaphores, critical sections,
// WaitForSingleObject and WaitForMultipleObjects.
//
// Events are backed by eventfds, so an event can be handed to another process and signalled
// there (qxwin::getEventFd, qxwin::createEventFromFd). Time-outs run on the monotonic clock.
#pragma once

#include "win/BaseTypes.h"

#include <pthread.h>

#define INFINITE 0xFFFFFFFFu

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u

using LPLONG = LONG*;
using LPDWORD = DWORD*;

struct SECURITY_ATTRIBUTES
{
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Events. A named event that exists already is opened instead (GetLastError then answers
// ERROR_ALREADY_EXISTS, and the reset mode and initial state given here are ignored).
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Semaphores: 0 <= initialCount <= maximumCount, maximumCount > 0. ReleaseSemaphore fails with
// ERROR_TOO_MANY_POSTS, leaving the count as it was, when the count would pass the maximum.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// Waits until the object is signalled or the time-out (milliseconds, INFINITE for none) has
// passed. A wait for an auto-reset event takes its signal, one for a semaphore takes one count.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Waits for any one of count handles (waitAll must be FALSE; waiting for all of them is not
// available): WAIT_OBJECT_0 + the lowest index of the signalled objects, whose signal alone is
// taken. WAIT_TIMEOUT when the time-out passes first, WAIT_FAILED (GetLastError) for a bad
// argument or handle.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Critical sections: recursive locks owned by one thread at a time.
struct RTL_CRITICAL_SECTION
{
    pthread_mutex_t Mutex;
};
using CRITICAL_SECTION = RTL_CRITICAL_SECTION;
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

namespace qxwin
{
// The eventfd behind an event handle (owned by the event; valid while the handle is open), or
// -1 when the handle names no event. Another process that receives it signals the event by
// writing a count to it.
int getEventFd(HANDLE event);

// Makes an event of an eventfd received from elsewhere; the event takes the descriptor over.
// The reset mode is the one the event's creator chose. Null (and the descriptor closed) on
// failure.
HANDLE createEventFromFd(int fd, bool manualReset);
} // namespace qxwin
