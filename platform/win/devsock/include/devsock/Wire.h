// The messages between the driver host and its clients, one per SOCK_SEQPACKET packet.
//
// A client connects to an interface's socket once per opened handle and opens it:
//
//   client -> host   Open      the file name after the interface path (UTF-16 data)
//   host -> client   Opened    status of the driver's create; on failure the host hangs up
//   client -> host   Request   id, control code, input (data), output length, attachments
//   host -> client   Reply     id, status, information, the reply bytes unless the status is an
//                              error (data)
//   client -> host   Cancel    id of a request still running
//   host -> client   Error     a message the host could not take: its request id when it had
//                              one, and the status that says why
//
// Hanging up (or a connection that breaks) is the handle's cleanup and close. Attachments carry
// what a request's input names in the client's address space: each record goes with one
// descriptor passed with SCM_RIGHTS, in the same order: an eventfd for an event handle, a sealed
// memfd for a region of shared memory. All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devsock
{
inline constexpr std::uint32_t kMagic = 0x34584451u; // "QDX4" in memory
inline constexpr std::uint16_t kVersion = 1;

enum class eKind : std::uint16_t
{
    Open = 1,
    Opened = 2,
    Request = 3,
    Reply = 4,
    Cancel = 5,
    Error = 6,
};

struct tHeader
{
    std::uint32_t magic;
    std::uint16_t version;
    std::uint16_t kind;         // eKind
    std::uint64_t requestId;    // Request, Reply, Cancel, Error (0 when unknown)
    std::uint32_t code;         // Request: the control code
    std::int32_t status;        // Opened, Reply, Error: an NTSTATUS
    std::uint32_t attachments;  // Request: attachment records following the header
    std::uint32_t dataLength;   // bytes following the attachment records
    std::uint32_t outputLength; // Request: the caller's output buffer length
    std::uint32_t reserved;     // 0
    std::uint64_t information;  // Reply: the completion's information
};
static_assert(sizeof(tHeader) == 48);
static_assert(offsetof(tHeader, requestId) == 8);
static_assert(offsetof(tHeader, code) == 16);
static_assert(offsetof(tHeader, status) == 20);
static_assert(offsetof(tHeader, attachments) == 24);
static_assert(offsetof(tHeader, dataLength) == 28);
static_assert(offsetof(tHeader, outputLength) == 32);
static_assert(offsetof(tHeader, information) == 40);

enum class eAttachment : std::uint32_t
{
    Event = 1,  // value: the handle; flags: kEventManualReset
    Memory = 2, // value: the region's user address; size; identity; flags: kMemoryWritable
};
inline constexpr std::uint32_t kEventManualReset = 0x1;
inline constexpr std::uint32_t kMemoryWritable = 0x1;

struct tAttachment
{
    std::uint32_t kind; // eAttachment
    std::uint32_t flags;
    std::uint64_t value;
    std::uint64_t size;     // Memory: bytes
    std::uint64_t identity; // Memory: names this allocation among all of the client's regions
};
static_assert(sizeof(tAttachment) == 32);
static_assert(offsetof(tAttachment, value) == 8);
static_assert(offsetof(tAttachment, size) == 16);
static_assert(offsetof(tAttachment, identity) == 24);

// Limits that keep every message inside one packet of the socket's default buffer.
inline constexpr std::uint32_t kMaxData = 64 * 1024;        // input, reply and file name bytes
inline constexpr std::uint32_t kMaxOutputLength = kMaxData; // output buffer of a request
inline constexpr std::uint32_t kMaxAttachments = 16;
inline constexpr std::size_t kMaxPacket =
    sizeof(tHeader) + kMaxAttachments * sizeof(tAttachment) + kMaxData;

// NTSTATUS values of the wire's own answers.
inline constexpr std::int32_t kStatusSuccess = 0;
inline constexpr std::int32_t kStatusInvalidParameter = static_cast<std::int32_t>(0xC000000Du);
inline constexpr std::int32_t kStatusNotSupported = static_cast<std::int32_t>(0xC00000BBu);
inline constexpr std::int32_t kStatusRevisionMismatch = static_cast<std::int32_t>(0xC0000059u);
inline constexpr std::int32_t kStatusInsufficientResources = static_cast<std::int32_t>(0xC000009Au);
// A connection handed over more events or regions than the host keeps for one client.
inline constexpr std::int32_t kStatusQuotaExceeded = static_cast<std::int32_t>(0xC0000044u);
inline constexpr std::int32_t kStatusInvalidHandle = static_cast<std::int32_t>(0xC0000008u);
inline constexpr std::int32_t kStatusCancelled = static_cast<std::int32_t>(0xC0000120u);
inline constexpr std::int32_t kStatusDeviceRemoved = static_cast<std::int32_t>(0xC00002B6u);
inline constexpr std::int32_t kStatusInvalidBufferSize = static_cast<std::int32_t>(0xC0000206u);

inline bool isErrorStatus(std::int32_t status)
{
    return (static_cast<std::uint32_t>(status) >> 30) == 3;
}
} // namespace devsock
