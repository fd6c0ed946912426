#include "win/Errors.h"
#include "win/Threads.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace
{
// The platform's 64 slots and its 1024 expansion slots.
constexpr DWORD kSlotCount = 1088;

// Each allocation of a slot gets a new generation; a thread's stored value counts only when it
// was stored under the slot's current generation, so a new slot reads null in every thread.
struct tSlots
{
    std::mutex lock;
    std::array<bool, kSlotCount> used{};
    std::array<std::uint64_t, kSlotCount> generation{};
};

tSlots& slots()
{
    static tSlots* instance = new tSlots;
    return *instance;
}

struct tValue
{
    std::uint64_t generation = 0;
    LPVOID value = nullptr;
};

// Allocated on a thread's first store, so threads that never use a slot carry nothing.
thread_local std::unique_ptr<std::array<tValue, kSlotCount>> t_values;

bool currentGeneration(DWORD index, std::uint64_t& generation)
{
    if (index >= kSlotCount)
        return false;
    tSlots& s = slots();
    std::lock_guard guard(s.lock);
    if (!s.used[index])
        return false;
    generation = s.generation[index];
    return true;
}
} // namespace

DWORD TlsAlloc()
{
    tSlots& s = slots();
    std::lock_guard guard(s.lock);
    for (DWORD i = 1; i < kSlotCount; ++i) // slot 0 is the runtime's
    {
        if (!s.used[i])
        {
            s.used[i] = true;
            ++s.generation[i];
            return i;
        }
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index)
{
    tSlots& s = slots();
    std::lock_guard guard(s.lock);
    if (index == 0 || index >= kSlotCount || !s.used[index])
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    s.used[index] = false;
    return TRUE;
}

LPVOID TlsGetValue(DWORD index)
{
    std::uint64_t generation = 0;
    if (!currentGeneration(index, generation))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    if (!t_values)
        return nullptr;
    const tValue& v = (*t_values)[index];
    return v.generation == generation ? v.value : nullptr;
}

BOOL TlsSetValue(DWORD index, LPVOID value)
{
    std::uint64_t generation = 0;
    if (!currentGeneration(index, generation))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!t_values)
        t_values = std::make_unique<std::array<tValue, kSlotCount>>();
    (*t_values)[index] = tValue{generation, value};
    return TRUE;
}
