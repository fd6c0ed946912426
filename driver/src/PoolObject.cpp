/*
 * Routes PoolObject allocations through tagged non-paged pool and zero-fills each block, so
 * members start at zero before constructors run.
 */
#include "PoolObject.h"

#include <cstring>

void* allocateDriverPool(size_t bytes)
{
    void* block = ExAllocatePoolWithTag(NonPagedPoolNx, bytes, DRIVER_POOL_TAG);
    if (block != nullptr)
    {
        std::memset(block, 0, bytes);
    }
    return block;
}

void freeDriverPool(void* block)
{
    // A null block is ignored, as delete of a null pointer expects.
    if (block != nullptr)
    {
        ExFreePoolWithTag(block, DRIVER_POOL_TAG);
    }
}

void* PoolObject::operator new(size_t size) noexcept
{
    return allocateDriverPool(size);
}

void PoolObject::operator delete(void* block) noexcept
{
    freeDriverPool(block);
}
