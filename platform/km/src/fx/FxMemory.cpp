/*
 * Provides memory objects that wrap a buffer. WdfMemoryCreate allocates the buffer from pool under
 * a tag, and the object frees it with that tag when it is destroyed. WdfMemoryCreatePreallocated
 * wraps a caller's buffer with tag 0, which marks it as one the object does not free. Both go
 * through registerMemory, which attaches the object to the parent named in the attributes or else
 * to the current driver, and deletes it if attach fails. The copy routines check the offset and
 * length against the object's size before copying.
 */
#include "../Internal.h"

#include <km/PoolAudit.h>
#include <km/fx/FxDriver.h>
#include <km/fx/FxMemory.h>

#include <cstring>

namespace km::fx
{

FxMemory::FxMemory(void* buffer, size_t size, ULONG ownerTag)
    : FxObject(ObjectKind::Memory), m_buffer(buffer), m_size(size), m_ownerTag(ownerTag)
{
}

FxMemory::~FxMemory()
{
    // Tag 0 is how a preallocated buffer is told apart; only pool blocks from WdfMemoryCreate are
    // freed here.
    if (m_ownerTag != 0 && m_buffer != nullptr)
    {
        ExFreePoolWithTag(m_buffer, m_ownerTag);
    }
}

namespace
{
FxObject* parentFor(PWDF_OBJECT_ATTRIBUTES attributes, const char* routine)
{
    if (attributes != nullptr && attributes->ParentObject != nullptr)
    {
        return lookup(attributes->ParentObject, nullptr, routine);
    }
    // With no parent in the attributes, the object goes under the current driver; with no driver
    // either, registerMemory fails with STATUS_INVALID_PARAMETER.
    return FxDriver::current();
}

NTSTATUS registerMemory(FxMemory* memory, PWDF_OBJECT_ATTRIBUTES attributes, WDFMEMORY* handle,
                        const char* routine)
{
    FxObject* parent = parentFor(attributes, routine);
    NTSTATUS status =
        parent == nullptr ? STATUS_INVALID_PARAMETER : memory->attach(parent, attributes);
    if (!NT_SUCCESS(status))
    {
        // Deleting the unattached object runs its destructor, so a pool block from WdfMemoryCreate
        // is freed on this path too.
        delete memory;
        return status;
    }
    *handle = static_cast<WDFMEMORY>(memory->handle());
    return STATUS_SUCCESS;
}
} // namespace

} // namespace km::fx

using namespace km::fx;

NTSTATUS WdfMemoryCreate(PWDF_OBJECT_ATTRIBUTES attributes, POOL_TYPE poolType, ULONG poolTag,
                         size_t bufferSize, WDFMEMORY* memory, PVOID* buffer)
{
    *memory = nullptr;
    if (bufferSize == 0)
    {
        return STATUS_INVALID_PARAMETER;
    }
    // The tag is chosen in order: the caller's tag, then the driver config's DriverPoolTag, then
    // the framework's default tag.
    if (poolTag == 0)
    {
        FxDriver* driver = FxDriver::current();
        poolTag = driver != nullptr && driver->config().DriverPoolTag != 0
                      ? driver->config().DriverPoolTag
                      : km::makePoolTag("FxDr");
    }
    void* block = ExAllocatePoolWithTag(poolType, bufferSize, poolTag);
    if (block == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // On failure the block has already been freed through the object's destructor, and buffer is
    // left unset.
    NTSTATUS status = registerMemory(new FxMemory(block, bufferSize, poolTag), attributes, memory,
                                     "WdfMemoryCreate");
    if (NT_SUCCESS(status) && buffer != nullptr)
    {
        *buffer = block;
    }
    return status;
}

NTSTATUS WdfMemoryCreatePreallocated(PWDF_OBJECT_ATTRIBUTES attributes, PVOID buffer,
                                     size_t bufferSize, WDFMEMORY* memory)
{
    *memory = nullptr;
    if (buffer == nullptr || bufferSize == 0)
    {
        return STATUS_INVALID_PARAMETER;
    }
    return registerMemory(new FxMemory(buffer, bufferSize, 0), attributes, memory,
                          "WdfMemoryCreatePreallocated");
}

PVOID WdfMemoryGetBuffer(WDFMEMORY memory, size_t* bufferSize)
{
    FxMemory* object = resolve<FxMemory>(memory, "WdfMemoryGetBuffer");
    if (object == nullptr)
    {
        return nullptr;
    }
    if (bufferSize != nullptr)
    {
        *bufferSize = object->size();
    }
    return object->buffer();
}

NTSTATUS WdfMemoryCopyFromBuffer(WDFMEMORY destinationMemory, size_t destinationOffset,
                                 PVOID buffer, size_t numberOfBytesToCopyFrom)
{
    FxMemory* object = resolve<FxMemory>(destinationMemory, "WdfMemoryCopyFromBuffer");
    if (object == nullptr || buffer == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    // The offset is checked first, so size minus offset cannot wrap. Example: size 16 and offset
    // 12 allow up to 4 bytes, a count of 5 is refused, and offset 17 fails before the subtraction.
    if (destinationOffset > object->size() ||
        numberOfBytesToCopyFrom > object->size() - destinationOffset)
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(static_cast<uint8_t*>(object->buffer()) + destinationOffset, buffer,
                numberOfBytesToCopyFrom);
    return STATUS_SUCCESS;
}

NTSTATUS WdfMemoryCopyToBuffer(WDFMEMORY sourceMemory, size_t sourceOffset, PVOID buffer,
                               size_t numberOfBytesToCopyTo)
{
    FxMemory* object = resolve<FxMemory>(sourceMemory, "WdfMemoryCopyToBuffer");
    if (object == nullptr || buffer == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    // The same two-step bound as in the copy into the object, applied to the source range.
    if (sourceOffset > object->size() || numberOfBytesToCopyTo > object->size() - sourceOffset)
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, static_cast<const uint8_t*>(object->buffer()) + sourceOffset,
                numberOfBytesToCopyTo);
    return STATUS_SUCCESS;
}
