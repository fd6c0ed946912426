/*
 * Handles the main window's events. Its destruction quits the application, a close request is put
 * to the application as a quit query, and drag-and-drop events go to the application.
 */
#include "qx/uia/WindowBase.h"

#include "qx/uia/Application.h"
#include "qx/uia/Events.h"

namespace QX::UIA
{
namespace
{
constexpr int kFirstDragDropEvent = 1300;
constexpr int kLastDragDropEvent = 1399;
} // namespace

bool MainWindow::handleEvent(int eventId, void* data)
{
    // The busy count is held around this by dispatchEvent.
    Application* application = Application::getInstance();
    if (eventId == EVENT_DESTROYED)
    {
        const bool answer = Window::handleEvent(eventId, data);
        // Quit is asked for only once, even when destruction follows a quit already under way.
        if (application && !application->isQuitRequested())
            application->quit();
        return answer;
    }
    if (eventId == EVENT_CLOSE_REQUEST)
    {
        // Starts true, so with no application, or no handler refusing, the close goes ahead.
        bool allow = true;
        WindowBase* source = this;
        if (application)
            application->dispatchWindowEvent(EVENT_QUERY_QUIT, &allow, &source);
        if (data)
            *static_cast<bool*>(data) = allow;
        return true;
    }
    if (eventId >= kFirstDragDropEvent && eventId <= kLastDragDropEvent)
    {
        WindowBase* source = this;
        return application && application->dispatchWindowEvent(eventId, data, &source);
    }
    return Window::handleEvent(eventId, data);
}
} // namespace QX::UIA
