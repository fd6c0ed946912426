// A virtual kernel with one driver whose answers a test scripts: per control code it replies at
// once, parks the request (cancelable, optionally completed after a delay), or holds it without
// letting it be cancelled and completes it after a delay. It records what it saw and how each
// request ended. Devices are plugged in with the interface classes they expose.
//
// Plain C++ types only: user-mode tests include it beside the Win32 stand-in's headers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scripted
{
using Bytes = std::vector<std::uint8_t>;
using tInterfaceClass = std::array<std::uint8_t, 16>;

inline constexpr std::int32_t kStatusSuccess = 0;
inline constexpr std::int32_t kStatusCancelled = static_cast<std::int32_t>(0xC0000120u);
inline constexpr std::int32_t kStatusUnsuccessful = static_cast<std::int32_t>(0xC0000001u);
inline constexpr std::int32_t kStatusInvalidParameter = static_cast<std::int32_t>(0xC000000Du);
inline constexpr std::int32_t kStatusInvalidDeviceRequest = static_cast<std::int32_t>(0xC0000010u);
inline constexpr std::int32_t kStatusBufferTooSmall = static_cast<std::int32_t>(0xC0000023u);
inline constexpr std::int32_t kStatusBufferOverflow = static_cast<std::int32_t>(0x80000005u);

struct tAnswer
{
    enum class eKind
    {
        Reply, // complete at once
        Park,  // cancelable; completed after delayMs unless cancelled first (0: only cancelled)
        Hold,  // not cancelable; completed after delayMs
    };
    eKind kind = eKind::Reply;
    std::int32_t status = kStatusSuccess;
    // Copied to the start of the output buffer, as far as it fits.
    Bytes reply;
    // Information of the completion; by default the bytes of the reply that fit.
    std::optional<std::uint64_t> information;
    std::uint32_t delayMs = 0;

    static tAnswer replyWith(Bytes bytes, std::int32_t status = kStatusSuccess)
    {
        tAnswer a;
        a.reply = std::move(bytes);
        a.status = status;
        return a;
    }
    static tAnswer fail(std::int32_t status)
    {
        tAnswer a;
        a.status = status;
        return a;
    }
    static tAnswer park(std::uint32_t delayMs = 0, Bytes bytes = {})
    {
        tAnswer a;
        a.kind = eKind::Park;
        a.delayMs = delayMs;
        a.reply = std::move(bytes);
        return a;
    }
    static tAnswer hold(std::uint32_t delayMs, Bytes bytes = {})
    {
        tAnswer a;
        a.kind = eKind::Hold;
        a.delayMs = delayMs;
        a.reply = std::move(bytes);
        return a;
    }
};

// A request as the driver received it.
struct tSeen
{
    int device;
    std::uint32_t code;
    Bytes input;
    std::uint32_t outputLength;
    std::int64_t atMs; // virtual time
};

// How a request ended.
struct tOutcome
{
    int device;
    std::uint32_t code;
    std::int32_t status;
    std::uint64_t information;
    bool cancelled; // by the cancel routine (or the handle's cleanup)
    std::int64_t atMs;
};

class ScriptedKernel
{
public:
    // Boots a virtual kernel and loads the driver.
    ScriptedKernel();
    // Removes the devices, unloads the driver and shuts the kernel down.
    ~ScriptedKernel();
    ScriptedKernel(const ScriptedKernel&) = delete;
    ScriptedKernel& operator=(const ScriptedKernel&) = delete;

    // Plugs a device in (its interfaces enabled) and returns its number; -1 when it did not
    // start. The hardware id becomes part of the interface paths ('\' turns into '#').
    int plugIn(const std::u16string& hardwareId, const std::vector<tInterfaceClass>& interfaces,
               const std::u16string& instanceId = u"0000");
    // Surprise removal: the interfaces go at once, the device when its last handle closes.
    void unplug(int device);
    std::vector<std::u16string> interfacePaths(int device) const;

    // Answers for a code on every device (a device's own answers come first).
    void answer(std::uint32_t code, tAnswer answer);
    void answer(int device, std::uint32_t code, tAnswer answer);
    // Answers computed from the request.
    void answerWith(std::uint32_t code, std::function<tAnswer(const tSeen&)> answer);
    // Codes without an answer fail with STATUS_INVALID_DEVICE_REQUEST.

    std::vector<tSeen> seen() const;
    std::vector<tOutcome> outcomes() const;
    // Handles the driver saw opened, cleaned up and closed.
    int filesOpened() const;
    int filesClosed() const;
    // Requests the driver holds (parked or held) right now.
    std::size_t heldRequests() const;

    // Virtual time in milliseconds since boot.
    std::int64_t nowMs() const;
    void runForMs(std::uint32_t milliseconds);
    // Runs action at DISPATCH_LEVEL at the start of the first microframe at or after
    // afterMs milliseconds from now.
    void at(std::uint32_t afterMs, std::function<void()> action);

    struct tImpl;

private:
    std::unique_ptr<tImpl> m_impl;
};

// The bytes of a little-endian record.
template <class T> Bytes bytesOf(const T& record)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return Bytes(p, p + sizeof(T));
}
} // namespace scripted
