// Global memory blocks, the memory that clipboard and drag-and-drop data travel in.
//
// A fixed block's handle is its address; a movable block has a handle of its own and its address
// comes from GlobalLock, which counts locks. A movable block of size 0 is discarded from the
// start: locking it fails. Every function checks its handle against the blocks that live, so a
// freed or unknown handle fails with ERROR_INVALID_HANDLE instead of touching freed memory.
#pragma once

#include "win/BaseTypes.h"
#include "win/Types.h"

using HGLOBAL = void*;

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

// A new block, or null (ERROR_NOT_ENOUGH_MEMORY).
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address, or null for a discarded block or an unknown handle.
LPVOID GlobalLock(HGLOBAL memory);
// Drops one lock of a movable block: TRUE while locks remain, FALSE (error 0) at the last one.
BOOL GlobalUnlock(HGLOBAL memory);
// The block's size in bytes; 0 for an unknown handle or a discarded block.
SIZE_T GlobalSize(HGLOBAL memory);
// Null on success, else the handle.
HGLOBAL GlobalFree(HGLOBAL memory);

namespace qxwin
{
// How many blocks live now, for tests that check nothing leaks.
int liveGlobalBlockCount();
} // namespace qxwin
