/*
 * Runs a modal dialog whose client area is filled by one embedded window holding the widget tree.
 * When no size is given, create takes the root widget's size, falling back to 400 by 100 for a
 * zero side, before runModal. Once the dialog exists, it creates the window as a child spanning
 * the client area and keeps the two sizes matched on resize. Capture, focus, size-query, close and
 * cancel events are passed on to the window after the base dialog has seen them.
 */
#include "qx/qwl/Dialog.h"

namespace QX::QWL
{
namespace
{
constexpr s32 kDefaultWidth = 400;
constexpr s32 kDefaultHeight = 100;
} // namespace

Dialog::Dialog() = default;

Dialog::~Dialog() = default;

bool Dialog::create(const tCreateParams& params)
{
    tCreateParams record = params;
    if (!(record.fields & tCreateParams::FIELD_SIZE))
    {
        const Widget::Ptr root = m_window.getRootWidget();
        const s32 width = root ? root->getWidth() : 0;
        const s32 height = root ? root->getHeight() : 0;
        // Example: a root of width 0 and height 250 at left 10, top 20 gives right 410 and bottom
        // 270.
        record.right = record.left + (width ? width : kDefaultWidth);
        record.bottom = record.top + (height ? height : kDefaultHeight);
        record.fields |= tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE;
    }
    return runModal(record);
}

void Dialog::setRootWidget(Widget::Ptr root, const QX::GP::String& name)
{
    m_window.setRootWidget(std::move(root), name);
}

bool Dialog::isKeyboardDisabled()
{
    return false;
}

void Dialog::relayout()
{
    // The root's style is marked stale first, so the relayout that follows works from restyled
    // widgets.
    if (const Widget::Ptr root = m_window.getRootWidget())
        root->invalidateStyle();
    m_window.Pane::relayout();
}

bool Dialog::handleEvent(int eventId, void* data)
{
    using namespace QX::UIA;
    bool answer = QX::UIA::Dialog::handleEvent(eventId, data);
    switch (eventId)
    {
    case EVENT_CREATED:
    {
        const Point client = getSize(true);
        tCreateParams child;
        child.fields =
            tCreateParams::FIELD_PARENT | tCreateParams::FIELD_SIZE | tCreateParams::FIELD_POSITION;
        child.parent = this;
        child.right = client.x;
        child.bottom = client.y;
        m_window.create(child);
        m_window.setFocus();
        invalidate();
        break;
    }
    case EVENT_RESIZED:
    {
        const Point client = getSize(true);
        // Only a changed size is passed on, which spares the window a needless resize.
        if (client != m_window.getSize(true))
            m_window.setSize(client, true);
        break;
    }
    case EVENT_CAPTURE_LOST:
    case EVENT_FOCUS_OUT:
    case EVENT_DEACTIVATED:
    case EVENT_QUERY_SIZE_LIMITS:
    case EVENT_QUERY_PREFERRED_SIZE:
    case EVENT_CLOSE_REQUEST:
    case EVENT_CANCEL_REQUEST:
        // The result is true if either the window or the base dialog handled the event.
        answer = m_window.dispatchEvent(eventId, data) || answer;
        break;
    default:
        break;
    }
    return answer;
}
} // namespace QX::QWL
