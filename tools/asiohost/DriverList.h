// The ASIO drivers installed on the machine: the keys under "SOFTWARE\ASIO" of the local
// machine, each with the class identifier of its driver object and a description.
#pragma once

#include "win/GuidText.h"

#include <string>
#include <vector>

namespace asiohost
{
struct tDriverEntry
{
    std::string name;        // the key's name, UTF-8
    std::string clsidText;   // as registered
    std::string description; // empty when none is registered
    CLSID clsid{};
    bool clsidValid = false;
};

// Every driver key in the order the registry lists them; empty when there is no ASIO key. False,
// with what went wrong in error, when the registry cannot say whether there is one (its store
// cannot be read): that is not the same as no driver being registered.
bool listDrivers(std::vector<tDriverEntry>& drivers, std::string& error);

// The entry named name (compared without regard to case), or the first entry when name is
// empty; null when there is none.
const tDriverEntry* findDriver(const std::vector<tDriverEntry>& drivers, const std::string& name);

// UTF-16 text as UTF-8, for printing.
std::string toUtf8(const std::u16string& text);
std::u16string fromUtf8(const std::string& text);
} // namespace asiohost
