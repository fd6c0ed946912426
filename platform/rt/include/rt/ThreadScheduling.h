// Scheduling of one thread of this process, by its Linux thread id (gettid). Real time is
// SCHED_FIFO, which a process may use with CAP_SYS_NICE or a non-zero RLIMIT_RTPRIO; ordinary
// scheduling is SCHED_OTHER with a nice value, whose raise needs the same privilege (or
// RLIMIT_NICE) and is left undone without it.
#pragma once

#include <string>
#include <sys/types.h>

namespace qxrt
{
struct tThreadScheduling
{
    int policy = 0;   // SCHED_OTHER, SCHED_FIFO, ...
    int priority = 0; // the real-time priority; 0 for ordinary policies
    int nice = 0;
};

// Puts the thread into SCHED_FIFO at priority; false, with nothing changed, when refused.
bool setRealTime(pid_t tid, int priority);
// Puts the thread back into SCHED_OTHER (always allowed) and asks for the nice value; a raise
// the process may not make leaves the thread at the nearest nice value it may take. False when
// the thread is not there.
bool setOrdinary(pid_t tid, int nice);
tThreadScheduling threadScheduling(pid_t tid);

// Whether this process may schedule a thread SCHED_FIFO at priority: tried on the calling
// thread, whose scheduling is restored at once.
bool realTimePermitted(int priority);
// Why it may not, in a few words for a person ("no CAP_SYS_NICE and RLIMIT_RTPRIO 0").
std::string realTimeRefusal(int priority);
// "SCHED_FIFO 70", "SCHED_OTHER nice -15", ...
std::string describe(const tThreadScheduling& scheduling);
} // namespace qxrt
