#include <qorx4/BufferPresets.h>
#include <qorx4/SharedBuffer.h>

#include <cstdint>
#include <cstring>

bool checkSharedBuffer(const void* mapped, uint64_t mappedBytes, uint32_t frames, uint32_t inputs,
                       uint32_t outputs, tSharedBufferGeometry& geometry)
{
    if (mapped == nullptr || reinterpret_cast<uintptr_t>(mapped) % alignof(int32_t) != 0)
    {
        return false;
    }
    // A frame count outside the configurable range could make the rings or the slots overflow.
    if (frames < 1 || frames > BUFFER_FRAMES_MAX)
    {
        return false;
    }
    const uint64_t expectedSize = sharedBufferSize(inputs, outputs, frames);
    if (expectedSize > UINT32_MAX || mappedBytes < expectedSize)
    {
        return false;
    }

    // One snapshot of the header: the client may rewrite it while we look.
    tSharedBufferHeader snapshot;
    std::memcpy(&snapshot, mapped, sizeof(snapshot));
    if (snapshot.size != expectedSize || snapshot.frames != frames || snapshot.inputs != inputs ||
        snapshot.outputs != outputs || snapshot.reserved0 != 0 || snapshot.reserved1 != 0)
    {
        return false;
    }

    geometry.size = static_cast<uint32_t>(expectedSize);
    geometry.frames = frames;
    geometry.inputs = inputs;
    geometry.outputs = outputs;
    return true;
}
