// Giving up the privilege of real-time scheduling, so that tests and benchmarks can run a
// process as an unprivileged user would: without CAP_SYS_NICE and with RLIMIT_RTPRIO 0.
#pragma once

namespace qxrt
{
// Drops CAP_SYS_NICE from the calling thread's bounding, effective, permitted and inheritable
// sets and sets RLIMIT_RTPRIO to 0. Threads and processes started afterwards inherit it; call it
// before any other thread exists. Returns whether both took effect.
bool dropRealTimePrivilege();
} // namespace qxrt
