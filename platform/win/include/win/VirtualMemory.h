// Virtual memory: VirtualAlloc and VirtualFree.
//
// Committed memory is backed by a sealed memfd, so a region can be handed to the driver host
// with the requests that name it and the driver really maps the pages the program writes.
// Only what the system calls exists: committing a new region at an address of the system's
// choice, readable and writable or read-only, and releasing it whole.
#pragma once

#include "win/BaseTypes.h"

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u

#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

// address must be null and allocationType MEM_COMMIT (MEM_RESERVE may come with it); the size
// is rounded up to whole pages and the memory starts zeroed. Null with the last error set on
// failure (ERROR_INVALID_PARAMETER, ERROR_INVALID_ADDRESS, ERROR_NOT_ENOUGH_MEMORY).
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);

// freeType MEM_RELEASE with size 0 on the address VirtualAlloc returned releases the region;
// anything else fails (ERROR_INVALID_PARAMETER, or ERROR_INVALID_ADDRESS for an address that
// starts no region).
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
