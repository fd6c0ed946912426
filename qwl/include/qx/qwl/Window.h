// QX::QWL::Window: a window of the window-system layer that shows a widget tree. It joins the
// window class W (StandaloneWindow or ChildWindow) with a Pane and an off-screen canvas, and
// drives everything from one window timer firing on every application tick: the widget timers,
// the update passes, painting the dirty area into the canvas and invalidating it on screen.
// The window's paint only copies the canvas.
#pragma once

#include "qx/gp/Region.h"
#include "qx/qwl/BackgroundDrawingCanvas.h"
#include "qx/qwl/Pane.h"
#include "qx/uia/DeviceContext.h"
#include "qx/uia/Events.h"
#include "qx/uia/WindowBase.h"

#include <type_traits>

namespace QX::QWL
{
template <class W> class Window : public W, public Pane
{
public:
    Window() : m_pCanvas(new BackgroundDrawingCanvas)
    {
        setCursorCallbacks([this](HCURSOR cursor) { W::setCursor(cursor); },
                           [this] { W::resetCursor(); });
    }
    ~Window() override
    {
        if (m_pTimer)
            m_pTimer = W::stopTimer(m_pTimer);
        delete m_pCanvas;
        m_pCanvas = nullptr;
        m_dirty.makeEmpty();
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The window's own geometry and cursor; the pane's are reached as Pane::getSize and so on.
    using W::getSize;
    using W::resetCursor;
    using W::setCursor;
    using W::setSize;

    QX::UIA::WindowBase* getHostWindow() const override { return const_cast<Window*>(this); }
    Canvas& getCanvas() const { return *m_pCanvas; }
    bool isTicking() const { return m_pTimer != nullptr; }

    bool handleEvent(int eventId, void* data) override
    {
        using namespace QX::UIA;
        if (eventId == EVENT_DESTROYED && m_pTimer)
            m_pTimer = W::stopTimer(m_pTimer);
        bool base = false;
        if constexpr (std::is_base_of_v<MainWindow, W>)
            base = MainWindow::handleEvent(eventId, data);
        else
            base = EventTarget::handleEvent(eventId, data);
        switch (eventId)
        {
        case EVENT_TIMER:
            if (data && static_cast<tTimerEventData*>(data)->timer != m_pTimer)
                return base;
            tick();
            return true;
        case EVENT_CREATED:
            W::invalidate();
            if (!m_pTimer)
                m_pTimer = W::startTimer(0, -10);
            onResized();
            return true;
        case EVENT_RESIZED:
            onResized();
            return true;
        case EVENT_PAINT:
            if (!W::isLayered() && data)
                m_pCanvas->presentTo(*static_cast<DeviceContext*>(data));
            return true;
        case EVENT_ABOUT_TO_SHOW:
            Pane::update(m_dirty);
            if (!m_dirty.isEmpty())
                W::invalidateRegion(m_dirty);
            if (hasArea())
            {
                Pane::paint(*m_pCanvas, m_dirty, ePaint_All);
                updateLayered();
            }
            return true;
        case EVENT_QUERY_SIZE_LIMITS:
        case EVENT_QUERY_PREFERRED_SIZE:
            return base;
        default:
            return handleWindowEvent(eventId, data) || base;
        }
    }

    // One application tick: timers, update passes, the dirty area painted and shown.
    void tick()
    {
        processTimers();
        Pane::update(m_dirty);
        if (m_dirty.isEmpty())
            return;
        W::invalidateRegion(m_dirty);
        Pane::paint(*m_pCanvas, m_dirty, ePaint_All);
        m_dirty.makeEmpty();
        if (W::isVisible())
            updateLayered();
    }

private:
    bool hasArea() const { return Pane::getSize().x >= 1 && Pane::getSize().y >= 1; }

    void updateLayered()
    {
        if (W::isLayered())
            W::updateLayeredImage(*m_pCanvas->getPicture());
    }

    void onResized()
    {
        Pane::setSize(W::getSize(true));
        m_pCanvas->setSize(Pane::getSize());
        Pane::update(m_dirty);
        if (!m_dirty.isEmpty())
            W::invalidateRegion(m_dirty);
        m_dirty.makeEmpty();
        if (hasArea())
        {
            const QX::GP::Region whole;
            Pane::paint(*m_pCanvas, whole, ePaint_All);
            updateLayered();
        }
    }

    QX::UIA::ApplicationTimer* m_pTimer = nullptr;
    BackgroundDrawingCanvas* m_pCanvas;
    QX::GP::Region m_dirty;
};
} // namespace QX::QWL
