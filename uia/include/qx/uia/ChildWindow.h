// A child window filling (a part of) its parent.
#pragma once

#include "qx/uia/WindowBase.h"

namespace QX::UIA
{
class ChildWindow : public Window
{
public:
    // The parent is required; without both a size and a position the window fills the
    // parent's client area. False when no window was made.
    bool create(const tCreateParams& params);
};
} // namespace QX::UIA
