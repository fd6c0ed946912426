// Where the stand-ins put their threads among the SCHED_FIFO priorities of Linux (1 to 99), as
// Windows orders them: the kernel's DPCs and timers above every thread of the system, a
// time-critical thread of the "Pro Audio" task just below them, everything else ordinary.
#pragma once

namespace qxrt
{
// The kernel stand-in's real-time scheduler thread (timers, DPCs, USB microframes, completions).
inline constexpr int KERNEL_DISPATCH_PRIORITY = 80;
// A THREAD_PRIORITY_TIME_CRITICAL thread that joined the "Pro Audio" task.
inline constexpr int PRO_AUDIO_PRIORITY = 70;
} // namespace qxrt
