// The device interfaces a runtime folder offers now.
#pragma once

#include "win/DeviceTransport.h"

#include <string>
#include <vector>

namespace qxwin::detail
{
struct tFolderEntry
{
    std::string name;    // the socket's name in the folder
    std::u16string path; // the interface path it stands for
    tInterfaceClass interfaceClass;

    bool operator==(const tFolderEntry& other) const { return name == other.name; }
};

// The sockets of the folder that name an interface, while a driver host serves the folder;
// nothing otherwise (the sockets of a host that ended are no interfaces). Sorted by name.
std::vector<tFolderEntry> folderEntries(const std::string& folder);
} // namespace qxwin::detail
