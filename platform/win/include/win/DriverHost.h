// The driver host as this process reaches it: device interfaces published as sockets in a
// runtime folder by a driver host in another process (platform/host).
//
// Every process that uses the Win32 stand-in has the socket device transport: CreateFileW on a
// path the folder lists opens a connection to the host, DeviceIoControl and CancelIo travel over
// it, SetupAPI lists the folder's entries while a host serves it, and entries appearing and
// disappearing (the host ending included) are broadcast as device-interface arrivals and
// removals. Event handles and memory from VirtualAlloc that a request's input names are handed
// to the host with the request, so the driver sees them as the calling process's own.
//
// Plain C++ types only.
#pragma once

#include <string>

namespace qxwin
{
// The folder in use: devsock's default ($QX_RUNTIME_DIR, then $XDG_RUNTIME_DIR/qorx4, then
// /tmp/qorx4-<uid>) until another is set.
std::string driverHostFolder();

// Why no device can be opened through the folder in use, for a user: no driver host serves it
// (with how to start one), or it is not a folder at all. Empty while a driver host serves it.
std::string driverHostAbsence();

// Follows another folder from now on (tests give each host its own). Handles already open keep
// their connections; the interfaces of the old folder are forgotten without broadcasts.
void setDriverHostFolder(const std::string& folder);
} // namespace qxwin
