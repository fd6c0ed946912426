// QX::QWL::DragDropSource: a widget's drag start detector. The pane's mouse events pass through
// it before the widget sees them: a left press the widget's can-start function agrees to is
// held back until the pointer has moved far enough, then the widget's start-drag function
// starts the drag.
#pragma once

#include "qx/uia/DropSource.h"
#include "qx/uia/Events.h"

#include <functional>

namespace QX::QWL
{
class DragDropSource : public QX::UIA::DropSource
{
public:
    using tStartDrag = std::function<void(const QX::UIA::MouseEventData&)>;
    using tCanStart = std::function<bool(const QX::UIA::MouseEventData&)>;

    enum eFilterResult : int
    {
        eFilter_Pass = 0,    // the widget handles the event
        eFilter_Pending = 1, // a press is held back
        eFilter_Started = 2, // a drag started
    };

    // The can-start function's answer; false without one.
    bool canStartDrag(const QX::UIA::MouseEventData* mouse) override;

    // Left press, release, left drag and leave go to the detector (eFilterResult).
    int filterMouseEvent(int eventId, const QX::UIA::MouseEventData& mouse);

    void setStartDragFunction(tStartDrag function) { m_startDrag = std::move(function); }
    void setCanStartFunction(tCanStart function) { m_canStart = std::move(function); }

private:
    tStartDrag m_startDrag;
    tCanStart m_canStart;
};
} // namespace QX::QWL
