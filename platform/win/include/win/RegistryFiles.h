// What the registry calls' Win32 results cannot say: which file of the registry store failed, and
// why. A program that gets ERROR_CANTREAD, ERROR_CANTWRITE or ERROR_CANTOPEN from a registry call
// (or from a library that made one) tells its user this.
//
// Plain C++ types only.
#pragma once

#include <string>

namespace qxwin
{
// The store's account of the last registry call of this thread that failed for a file of the
// store: the hive's file and why (".../HKEY_LOCAL_MACHINE.reg:3: <reason>", "cannot open
// .../HKEY_LOCAL_MACHINE.reg: Is a directory"). Taking it clears it: empty when no call has
// failed so since it was last taken.
std::string takeRegistryFileProblem();
} // namespace qxwin
