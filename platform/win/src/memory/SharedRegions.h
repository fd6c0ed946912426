// The committed regions of this process, as the socket device transport hands them on.
#pragma once

#include <devsock/UniqueFd.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qxwin::detail
{
struct tSharedRegion
{
    std::uintptr_t base = 0;
    std::size_t size = 0;
    std::uint64_t identity = 0; // never used twice in this process
    bool writable = false;
    devsock::UniqueFd memory; // a descriptor of its own for the region's memfd
};

// The region that holds address, if any.
std::optional<tSharedRegion> findSharedRegion(std::uintptr_t address);
} // namespace qxwin::detail
