#include "qx/uia/CursorTable.h"

#include "win/Cursors.h"

#include <array>
#include <cstddef>
#include <vector>

namespace QX::UIA
{
namespace
{
// The system cursor of each entry; null where the entry has none.
const std::array<LPCWSTR, eSystemCursor_Count> kSystemCursorNames = {
    IDC_ARROW,  IDC_CROSS,    IDC_HAND,   IDC_IBEAM,   IDC_NO,   IDC_SIZEALL, IDC_SIZENESW,
    IDC_SIZENS, IDC_SIZENWSE, IDC_SIZEWE, IDC_UPARROW, IDC_WAIT, nullptr,     IDC_HAND};

struct CursorTableState
{
    std::array<HCURSOR, eSystemCursor_Count> systemCursors{};
    // Cursors of the layer's own (none in this system), with the layer that added them.
    std::vector<HCURSOR> ownCursors;
    int layer = 0;
    // Noted at the load: how many own cursors existed, and the layer the load opened.
    std::size_t notedOwnCursorCount = 0;
    int notedLayer = 0;
    bool loaded = false;
};

CursorTableState& state()
{
    static CursorTableState table;
    return table;
}
} // namespace

bool loadCursorTable()
{
    CursorTableState& table = state();
    if (table.loaded)
        return true;
    table.loaded = true;
    table.notedOwnCursorCount = table.ownCursors.size();
    table.notedLayer = ++table.layer;
    for (int entry = 0; entry < eSystemCursor_Count; ++entry)
    {
        const LPCWSTR name = kSystemCursorNames[entry];
        table.systemCursors[entry] = name ? LoadCursorW(nullptr, name) : nullptr;
    }
    return true;
}

void releaseCursorTable()
{
    CursorTableState& table = state();
    if (!table.loaded)
        return;
    // Own cursors are made by the layer only after the load; none exist in this system.
    if (table.ownCursors.size() > table.notedOwnCursorCount)
        table.ownCursors.resize(table.notedOwnCursorCount);
    --table.layer;
    table.notedOwnCursorCount = 0;
    table.notedLayer = 0;
    table.systemCursors.fill(nullptr);
    table.loaded = false;
}

bool isCursorTableLoaded()
{
    return state().loaded;
}

HCURSOR getSystemCursor(int entry)
{
    const CursorTableState& table = state();
    if (!table.loaded || entry < 0 || entry >= eSystemCursor_Count)
        return nullptr;
    return table.systemCursors[entry];
}
} // namespace QX::UIA
