#include "OverlappedRecordLock.h"

#include <array>
#include <cstdint>
#include <functional>

namespace qxwin::detail
{
std::mutex& overlappedRecordLock(const OVERLAPPED* overlapped)
{
    // Striped by address: records are few and each hold is a handful of stores.
    static std::array<std::mutex, 64> locks;
    const auto address = reinterpret_cast<std::uintptr_t>(overlapped);
    return locks[std::hash<std::uintptr_t>{}(address / alignof(OVERLAPPED)) % locks.size()];
}
} // namespace qxwin::detail
