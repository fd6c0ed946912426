// A menu as a display backend shows it: the items of one popup menu with their sub-menus, taken
// from the stand-in's menu when it opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxui
{
struct tMenuEntry
{
    // The text; a tab separates the key's name, '&' marks the underlined letter.
    std::u16string text;
    unsigned id = 0;
    bool separator = false;
    bool greyed = false;
    bool checked = false;
    bool isDefault = false;
    // The item starts a new column.
    bool columnBreak = false;
    // The stand-in's handle of the sub-menu; 0 for a command.
    std::uintptr_t subMenu = 0;
    std::vector<tMenuEntry> subItems;
};

struct tMenuModel
{
    std::uintptr_t handle = 0;
    std::vector<tMenuEntry> items;
    // The owner hears of each sub-menu as it opens (a popup tracked without notifications
    // tells it nothing).
    bool notify = true;
};
} // namespace qxui
