/*
 * Changes and reads one thread's scheduling by its Linux thread id, where 0 means the calling
 * thread. realTimePermitted and realTimeRefusal probe by switching the calling thread to
 * SCHED_FIFO and at once restoring its earlier policy and parameters. realTimeRefusal first checks
 * CAP_SYS_NICE and RLIMIT_RTPRIO to name the reason.
 */
#include "rt/ThreadScheduling.h"

#include "Capabilities.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>

namespace qxrt
{
namespace
{
// The lowest nice value RLIMIT_NICE lets an unprivileged process take (20 - the limit).
int lowestPermittedNice()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == 0)
        return 20;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40)
        return -20;
    // An RLIMIT_NICE of 25 gives 20 - 25 = -5; a limit of 40 or more reaches -20, the lowest nice
    // value.
    return 20 - static_cast<int>(limit.rlim_cur);
}

rlim_t realTimeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) != 0)
        return 0;
    return limit.rlim_cur;
}
} // namespace

bool setRealTime(pid_t tid, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    return ::sched_setscheduler(tid, SCHED_FIFO, &param) == 0;
}

bool setOrdinary(pid_t tid, int nice)
{
    sched_param param{};
    // param's priority stays 0, the only one SCHED_OTHER takes; a thread already in SCHED_OTHER is
    // not switched.
    if (::sched_getscheduler(tid) != SCHED_OTHER &&
        ::sched_setscheduler(tid, SCHED_OTHER, &param) != 0)
        return false;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0)
        return true;
    // ESRCH means there is no such thread, the only failure reported as false.
    if (errno == ESRCH)
        return false;
    // Refused a raise: the nearest the process may take, or the thread stays as it is.
    const int nearest = lowestPermittedNice();
    // Asking for -15 under an RLIMIT_NICE of 25 gives nearest -5, which is then set. If nearest is
    // at or below the request, the refusal had another cause and nothing changes.
    if (nearest > nice)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nearest);
    return true;
}

tThreadScheduling threadScheduling(pid_t tid)
{
    tThreadScheduling result;
    result.policy = ::sched_getscheduler(tid);
    sched_param param{};
    if (::sched_getparam(tid, &param) == 0)
        result.priority = param.sched_priority;
    // getpriority can return -1 as a real nice value, so only errno marks a failure, which reads
    // as nice 0.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    result.nice = errno == 0 ? nice : 0;
    return result;
}

bool realTimePermitted(int priority)
{
    const int policy = ::sched_getscheduler(0);
    sched_param before{};
    if (policy < 0 || ::sched_getparam(0, &before) != 0)
        return false;
    if (!setRealTime(0, priority))
        return false;
    ::sched_setscheduler(0, policy, &before);
    return true;
}

std::string realTimeRefusal(int priority)
{
    const bool capable = detail::hasEffectiveCapability(CAP_SYS_NICE);
    const rlim_t limit = realTimeLimit();
    if (!capable && limit == 0)
        return "the process lacks CAP_SYS_NICE and its RLIMIT_RTPRIO is 0";
    // An RLIMIT_RTPRIO of 50 with priority 70 and no capability is refused without a trial switch.
    if (!capable && limit < static_cast<rlim_t>(priority))
        return "the process lacks CAP_SYS_NICE and its RLIMIT_RTPRIO is " + std::to_string(limit) +
               ", below " + std::to_string(priority);
    sched_param param{};
    param.sched_priority = priority;
    const int policy = ::sched_getscheduler(0);
    sched_param before{};
    ::sched_getparam(0, &before);
    // Passing the checks is not enough: the trial switch decides, and an empty string means
    // permitted.
    if (::sched_setscheduler(0, SCHED_FIFO, &param) == 0)
    {
        ::sched_setscheduler(0, policy, &before);
        return "";
    }
    // Privileged and still refused: a container or control group that gives no real-time time.
    return std::string("the system refuses SCHED_FIFO: ") + std::strerror(errno);
}

std::string describe(const tThreadScheduling& scheduling)
{
    switch (scheduling.policy)
    {
    case SCHED_FIFO:
        return "SCHED_FIFO " + std::to_string(scheduling.priority);
    case SCHED_RR:
        return "SCHED_RR " + std::to_string(scheduling.priority);
    case SCHED_OTHER:
        return "SCHED_OTHER nice " + std::to_string(scheduling.nice);
    default:
        // A failed sched_getscheduler leaves -1 in policy, which prints as "policy -1".
        return "policy " + std::to_string(scheduling.policy);
    }
}
} // namespace qxrt
