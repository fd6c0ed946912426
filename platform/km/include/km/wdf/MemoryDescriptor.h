// Where the data of a synchronous request lies: a plain buffer, an MDL or a memory object
// (with an optional window into it).
#pragma once

#include <km/nt/Mdl.h>
#include <km/wdf/Types.h>

#include <cstring>

// A window into a memory object. With a 4096-byte object, BufferOffset 1024 and BufferLength 0
// cover bytes 1024 to 4095, which is 3072 bytes; BufferLength 512 instead covers bytes 1024 to
// 1535.
struct WDFMEMORY_OFFSET
{
    size_t BufferOffset;
    size_t BufferLength; // 0: the rest of the memory object
};
using PWDFMEMORY_OFFSET = WDFMEMORY_OFFSET*;

// Zero is Invalid, so a zeroed descriptor names no kind of memory.
enum WDF_MEMORY_DESCRIPTOR_TYPE
{
    WdfMemoryDescriptorTypeInvalid = 0,
    WdfMemoryDescriptorTypeBuffer,
    WdfMemoryDescriptorTypeMdl,
    WdfMemoryDescriptorTypeHandle,
};

// Type tells which member of the union u holds data; each INIT helper writes Type and only its own
// member, and the memset leaves the rest zeroed.
struct WDF_MEMORY_DESCRIPTOR
{
    WDF_MEMORY_DESCRIPTOR_TYPE Type;
    union
    {
        struct
        {
            PVOID Buffer;
            ULONG Length;
        } BufferType;
        struct
        {
            PMDL Mdl;
            ULONG BufferLength;
        } MdlType;
        struct
        {
            WDFMEMORY Memory;
            PWDFMEMORY_OFFSET Offsets;
        } HandleType;
    } u;
};
using PWDF_MEMORY_DESCRIPTOR = WDF_MEMORY_DESCRIPTOR*;

inline VOID WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(PWDF_MEMORY_DESCRIPTOR descriptor, PVOID buffer,
                                              ULONG bufferLength)
{
    std::memset(descriptor, 0, sizeof(*descriptor));
    descriptor->Type = WdfMemoryDescriptorTypeBuffer;
    descriptor->u.BufferType.Buffer = buffer;
    descriptor->u.BufferType.Length = bufferLength;
}

// Stores the offsets pointer itself, not the record it points to, so that WDFMEMORY_OFFSET has to
// stay alive for as long as the descriptor is in use.
inline VOID WDF_MEMORY_DESCRIPTOR_INIT_HANDLE(PWDF_MEMORY_DESCRIPTOR descriptor, WDFMEMORY memory,
                                              PWDFMEMORY_OFFSET offsets)
{
    std::memset(descriptor, 0, sizeof(*descriptor));
    descriptor->Type = WdfMemoryDescriptorTypeHandle;
    descriptor->u.HandleType.Memory = memory;
    descriptor->u.HandleType.Offsets = offsets;
}

inline VOID WDF_MEMORY_DESCRIPTOR_INIT_MDL(PWDF_MEMORY_DESCRIPTOR descriptor, PMDL mdl,
                                           ULONG bufferLength)
{
    std::memset(descriptor, 0, sizeof(*descriptor));
    descriptor->Type = WdfMemoryDescriptorTypeMdl;
    descriptor->u.MdlType.Mdl = mdl;
    descriptor->u.MdlType.BufferLength = bufferLength;
}
