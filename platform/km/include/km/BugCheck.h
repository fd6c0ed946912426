// What the stand-in does when driver code breaks a rule a real kernel enforces. By default it
// reports the stop code and aborts the process, as a crash would; tests switch to recording,
// in which the offending call is refused (it returns without acting) and the record kept.
#pragma once

#include <km/nt/Types.h>

#include <string>
#include <vector>

namespace km
{

inline constexpr ULONG IRQL_NOT_GREATER_OR_EQUAL = 0x09;
inline constexpr ULONG IRQL_NOT_LESS_OR_EQUAL = 0x0A;
inline constexpr ULONG SPIN_LOCK_ALREADY_OWNED = 0x0F;
inline constexpr ULONG SPIN_LOCK_NOT_OWNED = 0x10;
inline constexpr ULONG INVALID_KERNEL_OBJECT = 0x1B;
inline constexpr ULONG SEMAPHORE_MISUSE = 0x1C;
inline constexpr ULONG BAD_POOL_CALLER = 0xC2;
inline constexpr ULONG DRIVER_VERIFIER_DETECTED_VIOLATION = 0xC4;
inline constexpr ULONG DRIVER_LEFT_LOCKED_PAGES = 0xCB;
inline constexpr ULONG WDF_VIOLATION = 0x10D;
// A wait on the virtual clock that nothing can ever satisfy.
inline constexpr ULONG VIRTUAL_CLOCK_DEADLOCK = 0xE0000001;

struct BugCheckRecord
{
    ULONG code;
    std::string message;
};

enum class BugCheckMode
{
    Abort,
    Record,
};

void setBugCheckMode(BugCheckMode mode);
BugCheckMode bugCheckMode();
std::vector<BugCheckRecord> bugChecks();
size_t bugCheckCount();
// Whether a stop with this code was recorded.
bool bugCheckSeen(ULONG code);
void clearBugChecks();

} // namespace km
