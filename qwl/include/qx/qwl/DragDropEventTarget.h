// QX::QWL::DragDropEventTarget: the event-target base of every widget on the drop side. A drag
// over the widget is offered to its drop handlers; the one that accepts it is remembered until
// the drag leaves, and takes the drop.
#pragma once

#include "qx/gp/Types.h"
#include "qx/uia/EventTarget.h"

#include <functional>
#include <memory>
#include <vector>

namespace QX::UIA
{
struct DropEventData;
class InternalClipBoardFormat;
} // namespace QX::UIA

namespace QX::QWL
{
class DropHandler
{
public:
    virtual ~DropHandler();
    virtual bool drop(QX::UIA::DropEventData& data) = 0;
    // Called when the drag leaves after this handler accepted it.
    std::function<void()> leave;
};

// Asked for any drag.
class GenericDropHandler : public DropHandler
{
public:
    virtual bool accept(QX::UIA::DropEventData& data) = 0;
};

// Asked for in-process drags whose format (QX::UIA::InternalClipBoardFormat::getFormatId) has
// its identifier.
class FormatDropHandler : public DropHandler
{
public:
    explicit FormatDropHandler(QX::GP::u32 formatId) : m_nFormatId(formatId) {}
    virtual bool accept(QX::UIA::DropEventData& data, QX::UIA::InternalClipBoardFormat& format) = 0;
    QX::GP::u32 getFormatId() const { return m_nFormatId; }

private:
    QX::GP::u32 m_nFormatId;
};

class DragDropEventTarget : public QX::UIA::EventTarget
{
public:
    DragDropEventTarget();
    ~DragDropEventTarget() override;

    // EVENT_DRAG_OVER offers the drag, EVENT_DROP goes to the accepted handler, EVENT_DRAG_LEAVE
    // forgets it; anything else false.
    bool handleEvent(int eventId, void* data) override;

    void addDropHandler(std::unique_ptr<GenericDropHandler> handler);
    void addFormatDropHandler(std::unique_ptr<FormatDropHandler> handler);
    std::size_t getFormatHandlerCount() const { return m_formatHandlers.size(); }
    DropHandler* getAcceptedHandler() const { return m_pAccepted; }

private:
    bool offer(QX::UIA::DropEventData& data);

    std::vector<std::unique_ptr<GenericDropHandler>> m_genericHandlers;
    std::vector<std::unique_ptr<FormatDropHandler>> m_formatHandlers;
    DropHandler* m_pAccepted = nullptr;
};
} // namespace QX::QWL
