// Looking into the memory manager from tests: locked user ranges and mapping failures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

// User ranges currently locked by MmProbeAndLockPages and not yet unlocked.
size_t lockedUserRangeCount();
// The next count kernel mappings of locked pages fail (a null address).
void failSystemMappings(uint32_t count);

} // namespace km
