// The frame the X11 backend draws around a window's client area: borders, the caption with its
// title and boxes, and the menu bar; and which part of the frame a point hits.
#pragma once

#include "FrameText.h"

#include "ui/WindowFrame.h"

namespace qxui::x11
{
enum class eFramePart
{
    none,
    client,
    caption,
    systemMenuBox,
    minimizeBox,
    maximizeBox,
    closeBox,
    menuBar,
    // Sizing edges; corners combine two.
    left,
    right,
    top,
    bottom,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
};

struct tFrameState
{
    bool active = false;
    // The box under a pressed button, drawn pushed.
    eFramePart pressed = eFramePart::none;
    // The menu bar item shown open, -1 for none.
    int openMenuItem = -1;
};

class FramePainter
{
public:
    FramePainter();

    // Paints everything of the window outside its client area.
    void paint(tPixels& target, const tWindowFrame& frame, const tFrameState& state) const;
    // The part at a point in window coordinates; menuItem gets the bar item's index.
    eFramePart hit(const tWindowFrame& frame, int x, int y, int* menuItem = nullptr) const;
    // The rectangle of a caption box, or of a menu bar item (window coordinates).
    tRect boxRect(const tWindowFrame& frame, eFramePart box) const;
    tRect menuItemRect(const tWindowFrame& frame, int index) const;

    const FrameText& text() const { return m_text; }
    const FrameText& boldText() const { return m_bold; }

private:
    FrameText m_text;
    FrameText m_bold;
};
} // namespace qxui::x11
