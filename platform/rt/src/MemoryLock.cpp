/*
 * Checks first whether the process may lock memory without limit, then asks mlockall for all
 * current and future pages. Either failure leaves locked false and puts a readable reason in
 * refusal.
 */
#include "rt/MemoryLock.h"

#include "Capabilities.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>

#ifndef MCL_ONFAULT
#define MCL_ONFAULT 4
#endif

namespace qxrt
{
tMemoryLock lockProcessMemory()
{
    tMemoryLock result;
    rlimit limit{};
    const bool unlimited =
        ::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
    if (!unlimited && !detail::hasEffectiveCapability(CAP_IPC_LOCK))
    {
        // A failed getrlimit leaves limit zeroed, so the message reads 0 KiB; a limit of 65536
        // bytes reads as 64 KiB.
        result.refusal = "the process lacks CAP_IPC_LOCK and its RLIMIT_MEMLOCK is " +
                         std::to_string(limit.rlim_cur / 1024) + " KiB";
        return result;
    }
    if (::mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) != 0)
    {
        result.refusal = std::string("mlockall failed: ") + std::strerror(errno);
        return result;
    }
    result.locked = true;
    return result;
}
} // namespace qxrt
