/*
 * Reads and writes the calling thread's capability sets with capget and capset, setting the
 * version-3 header before each call, and tests one effective bit.
 */
#include "Capabilities.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace qxrt::detail
{
bool readCapabilities(tCapabilitySets& sets)
{
    sets.header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &sets.header, sets.data) == 0;
}

bool writeCapabilities(tCapabilitySets& sets)
{
    sets.header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &sets.header, sets.data) == 0;
}

bool hasEffectiveCapability(int capability)
{
    tCapabilitySets sets;
    if (!readCapabilities(sets))
        return false;
    // CAP_TO_INDEX picks the 32-bit word and CAP_TO_MASK the bit: CAP_IPC_LOCK (14) is word 0,
    // mask 1 << 14.
    return (sets.data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}
} // namespace qxrt::detail
