// A top-level window with its own frame, the application's main window.
#pragma once

#include "qx/uia/WindowBase.h"

namespace QX::UIA
{
class StandaloneWindow : public MainWindow
{
public:
    // Frameless popup (STYLE_FRAMELESS), fixed frame (STYLE_FIXED_FRAME) or the overlapped
    // frame; becomes the application's main window and gets its menu bar. False when no window
    // was made.
    bool create(const tCreateParams& params);
};
} // namespace QX::UIA
