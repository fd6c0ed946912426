// Where the control-client scenarios find the kernel driver: the driver module loaded in this
// process on the virtual clock, or the driver host in a process of its own on real time. Either
// way the client reaches it through the same Win32 calls and finds it by its interface class.
#pragma once

#include "CaptureFile.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace controlclient
{
class ScenarioBackend
{
public:
    virtual ~ScenarioBackend() = default;

    // Loads the driver, plugs the simulated device in and points this process at it.
    virtual bool start() = 0;
    // Returns once the arrivals and removals so far have been broadcast.
    virtual void settle() {}
    // Pulls the device out (surprise removal) and plugs it in again.
    virtual bool unplug() = 0;
    virtual bool plug() = 0;
    // Ends the driver (every handle of this process must be closed) and reads what the device
    // received on its outputs; the ending must be clean (no leaked pool, no stop of the system).
    virtual std::optional<hoste2e::tCapture> finish() = 0;
    // Requests of this process that reached the driver and have not completed, where the
    // backend can tell.
    virtual std::optional<std::size_t> requestsInDriver() const { return std::nullopt; }
    // Whether the driver sees this process as a 32-bit one.
    virtual bool callerIs32Bit() const { return false; }
    // Whether time is the kernel's virtual clock (deterministic) rather than real time.
    virtual bool virtualTime() const = 0;
    // What helps to tell why a scenario failed (the host's output, for one).
    virtual std::string diagnostics() { return {}; }
};

enum class eBackend
{
    InProcess,
    InProcess32Bit,
    DriverHost,
};

std::unique_ptr<ScenarioBackend> makeBackend(eBackend kind);
const char* backendName(eBackend kind);
} // namespace controlclient
