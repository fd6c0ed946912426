// Framework memory objects.
#pragma once

#include <km/wdf/Types.h>

// Pool of the given type charged to poolTag (0: the driver's tag); parent: the driver unless
// given.
NTSTATUS WdfMemoryCreate(PWDF_OBJECT_ATTRIBUTES attributes, POOL_TYPE poolType, ULONG poolTag,
                         size_t bufferSize, WDFMEMORY* memory, PVOID* buffer);
NTSTATUS WdfMemoryCreatePreallocated(PWDF_OBJECT_ATTRIBUTES attributes, PVOID buffer,
                                     size_t bufferSize, WDFMEMORY* memory);
PVOID WdfMemoryGetBuffer(WDFMEMORY memory, size_t* bufferSize);
NTSTATUS WdfMemoryCopyFromBuffer(WDFMEMORY destinationMemory, size_t destinationOffset,
                                 PVOID buffer, size_t numberOfBytesToCopyFrom);
NTSTATUS WdfMemoryCopyToBuffer(WDFMEMORY sourceMemory, size_t sourceOffset, PVOID buffer,
                               size_t numberOfBytesToCopyTo);
