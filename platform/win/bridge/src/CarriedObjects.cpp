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

// A handle or an address of the caller's width, zero-extended.
bool readWord(const tState& state, const std::uint8_t* input, std::uint32_t length,
              std::uint32_t offset, std::uint64_t& value)
{
    if (state.process->is32Bit())
    {
        std::uint32_t narrow = 0;
        if (!readField(input, length, offset, narrow))
            return false;
        value = narrow;
        return true;
    }
    return readField(input, length, offset, value);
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
// Handle values of the Win32 stand-in are multiples of 4 from 0x100 on.
bool mayBeHandle(std::uint64_t value)
{
    return value >= 0x100 && value % 4 == 0 && value <= 0x7FFFFFFFu;
}

// The driver's view of a region VirtualAlloc committed: the whole region at its own address.
// Regions freed since they were shown to the driver are forgotten first, so that a stale range
// never stands for memory the process has given back.
void mirrorRegion(tState& state, std::uint64_t address)
{
    std::uintptr_t base = 0;
    std::size_t size = 0;
    bool writable = false;
    if (!qxwin::describeRegion(static_cast<std::uintptr_t>(address), base, size, writable))
        return;
    std::lock_guard guard(state.lock);
    for (auto it = state.mirroredRegions.begin(); it != state.mirroredRegions.end();)
    {
        std::uintptr_t presentBase = 0;
        std::size_t presentSize = 0;
        bool presentWritable = false;
        if (qxwin::describeRegion(static_cast<std::uintptr_t>(it->first), presentBase, presentSize,
                                  presentWritable) &&
            presentBase == it->first && presentSize == it->second)
        {
            ++it;
            continue;
        }
        state.process->unmapMemory(it->first);
        it = state.mirroredRegions.erase(it);
    }
    if (state.mirroredRegions.count(base) != 0)
        return;
    state.process->mapMemory(base, reinterpret_cast<void*>(base), size, writable);
    state.mirroredRegions[base] = size;
}

// Every word of the caller's width at every byte offset (records may be packed): a word that
// names an event of this process or points into a committed region makes it known to the
// driver. A word that merely looks like one costs nothing but the mirror: the driver decides
// what the input means.
void carryWhatTheInputNames(tState& state, const std::uint8_t* input, std::uint32_t length)
{
    const std::size_t width = state.process->is32Bit() ? 4 : 8;
    for (std::size_t offset = 0; offset + width <= length; ++offset)
    {
        std::uint64_t word = 0;
        if (width == 4)
        {
            std::uint32_t narrow = 0;
            std::memcpy(&narrow, input + offset, sizeof narrow);
            word = narrow;
        }
        else
        {
            std::memcpy(&word, input + offset, sizeof word);
        }
        if (word == 0)
            continue;
        if (mayBeHandle(word))
            mirrorEvent(state, word);
        mirrorRegion(state, word);
    }
}
} // namespace

void prepareCarriedObjects(tState& state, std::uint32_t code, const std::uint8_t* input,
                           std::uint32_t inputLength)
{
    if (input != nullptr)
        carryWhatTheInputNames(state, input, inputLength);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> buffer;
    {
        std::lock_guard guard(state.lock);
        if (const auto it = state.bufferCodes.find(code); it != state.bufferCodes.end())
            buffer = it->second;
    }
    if (buffer)
    {
        std::uint32_t size = 0;
        std::uint64_t address = 0;
        if (readField(input, inputLength, buffer->first, size) &&
            readWord(state, input, inputLength, buffer->second, address) && address != 0 &&
            size != 0)
        {
            // The caller's memory, seen by the driver at the caller's own address.
            state.process->mapMemory(address, reinterpret_cast<void*>(address), size, true);
        }
    }
}

void InProcessKernel::carryBuffer(std::uint32_t code, std::uint32_t sizeOffset,
                                  std::uint32_t addressOffset)
{
    std::lock_guard guard(m_state->lock);
    m_state->bufferCodes[code] = {sizeOffset, addressOffset};
}
} // namespace winkm
