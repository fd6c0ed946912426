// Every object of the driver lives in non-paged pool under the driver's tag; allocation
// failures come back as null, never as exceptions, and new objects start zero-filled.
#pragma once

#include <km/Nt.h>

#include <cstddef>

// "QXKC" as it reads in memory.
inline constexpr ULONG DRIVER_POOL_TAG = 'C' << 24 | 'K' << 16 | 'X' << 8 | 'Q';

class PoolObject
{
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};

// Pool blocks for the driver's own buffers (zero-filled).
void* allocateDriverPool(size_t bytes);
void freeDriverPool(void* block);
