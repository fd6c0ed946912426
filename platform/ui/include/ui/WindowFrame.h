// What a display backend that shows real windows needs to know of one window of the stand-in:
// where it is, where its client area lies inside it, and what its frame shows. The headless
// backend needs none of it.
#pragma once

#include "ui/DisplaySink.h"
#include "ui/Geometry.h"
#include "ui/IconImage.h"

#include <string>
#include <vector>

namespace qxui
{
struct tWindowFrame
{
    // The parent of a child window; 0 for a top-level window.
    WindowId parent = 0;
    // The owner of a top-level window (a dialog's owner); 0 for none.
    WindowId owner = 0;
    // Screen coordinates for a top-level window, the parent's client coordinates for a child.
    tRect rect;
    // A top-level window's rectangle when it is neither minimised nor maximised (its restored
    // place); empty where the stand-in does not say.
    tRect normal;
    // The client area in the window's own coordinates, and inside the frame the caption and
    // the menu bar (empty when the window has none), as the stand-in's frame metrics place them.
    tRect client;
    tRect captionArea;
    tRect menuBarArea;
    std::u16string title;
    // The pictures of the window's icon (its own, else its class's); null for none.
    std::shared_ptr<const tIconImages> icon;
    bool caption = false;
    bool systemMenu = false;
    bool minimizeBox = false;
    bool maximizeBox = false;
    bool sizable = false;
    bool maximized = false;
    bool minimized = false;
    // A disabled window (one that runs a modal dialog) takes no input.
    bool enabled = true;
    // A dialog or message box that runs modally: it holds its owner, or without an owner every
    // disabled window (a task-modal box), and stays above them; a click on or an activation of
    // a window it holds brings it to the front with the keyboard.
    bool modal = false;
    // Layered windows take their alpha from the framebuffer.
    bool layered = false;
    // A popup without caption (tool tips, drop-downs): no frame and no window manager.
    bool popup = false;
    bool topmost = false;
    // The texts of the menu bar's items ('&' marks the underlined letter); empty: no bar.
    std::vector<std::u16string> menuBar;
};
} // namespace qxui
