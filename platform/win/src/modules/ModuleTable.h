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

// The shared library mapped at a module handle, when the handle names one.
HMODULE findLoadedLibrary(LPCWSTR moduleName);
FARPROC libraryProcAddress(HMODULE module, LPCSTR procName);
} // namespace qxwin::detail
