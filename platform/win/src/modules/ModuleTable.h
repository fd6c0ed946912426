// What the system-module table and the shared-library loader tell each other.
#pragma once

#include "win/Modules.h"

#include <string_view>

namespace qxwin::detail
{
// The system module of that name (case and a missing ".dll" do not matter), or null.
HMODULE findSystemModule(std::u16string_view name);
// The name of a system module's handle ("kernel32"), or null when the handle is none of them.
const char16_t* systemModuleName(HMODULE module);

// The program's module (null name), or the shared library loaded from that path; null otherwise.
HMODULE findLoadedLibrary(LPCWSTR moduleName);
// An export of the shared library at a module handle: its own, not one of a library it uses.
FARPROC libraryProcAddress(HMODULE module, LPCSTR procName);
} // namespace qxwin::detail
