/*
 * Maps status codes to short names for debug messages by a linear scan over a fixed table.
 */
#include "StatusNames.h"

namespace
{
struct tStatusName
{
    ULONG code;
    const char* name;
};

// The lookup does not depend on the order of the entries; a code listed twice would only ever
// return its first name.
constexpr tStatusName STATUS_NAMES[] = {
    {0x00000102, "TIMEOUT"},
    {0x8000001A, "NO_MORE_ENTRIES"},
    {0xC0000001, "UNSUCCESSFUL"},
    {0xC0000002, "NOT_IMPLEMENTED"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000000D, "INVALID_PARAMETER"},
    {0xC000000E, "NO_SUCH_DEVICE"},
    {0xC000000F, "NO_SUCH_FILE"},
    {0xC0000010, "INVALID_DEVICE_REQUEST"},
    {0xC0000017, "NO_MEMORY"},
    {0xC0000022, "ACCESS_DENIED"},
    {0xC0000023, "BUFFER_TOO_SMALL"},
    {0xC0000030, "INVALID_PARAMETER_MIX"},
    {0xC000003C, "DATA_OVERRUN"},
    {0xC000003D, "DATA_LATE_ERROR"},
    {0xC000003E, "DATA_ERROR"},
    {0xC0000076, "INVALID_SUB_AUTHORITY"},
    {0xC0000077, "INVALID_ACL"},
    {0xC0000078, "INVALID_SID"},
    {0xC0000079, "INVALID_SECURITY_DESCR"},
    {0xC000009A, "INSUFFICIENT_RESOURCES"},
    {0xC000009C, "DEVICE_DATA_ERROR"},
    {0xC000009D, "DEVICE_NOT_CONNECTED"},
    {0xC000009E, "DEVICE_POWER_FAILURE"},
    {0xC00000B5, "IO_TIMEOUT"},
    {0xC00000BB, "NOT_SUPPORTED"},
    {0xC00000E8, "INVALID_USER_BUFFER"},
    {0xC0000120, "CANCELLED"},
    {0xC0000189, "TOO_LATE"},
    {0xC0000225, "NOT_FOUND"},
    {0xC0000240, "REQUEST_ABORTED"},
};
// Fails the build when an entry is added or removed without updating the count.
static_assert(sizeof(STATUS_NAMES) / sizeof(STATUS_NAMES[0]) == 31);
} // namespace

const char* statusNameOf(NTSTATUS status)
{
    for (const tStatusName& entry : STATUS_NAMES)
    {
        // The cast lets signed error codes compare with the unsigned table entries.
        if (entry.code == static_cast<ULONG>(status))
        {
            return entry.name;
        }
    }
    return "?";
}
