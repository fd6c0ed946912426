/*
 * Turns a widget's mouse events into the start of a drag. filterMouseEvent hands each left press,
 * release and drag, and each mouse leave, to handleMouseEvent, and decides from its answer to a
 * left drag: 1 keeps the drag pending, 2 calls the start callback and reports the drag started,
 * anything else passes the event on. canStartDrag answers false without a callback or a mouse
 * record.
 */
#include "qx/qwl/DragDropSource.h"

namespace QX::QWL
{
namespace
{
constexpr int kLeftPress = 100002;
constexpr int kLeftRelease = 100008;
constexpr int kLeftDrag = 100026;
} // namespace

bool DragDropSource::canStartDrag(const QX::UIA::MouseEventData* mouse)
{
    return m_canStart && mouse && m_canStart(*mouse);
}

int DragDropSource::filterMouseEvent(int eventId, const QX::UIA::MouseEventData& mouse)
{
    switch (eventId)
    {
    case QX::UIA::EVENT_MOUSE_LEAVE:
        handleMouseEvent(QX::UIA::EVENT_MOUSE_LEAVE, &mouse);
        return eFilter_Pass;
    case kLeftPress:
        // Only the press returns handleMouseEvent's own answer; release and leave are passed on
        // whatever it answers.
        return handleMouseEvent(QX::UIA::EVENT_MOUSE_BUTTON, &mouse);
    case kLeftRelease:
        handleMouseEvent(QX::UIA::EVENT_MOUSE_BUTTON, &mouse);
        return eFilter_Pass;
    case kLeftDrag:
    {
        const int answer = handleMouseEvent(QX::UIA::EVENT_MOUSE_DRAG, &mouse);
        if (answer == 1)
            return eFilter_Pending;
        if (answer == 2)
        {
            if (m_startDrag)
                m_startDrag(mouse);
            return eFilter_Started;
        }
        return eFilter_Pass;
    }
    default:
        return eFilter_Pass;
    }
}
} // namespace QX::QWL
