// Reporting the clicks that a widget only passes on to its owner.
#pragma once

#include "qx/qwl/Button.h"

namespace QX::QWL::DETAIL
{
// A right click fires the widget's sigRightClicked, a left double press its sigDoublePressed,
// each with the mouse record. Answers false for any other event.
template <class TWidget>
bool reportClick(TWidget& widget, int eventId, const Widget::MouseData& mouse)
{
    switch (eventId)
    {
    case Button::eEvent_RightClick:
        widget.sigRightClicked(&mouse);
        return true;
    case Button::eEvent_LeftDoublePress:
        widget.sigDoublePressed(&mouse);
        return true;
    default:
        return false;
    }
}
} // namespace QX::QWL::DETAIL
