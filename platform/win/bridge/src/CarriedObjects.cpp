#include "BridgeState.h"

#include <win/DeviceTransport.h>

#include <cstring>
#include <optional>

namespace winkm
{
namespace
{
template <class T>
bool readField(const std::uint8_t* input, std::uint32_t length, std::uint32_t offset, T& value)
{
    if (offset > length || length - offset < sizeof(T))
        return false;
    std::memcpy(&value, input + offset, sizeof(T));
    return true;
}

// The driver's view of a caller's event: an event at the same handle value whose every signal
// sets the caller's event.
void mirrorEvent(tState& state, std::uint64_t handle)
{
    {
        std::lock_guard guard(state.lock);
        if (state.mirroredEvents.count(handle) != 0)
            return;
    }
    bool manualReset = false;
    if (!qxwin::describeEvent(static_cast<std::uintptr_t>(handle), manualReset))
        return; // no event: the driver finds no event there either
    const HANDLE mirrored = state.process->createEvent(manualReset, false, EVENT_ALL_ACCESS,
                                                       static_cast<std::uintptr_t>(handle));
    if (!mirrored)
        return;
    state.process->observeSignals(mirrored, [handle]
                                  { qxwin::signalEvent(static_cast<std::uintptr_t>(handle)); });
    std::lock_guard guard(state.lock);
    state.mirroredEvents.insert(handle);
}
} // namespace

void prepareCarriedObjects(tState& state, std::uint32_t code, const std::uint8_t* input,
                           std::uint32_t inputLength)
{
    std::vector<std::uint32_t> eventOffsets;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> buffer;
    {
        std::lock_guard guard(state.lock);
        if (const auto it = state.eventCodes.find(code); it != state.eventCodes.end())
            eventOffsets = it->second;
        if (const auto it = state.bufferCodes.find(code); it != state.bufferCodes.end())
            buffer = it->second;
    }
    for (std::uint32_t offset : eventOffsets)
    {
        std::uint64_t handle = 0;
        if (readField(input, inputLength, offset, handle) && handle != 0)
            mirrorEvent(state, handle);
    }
    if (buffer)
    {
        std::uint32_t size = 0;
        std::uint64_t address = 0;
        if (readField(input, inputLength, buffer->first, size) &&
            readField(input, inputLength, buffer->second, address) && address != 0 && size != 0)
        {
            // The caller's memory, seen by the driver at the caller's own address.
            state.process->mapMemory(address, reinterpret_cast<void*>(address), size, true);
        }
    }
}

void InProcessKernel::carryEventHandles(std::uint32_t code, std::vector<std::uint32_t> offsets)
{
    std::lock_guard guard(m_state->lock);
    m_state->eventCodes[code] = std::move(offsets);
}

void InProcessKernel::carryBuffer(std::uint32_t code, std::uint32_t sizeOffset,
                                  std::uint32_t addressOffset)
{
    std::lock_guard guard(m_state->lock);
    m_state->bufferCodes[code] = {sizeOffset, addressOffset};
}
} // namespace winkm
