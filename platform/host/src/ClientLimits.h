// What the host grants one client, and how many it serves at once: no client may take the
// descriptors, mappings or places the others need.
#pragma once

#include <cstddef>

namespace hostlimits
{
// Connections served at once; at the limit, the oldest one that has not opened the device
// makes way for a new one, else the new one is told so and hung up on.
inline constexpr std::size_t kMaxConnections = 64;
// A connection that has not opened the device by then is hung up on.
inline constexpr int kOpenTimeoutMs = 5000;
// Events and shared regions the host keeps for one connection. At the limit it first lets go
// of those the client's input no longer needs (the client attaches again whatever it names);
// what is still more is refused with kStatusQuotaExceeded.
inline constexpr std::size_t kMaxEvents = 64;
inline constexpr std::size_t kMaxRegions = 64;
} // namespace hostlimits
