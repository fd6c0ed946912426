// The key tables before the layer has built them (a program of its own, so that nothing has
// built them yet): every entry is without a code, so a key is translated through the keyboard
// layout and a physical key has no table code, instead of every key reading as code 0.
#include "qx/uia/KeyCodes.h"

#include "ui/HeadlessBackend.h"

#include "win/Keyboard.h"

#include <gtest/gtest.h>

namespace
{
using namespace QX::UIA;

TEST(KeyTablesUnbuiltTest, EveryEntryIsWithoutACodeAndKeysGoThroughTheLayout)
{
    qxui::headless().reset();
    for (int index = 0; index < 256; ++index)
    {
        EXPECT_EQ(DETAIL::scanCodeTableEntry(index), -1) << index;
        EXPECT_EQ(DETAIL::virtualKeyTableEntry(index), -1) << index;
    }
    const struct
    {
        u32 virtualKey;
        u32 scanCode;
        u32 code;
    } rows[] = {{'A', 30, 'A'}, {'7', 8, '7'}, {VK_OEM_COMMA, 51, ','}};
    for (const auto& row : rows)
    {
        u32 tableCode = 0;
        EXPECT_EQ(translateKey(row.virtualKey, 1u | row.scanCode << 16, &tableCode, false),
                  row.code)
            << row.virtualKey;
        EXPECT_EQ(tableCode, static_cast<u32>(-1)) << row.virtualKey;
    }
}
} // namespace
