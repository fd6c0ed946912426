/*
 * Stands in for a fixed table of system modules, whose handles are the addresses of their own
 * table rows. GetModuleHandleW and GetProcAddress look in this table first. Module names match
 * without case and without a trailing ".dll"; export names match exactly. Any handle that is not a
 * table row falls through to the shared-library lookups. Failures set ERROR_MOD_NOT_FOUND or
 * ERROR_PROC_NOT_FOUND.
 */
#include "win/ErrorMode.h"
#include "win/Errors.h"
#include "win/Modules.h"

#include "ModuleTable.h"

#include <cstring>
#include <string>

namespace
{
// One exported function: the name that GetProcAddress compares with strcmp, and the address it
// hands back.
struct tExport
{
    const char* name;
    FARPROC address;
};

// Through void (*)(), the type that stands for any function, as the platform's own casts do.
template <class F> FARPROC exported(F* function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The exports of kernel32. A function becomes reachable through GetProcAddress only by having a
// row here.
const tExport kKernel32Exports[] = {
    {"GetThreadErrorMode", exported(&GetThreadErrorMode)},
    {"SetThreadErrorMode", exported(&SetThreadErrorMode)},
};

struct tSystemModule
{
    const char16_t* name; // lower case, without ".dll"
    const tExport* exports;
    std::size_t exportCount;
};

// A module's handle is the address of its row in this static array, so the rows must stay put for
// the life of the process.
const tSystemModule kModules[] = {
    {u"kernel32", kKernel32Exports, std::size(kKernel32Exports)},
};

// Folds only A to Z; other characters, including non-ASCII letters, pass through unchanged. text
// must be zero-terminated.
std::u16string lowerAscii(LPCWSTR text)
{
    std::u16string result;
    for (; *text; ++text)
        result.push_back(*text >= u'A' && *text <= u'Z' ? char16_t(*text - u'A' + u'a') : *text);
    return result;
}
} // namespace

namespace qxwin::detail
{
HMODULE findSystemModule(std::u16string_view moduleName)
{
    // The view is copied into a string first because lowerAscii reads up to a zero. For example,
    // "KERNEL32.DLL" becomes "kernel32.dll" and then "kernel32".
    std::u16string name = lowerAscii(std::u16string(moduleName).c_str());
    // size > 4 keeps a bare ".dll" as its own name instead of emptying it.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, u".dll") == 0)
        name.resize(name.size() - 4);
    for (const tSystemModule& module : kModules)
    {
        if (name == module.name)
            return reinterpret_cast<HMODULE>(const_cast<tSystemModule*>(&module));
    }
    return nullptr;
}

// The reverse of findSystemModule: the row name for a handle, or null for any handle that is not a
// row address. Callers use this to tell system modules from shared libraries.
const char16_t* systemModuleName(HMODULE module)
{
    for (const tSystemModule& known : kModules)
    {
        if (reinterpret_cast<HMODULE>(const_cast<tSystemModule*>(&known)) == module)
            return known.name;
    }
    return nullptr;
}
} // namespace qxwin::detail

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    // A null name skips the table and goes to findLoadedLibrary, where it means the program
    // itself.
    if (moduleName)
    {
        if (HMODULE module = qxwin::detail::findSystemModule(moduleName))
            return module;
    }
    // The program itself, or a shared library loaded from that path.
    if (HMODULE module = qxwin::detail::findLoadedLibrary(moduleName))
        return module;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    for (const tSystemModule& known : kModules)
    {
        if (reinterpret_cast<HMODULE>(const_cast<tSystemModule*>(&known)) != module || !procName)
            continue;
        for (std::size_t i = 0; i < known.exportCount; ++i)
        {
            if (std::strcmp(known.exports[i].name, procName) == 0)
                return known.exports[i].address;
        }
    }
    // A row handle with no matching export skips libraryProcAddress and ends in
    // ERROR_PROC_NOT_FOUND.
    if (!qxwin::detail::systemModuleName(module) && procName)
    {
        if (FARPROC address = qxwin::detail::libraryProcAddress(module, procName))
            return address;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
