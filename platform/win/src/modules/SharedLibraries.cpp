// Shared libraries as modules: dlopen behind LoadLibraryW, with the mapping address as handle.
#include "win/Errors.h"
#include "win/Libraries.h"

#include "../files/NativePath.h"
#include "ModuleTable.h"

#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The loads that LoadLibraryW (and GetModuleHandleExW) handed out, each one dlopen reference.
struct tLoads
{
    std::mutex lock;
    std::map<HMODULE, int> counts;
};

tLoads& loads()
{
    static tLoads* instance = new tLoads; // lives until the process ends
    return *instance;
}

bool hasSeparator(std::u16string_view name)
{
    return name.find_first_of(u"\\/") != std::u16string_view::npos;
}

// The mapping address of the object that holds address, or null.
HMODULE moduleAt(const void* address)
{
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fbase)
        return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

// The module handle of a dlopen handle.
HMODULE moduleOfHandle(void* handle)
{
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return nullptr;
    return moduleAt(map->l_ld);
}

HMODULE programModule()
{
    void* self = dlopen(nullptr, RTLD_NOW);
    const HMODULE module = moduleOfHandle(self);
    if (self)
        dlclose(self);
    return module;
}

// True when module is the mapping address of a loaded object (not just any address in one).
bool isLoadedModule(HMODULE module)
{
    return module && moduleAt(module) == module;
}

// The file of a loaded module, as an absolute file-system path.
std::string nativeFileOf(HMODULE module)
{
    if (module == programModule())
    {
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : program.string();
    }
    Dl_info info{};
    if (!dladdr(module, &info) || !info.dli_fname || !info.dli_fname[0])
        return {};
    std::error_code error;
    const auto absolute = std::filesystem::absolute(info.dli_fname, error);
    return error ? std::string() : absolute.string();
}

// A dlopen reference to a loaded module, or null.
void* referenceLoaded(HMODULE module)
{
    if (!isLoadedModule(module))
        return nullptr;
    if (module == programModule())
        return dlopen(nullptr, RTLD_NOW);
    Dl_info info{};
    if (!dladdr(module, &info) || !info.dli_fname)
        return nullptr;
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (handle && moduleOfHandle(handle) != module)
    {
        dlclose(handle);
        handle = nullptr;
    }
    return handle;
}

void countLoad(HMODULE module)
{
    tLoads& table = loads();
    std::lock_guard guard(table.lock);
    ++table.counts[module];
}

DWORD copyPath(const std::u16string& path, LPWSTR buffer, DWORD size)
{
    if (size == 0)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() < size)
    {
        path.copy(buffer, path.size());
        buffer[path.size()] = u'\0';
        return static_cast<DWORD>(path.size());
    }
    path.copy(buffer, size - 1);
    buffer[size - 1] = u'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}
} // namespace

namespace qxwin::detail
{
HMODULE findLoadedLibrary(LPCWSTR moduleName)
{
    if (!moduleName)
        return programModule();
    const std::u16string_view name(moduleName);
    std::string native;
    DWORD error = 0;
    if (!hasSeparator(name) || !toNativePath(name, native, error))
        return nullptr;
    void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    const HMODULE module = moduleOfHandle(handle);
    dlclose(handle);
    return module;
}

FARPROC libraryProcAddress(HMODULE module, LPCSTR procName)
{
    // Ordinals (names below 0x10000) are not kept by shared libraries.
    if (reinterpret_cast<std::uintptr_t>(procName) < 0x10000)
        return nullptr;
    void* handle = referenceLoaded(module);
    if (!handle)
        return nullptr;
    void* symbol = dlsym(handle, procName);
    dlclose(handle);
    // Only the module's own exports, not those of the libraries it depends on.
    if (!symbol || moduleAt(symbol) != module)
        return nullptr;
    return reinterpret_cast<FARPROC>(symbol);
}
} // namespace qxwin::detail

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    if (!fileName || !fileName[0])
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string_view name(fileName);
    if (!hasSeparator(name))
    {
        // A bare name never reaches the current folder or a search path.
        if (HMODULE module = qxwin::detail::findSystemModule(name))
            return module;
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string native;
    DWORD error = 0;
    struct stat info
    {
    };
    if (!qxwin::detail::toNativePath(name, native, error) || stat(native.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    const HMODULE module = moduleOfHandle(handle);
    if (!module)
    {
        if (handle)
            dlclose(handle);
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    countLoad(module);
    return module;
}

BOOL FreeLibrary(HMODULE module)
{
    if (module && qxwin::detail::systemModuleName(module))
        return TRUE;
    void* handle = nullptr;
    {
        tLoads& table = loads();
        std::lock_guard guard(table.lock);
        const auto it = table.counts.find(module);
        if (it == table.counts.end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The reference to drop: any dlopen handle of the module names the same object.
        handle = referenceLoaded(module);
        if (--it->second == 0)
            table.counts.erase(it);
    }
    if (handle)
    {
        dlclose(handle); // the reference taken just now
        dlclose(handle); // the load being given back
    }
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    if (!fileName && size > 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (const char16_t* systemName = module ? qxwin::detail::systemModuleName(module) : nullptr)
        return copyPath(std::u16string(u"C:\\Windows\\System32\\") + systemName + u".dll", fileName,
                        size);
    if (!module)
        module = programModule();
    const std::string native = isLoadedModule(module) ? nativeFileOf(module) : std::string();
    const std::u16string path =
        native.empty() ? std::u16string() : qxwin::detail::toWindowsPath(native);
    if (path.empty())
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return copyPath(path, fileName, size);
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module)
{
    if (!module)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN)
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    HMODULE found = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                        ? moduleAt(reinterpret_cast<const void*>(moduleName))
                        : GetModuleHandleW(moduleName);
    if (!found)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) &&
        !qxwin::detail::systemModuleName(found))
    {
        // The new load holds a reference of its own, given back by FreeLibrary.
        if (!referenceLoaded(found))
        {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        countLoad(found);
    }
    *module = found;
    return TRUE;
}
