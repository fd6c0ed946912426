// Icons of the system and of modules' icon group resources: one stable handle per module, id and
// size asked for.
#include "win/Icons.h"

#include "win/Errors.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace
{
constexpr DWORD kResourceNameNotFound = 1814;
constexpr WORD kApplicationIconId = 32512;

struct tIcon
{
    HINSTANCE module = nullptr;
    WORD id = 0;
    int width = 0;
};

struct tIcons
{
    std::mutex lock;
    std::map<std::tuple<HINSTANCE, WORD, int>, std::unique_ptr<tIcon>> byKey;
};

tIcons& icons()
{
    static tIcons* instance = new tIcons;
    return *instance;
}

HICON iconOf(HINSTANCE module, LPCWSTR name, int width)
{
    const auto value = reinterpret_cast<std::uintptr_t>(name);
    if (value >> 16 != 0)
    {
        SetLastError(kResourceNameNotFound);
        return nullptr;
    }
    const WORD id = static_cast<WORD>(value);
    if (module ? !FindResourceA(module, MAKEINTRESOURCEA(id), RT_GROUP_ICON)
               : id != kApplicationIconId)
    {
        SetLastError(kResourceNameNotFound);
        return nullptr;
    }
    tIcons& table = icons();
    std::lock_guard guard(table.lock);
    auto& cell = table.byKey[{module, id, width}];
    if (!cell)
        cell = std::make_unique<tIcon>(tIcon{module, id, width});
    return reinterpret_cast<HICON>(cell.get());
}
} // namespace

HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    return iconOf(instance, name, 0);
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags)
{
    if (type != IMAGE_ICON)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return iconOf(instance, name, width > 0 ? width : 32);
}

BOOL DestroyIcon(HICON icon)
{
    // Icons live as long as the process; a handle stays valid.
    return icon ? TRUE : FALSE;
}

namespace qxwin
{
bool describeIcon(HICON icon, HINSTANCE* module, WORD* id, int* width)
{
    tIcons& table = icons();
    std::lock_guard guard(table.lock);
    for (const auto& [key, cell] : table.byKey)
    {
        if (reinterpret_cast<HICON>(cell.get()) != icon)
            continue;
        if (module)
            *module = cell->module;
        if (id)
            *id = cell->id;
        if (width)
            *width = cell->width;
        return true;
    }
    return false;
}
} // namespace qxwin
