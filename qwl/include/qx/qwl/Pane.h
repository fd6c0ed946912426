// QX::QWL::Pane: the root of one widget tree inside one window. It owns the root widget and
// the popup layer, turns the window's mouse, key, focus and drag-and-drop events into widget
// calls, keeps the hover, pressed, focus and input widgets, counts down the widget timers, runs
// the update passes and paints the dirty area into the window's canvas.
//
// Only the request word is written from other threads; everything else belongs to the window
// thread. The pane holds a widget alive while it calls it, so a widget may destroy itself from
// its own event, signal or timer.
#pragma once

#include "qx/gp/Region.h"
#include "qx/qwl/Canvas.h"
#include "qx/qwl/Widget.h"

#include "win/Window.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QX::UIA
{
class WindowBase;
}

namespace QX::QWL
{
class HelpManager;
class StyleSheet;

class Pane
{
public:
    // (widget under the mouse, event id, mouse record) -> true: the event is handled as a
    // mouse leave.
    using tMouseFilter = std::function<bool(Widget*, int, const QX::UIA::MouseEventData&)>;
    using tSetCursor = std::function<void(HCURSOR)>;
    using tResetCursor = std::function<void()>;

    enum eRequest : u32
    {
        eRequest_Repaint = 1,
        eRequest_Update = 2,
    };
    // paint modes.
    enum ePaintMode : int
    {
        ePaint_Root = 1,
        ePaint_Popups = 2,
        ePaint_All = 3,
    };
    static constexpr int kMaxUpdatePasses = 5;

    Pane();
    virtual ~Pane();
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    virtual Rect getClientRect() const;
    // Repaints the root.
    virtual void invalidateAll();
    virtual Point toScreen(const Point& point) const;
    virtual Point toWindow(s32 x, s32 y) const;
    // One update pass at once, then a layout request on the root for the next tick.
    virtual void relayout();
    virtual QX::UIA::WindowBase* getHostWindow() const = 0;
    virtual void addPopup(Widget::Ptr widget);
    virtual void removePopup(Widget::Ptr widget);
    // Up the input chain, then up the focus chain.
    virtual bool dispatchKeyEvent(int eventId, void* keyData);

    // Mouse 1000-1099, keys 1100-1199, drag and drop 1300-1399, focus out, capture lost;
    // deactivation closes the popups and is left to others too (false).
    bool handleWindowEvent(int eventId, void* data);
    void processTimers();
    // The update passes, then the dirty area (inside the client rectangle) into dirtyRegion.
    void update(QX::GP::Region& dirtyRegion);
    // An empty area stands for the whole root.
    void paint(Canvas& canvas, const QX::GP::Region& area, int mode);

    void setRootWidget(Widget::Ptr root, const QX::GP::String& name);
    Widget::Ptr getRootWidget() const { return m_root; }
    const Point& getSize() const { return m_size; }
    void setSize(const Point& size);
    void closePopups();
    const std::vector<Widget::Ptr>& getPopups() const { return m_popups; }
    void loadStyleSheet(const std::string& name);
    StyleSheet* getStyleSheet() const;
    void setOwnStyleSheet(StyleSheet* sheet) { m_pOwnSheet = sheet; }

    Widget* getHoverWidget() const { return m_pHover; }
    Widget* getPressedWidget() const { return m_pPressed; }
    Widget* getFocusWidget() const { return m_pFocus; }
    Widget* getPreviousFocusWidget() const { return m_pPreviousFocus; }
    Widget* getInputWidget() const { return m_pInput; }
    // Whether any mouse button is held.
    bool isButtonHeld() const;
    void setInputWidget(Widget* widget);
    void setFocusWidget(Widget* widget);
    void clearFocusWidget();
    void setHoverWidget(Widget* widget);
    void setPressedWidget(Widget* widget);
    // Moves the hover to target, with leave and enter events when the entered widget changes.
    void updateHover(Widget* target);
    // Hands a press over to target.
    void pressWidget(Widget* target, int eventId, const QX::UIA::MouseEventData& mouse);
    // An empty filter removes it. While a filter is set (a popup's), the host window holds the
    // mouse's capture, so that a press outside the window reaches the filter too.
    void setMouseFilter(tMouseFilter filter, Widget* owner);
    void setHelpManager(HelpManager* manager) { m_pHelpManager = manager; }
    HelpManager* getHelpManager() const { return m_pHelpManager; }
    void setCursorCallbacks(tSetCursor setCursor, tResetCursor resetCursor);
    void setCursor(HCURSOR cursor);
    void resetCursor();
    s32 getTimingConstant(int index) const;

    // Widget timers in application ticks. Only counts above 0 start one.
    void setWidgetTimer(Widget* widget, s32 ticks);
    void stopWidgetTimer(Widget* widget);
    // The ticks left, or -1 without a running timer.
    s32 getWidgetTimer(const Widget* widget) const;

    // Any thread.
    void requestRepaint();
    void requestUpdate();
    u32 peekRequests() const { return m_requests.load(); }

    // The widget is going away: the style caches drop it, then detachWidget.
    void forgetWidget(Widget* widget);
    // The widget loses every role it holds in the pane.
    void detachWidget(Widget* widget);
    Widget::Ptr widgetAt(const Point& windowPoint) const;

protected:
    bool handleMouseEvent(int eventId, void* data);
    void onButtonDown(const QX::UIA::MouseEventData& mouse, Widget* target);
    void onButtonUp(const QX::UIA::MouseEventData& mouse, Widget* target);
    bool handleDragEvent(int eventId, void* data);
    void runUpdatePasses(const Rect& clip, QX::GP::Region& dirtyRegion);
    void paintArea(Canvas& canvas, const QX::GP::Region& area, int mode);

private:
    struct tWidgetTimer
    {
        Widget* widget;
        s32 ticks;
    };

    // Sends a toolkit mouse event with the last mouse position in the widget's coordinates.
    void sendMouse(Widget* widget, int eventId, const QX::UIA::MouseEventData& mouse);
    void repaint(Widget* widget);
    void repaintIfHoverSensitive(Widget* widget);

    Point m_size;
    StyleSheet* m_pOwnSheet = nullptr;
    Widget::Ptr m_root;
    std::vector<Widget::Ptr> m_popups;
    Widget* m_pHover = nullptr;
    Widget* m_pEntered = nullptr;
    Widget* m_pPressed = nullptr;
    bool m_bDoublePress = false;
    Widget* m_pFocus = nullptr;
    Widget* m_pPreviousFocus = nullptr;
    Widget* m_pInput = nullptr;
    std::atomic<u32> m_requests{0};
    std::array<QX::GP::u8, 5> m_buttons{};
    Point m_lastMouse;
    // In start order; a restarted timer moves to the end.
    std::vector<tWidgetTimer> m_timers;
    s32 m_nDispatchDepth = 0;
    tMouseFilter m_mouseFilter;
    Widget* m_pFilterOwner = nullptr;
    HelpManager* m_pHelpManager = nullptr;
    tSetCursor m_setCursor;
    tResetCursor m_resetCursor;
    std::array<s32, 5> m_timing{{5, 1, 5, 10, 5}};
};
} // namespace QX::QWL
