// Keeps a process's memory resident: a page fault in a thread that must meet a deadline costs
// more than the deadline allows.
#pragma once

#include <string>

namespace qxrt
{
struct tMemoryLock
{
    bool locked = false;
    std::string refusal; // why not, when not locked
};

// mlockall of every present and future mapping, each page locked once touched (MCL_ONFAULT),
// so reserved but unused address space costs nothing. Only tried where the process may lock
// without limit (CAP_IPC_LOCK or an unlimited RLIMIT_MEMLOCK): under a finite limit, locking
// future mappings would make later allocations fail instead.
tMemoryLock lockProcessMemory();
} // namespace qxrt
