// Resources of a module: found by type and name (or numeric id), loaded and locked for reading.
//
// A module's resources are the ones added to it with qxwin::addResource (linked resources add
// themselves when their module starts). Names and types given as text are compared without
// regard to ASCII case; a value below 0x10000 in place of a text is a numeric id.
#pragma once

#include "win/Types.h"

#include <cstddef>

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

#define MAKEINTRESOURCEA(id) ((LPSTR)(std::uintptr_t)(WORD)(id))
#define IS_INTRESOURCE(p) ((((std::uintptr_t)(p)) >> 16) == 0)

// A null module is the program's own module.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);

namespace qxwin
{
// Adds a resource to a module (null = the program's own). The bytes are copied. A resource of the
// same type and name is replaced.
void addResource(HMODULE module, LPCSTR type, LPCSTR name, const void* data, std::size_t size);
// Removes every resource of a module.
void removeResources(HMODULE module);
} // namespace qxwin
