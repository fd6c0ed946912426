/*
 * Lists the objects mapped into the process by walking dl_iterate_phdr. For each object, addModule
 * turns its loadable segments into a page-aligned base and size, records the writable segments,
 * and names it by a Windows path where one can be made.
 */
#include "LoadedModules.h"

#include "../files/NativePath.h"

#include <algorithm>
#include <filesystem>
#include <link.h>
#include <unistd.h>

namespace qxwin::detail
{
namespace
{
std::string programFile()
{
    std::error_code error;
    // The running program's path from /proc/self/exe; empty when the link cannot be read.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.string();
}

int addModule(dl_phdr_info* info, size_t, void* data)
{
    auto& modules = *static_cast<std::vector<tLoadedModule>*>(data);
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    std::uint64_t lowest = UINT64_MAX;
    std::uint64_t highest = 0;
    tLoadedModule module;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const std::uint64_t start = info->dlpi_addr + header.p_vaddr;
        const std::uint64_t end = start + header.p_memsz;
        // The start is rounded down and the end up to whole pages: with 4096-byte pages,
        // 0x1234..0x2345 covers 0x1000..0x3000.
        lowest = std::min(lowest, start & ~(page - 1));
        highest = std::max(highest, (end + page - 1) & ~(page - 1));
        if (header.p_flags & PF_W)
            module.writableSegments.push_back({start, end});
    }
    // An object with no PT_LOAD segment leaves lowest above highest and is skipped; returning 0
    // keeps the walk going.
    if (lowest >= highest)
        return 0;
    module.base = lowest;
    module.size = highest - lowest;
    std::string file = info->dlpi_name ? info->dlpi_name : "";
    if (file.empty())
    {
        // Only the program has no name, and only the first entry is the program.
        if (!modules.empty())
            return 0;
        file = programFile();
    }
    std::u16string path;
    // Only absolute names go through toWindowsPath; relative names, and paths it cannot convert,
    // keep the name converted from UTF-8.
    if (!file.empty() && file[0] == '/')
        path = toWindowsPath(file);
    module.path = path.empty() ? fromUtf8(file) : path;
    modules.push_back(std::move(module));
    return 0;
}
} // namespace

std::vector<tLoadedModule> loadedModules()
{
    std::vector<tLoadedModule> modules;
    dl_iterate_phdr(&addModule, &modules);
    return modules;
}
} // namespace qxwin::detail
