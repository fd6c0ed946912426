/*
 * Routes drag-and-drop events to registered handlers. On each drag-over, offer looks for a taker:
 * format handlers first, matched by the in-process format's id and then asked to accept, then
 * generic handlers in the order added. The first to accept is remembered; a drop goes only to it,
 * and a drag leave calls its optional leave callback and forgets it.
 */
#include "qx/qwl/DragDropEventTarget.h"

#include "qx/uia/DropEventData.h"
#include "qx/uia/Events.h"
#include "qx/uia/InternalClipBoardFormat.h"

namespace QX::QWL
{
DropHandler::~DropHandler() = default;

DragDropEventTarget::DragDropEventTarget() = default;

DragDropEventTarget::~DragDropEventTarget() = default;

void DragDropEventTarget::addDropHandler(std::unique_ptr<GenericDropHandler> handler)
{
    // Null handlers are dropped, so both lists hold only real handlers.
    if (handler)
        m_genericHandlers.push_back(std::move(handler));
}

void DragDropEventTarget::addFormatDropHandler(std::unique_ptr<FormatDropHandler> handler)
{
    if (handler)
        m_formatHandlers.push_back(std::move(handler));
}

bool DragDropEventTarget::offer(QX::UIA::DropEventData& data)
{
    // Cleared first, so a drag-over that no handler takes leaves no earlier taker for the
    // following drop.
    m_pAccepted = nullptr;
    if (!m_formatHandlers.empty())
    {
        // The dragged object is the source's own business; the handlers are matched by the
        // in-process format's identifier alone.
        QX::UIA::InternalClipBoardFormat format;
        if (data.getData(format))
        {
            const QX::GP::u32 formatId = format.getFormatId();
            for (const auto& handler : m_formatHandlers)
            {
                // Among handlers with the same format id, the first that accepts wins; a refusal
                // lets the search go on, ending with the generic list.
                if (handler->getFormatId() == formatId && handler->accept(data, format))
                {
                    m_pAccepted = handler.get();
                    return true;
                }
            }
        }
    }
    for (const auto& handler : m_genericHandlers)
    {
        if (handler->accept(data))
        {
            m_pAccepted = handler.get();
            return true;
        }
    }
    return false;
}

bool DragDropEventTarget::handleEvent(int eventId, void* data)
{
    switch (eventId)
    {
    case QX::UIA::EVENT_DRAG_OVER:
        return data && offer(*static_cast<QX::UIA::DropEventData*>(data));
    case QX::UIA::EVENT_DROP:
        // A drop with no accepted handler from a drag-over is refused.
        return m_pAccepted && data &&
               m_pAccepted->drop(*static_cast<QX::UIA::DropEventData*>(data));
    case QX::UIA::EVENT_DRAG_LEAVE:
        if (!m_pAccepted)
            return false;
        if (m_pAccepted->leave)
            m_pAccepted->leave();
        m_pAccepted = nullptr;
        return true;
    default:
        return false;
    }
}
} // namespace QX::QWL
