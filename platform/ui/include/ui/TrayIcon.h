// An icon in the desktop's notification area, as the stand-in's Shell_NotifyIconW hands it to the
// display.
#pragma once

#include "ui/DisplaySink.h"
#include "ui/IconImage.h"

#include <cstdint>
#include <string>

namespace qxui
{
enum class eTrayAction
{
    add,
    modify,
    remove,
};

struct tTrayIcon
{
    // The window that hears of the icon's mouse input, and the icon's number with it.
    WindowId window = 0;
    unsigned id = 0;
    // The message posted to the window for mouse input (0: none is posted).
    unsigned callbackMessage = 0;
    bool hasCallback = false;
    // The icon (the stand-in's handle; 0 for none) and the tool tip (hasTip: one is set).
    std::uintptr_t icon = 0;
    bool hasIcon = false;
    // The icon's pictures (none: the display draws a plain mark).
    std::shared_ptr<const tIconImages> images;
    std::u16string tip;
    bool hasTip = false;
};
} // namespace qxui
