// The control codes of the host probe driver, a small driver the driver host's tests load in
// place of the real one. Plain C++ types, so both the driver and user-mode tests include it.
#pragma once

#include <array>
#include <cstdint>

namespace hostprobe
{
// {4B0C9E21-6D3A-4F7B-A1C2-5E6F708192A3}
inline constexpr std::array<std::uint8_t, 16> kInterfaceClassBytes = {
    0x21, 0x9E, 0x0C, 0x4B, 0x3A, 0x6D, 0x7B, 0x4F, 0xA1, 0xC2, 0x5E, 0x6F, 0x70, 0x81, 0x92, 0xA3};

constexpr std::uint32_t code(std::uint32_t function)
{
    return (0x8000u << 16) | (function << 2);
}
// Replies with its input: Information = the smaller of the two lengths.
inline constexpr std::uint32_t ECHO = code(0x900);
// Waits in a queue until RELEASE or cancellation.
inline constexpr std::uint32_t PARK = code(0x901);
// Completes every waiting PARK with success, each with a u32 of its order; replies with the u32
// count.
inline constexpr std::uint32_t RELEASE = code(0x902);
// Replies with tProbeStats.
inline constexpr std::uint32_t STATS = code(0x903);
// Input: a u64 event handle of the caller, which the handle keeps referenced until its cleanup.
inline constexpr std::uint32_t TAKE_EVENT = code(0x904);
// Sets the handle's event.
inline constexpr std::uint32_t SIGNAL = code(0x905);
// Input: tLockRequest. Locks and maps the caller's range until UNLOCK or the handle's cleanup.
inline constexpr std::uint32_t LOCK = code(0x906);
// Replies with the u64 sum of the locked range's bytes.
inline constexpr std::uint32_t SUM = code(0x907);
// Input: one byte, written over the whole locked range.
inline constexpr std::uint32_t FILL = code(0x908);
inline constexpr std::uint32_t UNLOCK = code(0x909);
// Takes pool under the tag "QXLK" and never gives it back.
inline constexpr std::uint32_t LEAK = code(0x90A);
// Fails with STATUS_UNSUCCESSFUL and Information 4, having written the buffer.
inline constexpr std::uint32_t FAIL = code(0x90B);
// Input: a u64 event handle of the caller, kept referenced beside the others held so far (up to
// kHeldEvents) until the handle's cleanup.
inline constexpr std::uint32_t HOLD_EVENT = code(0x90C);
inline constexpr std::uint32_t kHeldEvents = 128;

struct tProbeStats
{
    std::uint32_t opened;    // handles created (since the module was loaded)
    std::uint32_t cleanedUp; // handles cleaned up
    std::uint32_t closed;    // handles closed
    std::uint32_t parked;    // PARK requests waiting now
    std::uint32_t cancelled; // PARK requests that ended cancelled
    std::uint32_t events;    // events referenced now
    std::uint32_t locks;     // ranges locked now
};
static_assert(sizeof(tProbeStats) == 28);

#pragma pack(push, 1)
struct tLockRequest
{
    std::uint64_t address;
    std::uint32_t size;
    std::uint32_t writable; // 0: read only
};
#pragma pack(pop)
static_assert(sizeof(tLockRequest) == 16);
} // namespace hostprobe
