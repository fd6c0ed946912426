// Executive support: tagged pool, the system timer resolution and raised exceptions.
#pragma once

#include <km/nt/Status.h>

#include <exception>

// Allocates from pool and charges the block to its four-character tag. Returns null on failure.
PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
// Returns a block; the tag must be the one it was allocated with.
VOID ExFreePoolWithTag(PVOID block, ULONG tag);
VOID ExFreePool(PVOID block);

// Asks for (SetResolution TRUE) or gives back (FALSE) a system timer resolution in 100 ns
// units; returns the resolution now in effect.
ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution);

// A raised status, the stand-in's form of a structured exception. Routines that raise on
// failure (a probe of an inaccessible range, a semaphore released past its limit) throw it;
// callers that guard such calls catch it where the kernel's exception handler would stand.
class NtStatusException : public std::exception
{
public:
    explicit NtStatusException(NTSTATUS status) : m_status(status) {}
    NTSTATUS status() const { return m_status; }
    const char* what() const noexcept override { return "raised NTSTATUS"; }

private:
    NTSTATUS m_status;
};

[[noreturn]] VOID ExRaiseStatus(NTSTATUS status);
