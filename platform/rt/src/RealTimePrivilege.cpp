#include "rt/RealTimePrivilege.h"

#include "Capabilities.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace qxrt
{
bool dropRealTimePrivilege()
{
    const rlimit none{0, 0};
    const bool limited = ::setrlimit(RLIMIT_RTPRIO, &none) == 0;
    // Out of the bounding set too, or a program run as root would get it back at exec.
    ::prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
    detail::tCapabilitySets sets;
    if (!detail::readCapabilities(sets))
        return false;
    auto& word = sets.data[CAP_TO_INDEX(CAP_SYS_NICE)];
    const auto mask = CAP_TO_MASK(CAP_SYS_NICE);
    word.effective &= ~mask;
    word.permitted &= ~mask;
    word.inheritable &= ~mask;
    return detail::writeCapabilities(sets) && limited;
}
} // namespace qxrt
