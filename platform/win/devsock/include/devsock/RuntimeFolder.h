// The runtime folder the driver host publishes its device interfaces in: one socket per enabled
// interface, named after the interface path, and a lock file the host holds while it serves.
#pragma once

#include "devsock/UniqueFd.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>

namespace devsock
{
// Entries whose names begin with '.' are the host's own files, never interfaces.
inline constexpr const char* kLockFileName = ".driverhost.lock";

// $QX_RUNTIME_DIR; otherwise "qorx4" in $XDG_RUNTIME_DIR (when absolute); otherwise
// /tmp/qorx4-<uid>.
std::string defaultRuntimeFolder();

// Where a runtime folder was chosen, for a user: "QX_RUNTIME_DIR" when that variable names it,
// "the default, as QX_RUNTIME_DIR is not set" when it is the default; empty otherwise.
std::string runtimeFolderOrigin(const std::string& folder);

// Creates the folder (and its parents) for this user alone when it is missing.
bool ensureFolder(const std::string& folder);
// The same, with why it cannot in problem: the path and the reason ("/run/x is not a folder",
// naming the part of the path that is in the way).
bool ensureFolder(const std::string& folder, std::string& problem);
// The first part of folder's path (folder itself included) that is there but is no folder;
// empty when there is none.
std::string partThatIsNoFolder(const std::string& folder);

// The entry name of an interface path: the path without its leading "\\?\", in UTF-8, with '%'
// and '/' written as %25 and %2F. Empty for a path that has no such prefix or no text after it.
std::string entryNameOfPath(std::u16string_view path);
// The interface path an entry stands for; nothing for a name no path gives.
std::optional<std::u16string> pathOfEntryName(std::string_view name);
// The interface class written in a path: the braced identifier after the last '#' of the part
// before any reference string ("\\?\USB#VID_2F1A&PID_1100#KA2#{3054fefa-...}").
std::optional<std::array<std::uint8_t, 16>> interfaceClassOfPath(std::u16string_view path);

// The address of a socket in a folder. A path too long for an address is reached through the
// folder opened as a directory (/proc/self/fd/N/name); the address needs that descriptor for
// as long as it is used.
struct tSocketAddress
{
    sockaddr_un address{};
    socklen_t length = 0;
    UniqueFd folder;
};
bool socketAddress(const std::string& folder, const std::string& name, tSocketAddress& address);

// Connects a SOCK_SEQPACKET socket (close-on-exec) to an entry of the folder; invalid with
// errno set on failure.
UniqueFd connectEntry(const std::string& folder, const std::string& name);

// The host's lock: held (an open-file-description write lock on the lock file) for as long as
// the descriptor stays open. Invalid when another host holds it (errno EAGAIN) or the file
// cannot be made.
UniqueFd lockFolder(const std::string& folder);
// Whether a host holds the folder's lock now; the test takes no lock itself.
bool folderServed(const std::string& folder);

// UTF-8 and UTF-16 for names and paths; ill-formed input turns into U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);
} // namespace devsock
