#include "win/Cursors.h"

#include "win/Errors.h"

#include <array>
#include <cstdint>

namespace
{
// ERROR_RESOURCE_NAME_NOT_FOUND: the module holds no cursor of that name.
constexpr DWORD kResourceNameNotFound = 1814;

constexpr std::array<WORD, 14> kSystemCursorIds = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                                   32644, 32645, 32646, 32648, 32649, 32650, 32651};

// One cell per system cursor; a handle is the address of its cell, so it is stable for the
// process's life and never null.
struct SystemCursorCell
{
    WORD id;
};

const std::array<SystemCursorCell, kSystemCursorIds.size()>& cells()
{
    static const auto table = []
    {
        std::array<SystemCursorCell, kSystemCursorIds.size()> built{};
        for (std::size_t i = 0; i < kSystemCursorIds.size(); ++i)
            built[i].id = kSystemCursorIds[i];
        return built;
    }();
    return table;
}

HCURSOR handleOf(const SystemCursorCell& cell)
{
    return reinterpret_cast<HCURSOR>(const_cast<SystemCursorCell*>(&cell));
}
} // namespace

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR cursorName)
{
    const auto value = reinterpret_cast<std::uintptr_t>(cursorName);
    if (instance || value >> 16 != 0)
    {
        SetLastError(kResourceNameNotFound);
        return nullptr;
    }
    for (const SystemCursorCell& cell : cells())
    {
        if (cell.id == value)
            return handleOf(cell);
    }
    SetLastError(kResourceNameNotFound);
    return nullptr;
}

namespace qxwin
{
WORD getSystemCursorId(HCURSOR cursor)
{
    for (const SystemCursorCell& cell : cells())
    {
        if (handleOf(cell) == cursor)
            return cell.id;
    }
    return 0;
}
} // namespace qxwin
