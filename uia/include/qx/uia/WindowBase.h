// The platform-neutral window object: an event target that owns its implementation, which owns
// the OS window and turns its messages into events. Main windows have their own frame, child
// windows fill a parent, dialogs run modally.
#pragma once

#include "qx/uia/EventTarget.h"
#include "qx/uia/Point.h"
#include "qx/uia/Types.h"

#include "qx/gp/Rect.h"
#include "qx/gp/Region.h"

#include "win/Window.h"

namespace QX::UIA
{
class AppModule;
class Picture;

namespace DETAIL
{
class WindowImpl;
}

class WindowBase : public EventTarget
{
public:
    // Style bits of the creation record.
    static constexpr u32 STYLE_FIXED_FRAME = 0x00000001;
    static constexpr u32 STYLE_DIALOG_RESIZABLE = 0x00000002;
    static constexpr u32 STYLE_DIALOG_POPUP = 0x00000008;
    static constexpr u32 STYLE_DIALOG_SYSTEM_MENU = 0x00000010;
    static constexpr u32 STYLE_FRAMELESS = 0x00000080;
    static constexpr u32 STYLE_ACCEPTS_DROPS = 0x00000400;
    static constexpr u32 STYLE_LAYERED = 0x00001000;
    static constexpr u32 STYLE_ZOOM_ITEM = 0x00020000;
    static constexpr u32 STYLE_TOOLBAR_ITEM = 0x00040000;

    // The creation record.
    struct tCreateParams
    {
        // Which members are given.
        static constexpr u32 FIELD_SIZE = 0x01;
        static constexpr u32 FIELD_POSITION = 0x02;
        static constexpr u32 FIELD_CLIENT_SIZE = 0x04;
        static constexpr u32 FIELD_CLIENT_POSITION = 0x08;
        static constexpr u32 FIELD_TITLE = 0x10;
        static constexpr u32 FIELD_BACKGROUND = 0x20;
        static constexpr u32 FIELD_PARENT = 0x40;

        tCreateParams();
        ~tCreateParams();
        // Copies are deep: the title buffer is copied element by element.
        tCreateParams(const tCreateParams& other);
        tCreateParams& operator=(const tCreateParams& other);

        // Copies the text with its terminator (null: empty), growing the buffer when needed,
        // and sets FIELD_TITLE.
        void setTitle(const char16_t* title);
        // A buffer of that capacity keeping the common prefix (and a terminator).
        void resizeTitle(u32 capacity);
        void copyTitle(const tCreateParams& other);
        const char16_t* getTitle() const { return title; }

        u32 fields = 0;
        u32 style = 0;
        s32 left = 0;
        s32 top = 0;
        s32 right = 0;
        s32 bottom = 0;
        char16_t* title = nullptr;
        u32 titleCapacity = 0; // characters
        u32 background = 0;    // 0x00BBGGRR; 0: the system window colour
        WindowBase* parent = nullptr;
    };

    WindowBase();
    // Deletes the implementation; an OS window that still lives is detached from this object
    // and destroyed first.
    ~WindowBase() override;
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

    // Holds the implementation busy around the event, so that a handler may destroy the window
    // (and with autoDelete this object): both are deleted once the outermost event returns.
    bool dispatchEvent(int eventId, void* data) override;
    bool handleEvent(int eventId, void* data) override;
    virtual void setCursor(HCURSOR cursor);
    virtual void resetCursor();
    // When true, the window's key and character messages make no events.
    virtual bool isKeyboardDisabled();

    void bringToFront();
    void destroyWindow();
    Point getPosition(bool client = false) const;
    QX::GP::Rect getRect(bool client = false) const;
    Point getSize(bool client = false) const;
    void setPosition(const Point& point, bool client = false);
    void setSize(const Point& size, bool client = false);
    void invalidate();
    void invalidateRegion(const QX::GP::Region& region);
    bool isVisible() const;
    void setFocus();
    // While held, the window keeps the mouse's capture between button presses too: every press,
    // one outside the window among them, comes to it, as to a drop-down open on the platform.
    void holdMouseCapture(bool hold);
    bool setIcon(const AppModule* module, int resourceId);
    void clientToScreen(Point& point) const;
    void setTitle(const char16_t* title);
    void setModified(bool modified);
    void setAutoDelete(bool autoDelete);
    bool getAutoDelete() const { return m_bAutoDelete; }
    void show(bool visible);
    bool updateLayeredImage(const Picture& picture);
    bool isLayered() const { return m_bLayered; }
    bool hasPerPixelAlpha() const { return m_bPerPixelAlpha; }
    HWND getHandle() const;
    WindowBase* getParent() const { return m_pParent; }

    DETAIL::WindowImpl* getImpl() const { return m_pImpl; }
    // For the implementation: it attaches at creation and detaches when the OS window is gone.
    void setImpl(DETAIL::WindowImpl* impl) { m_pImpl = impl; }
    void setParent(WindowBase* parent) { m_pParent = parent; }
    void setLayered(bool layered, bool perPixelAlpha)
    {
        m_bLayered = layered;
        m_bPerPixelAlpha = perPixelAlpha;
    }

protected:
    DETAIL::WindowImpl* m_pImpl = nullptr;
    WindowBase* m_pParent = nullptr;
    bool m_bAutoDelete = false;
    bool m_bLayered = false;
    bool m_bPerPixelAlpha = false;
};

class Window : public WindowBase
{
};

// A window with its own frame that the application knows as its main window.
class MainWindow : public Window
{
public:
    // EVENT_DESTROYED quits the application; EVENT_CLOSE_REQUEST asks the application
    // (EVENT_QUERY_QUIT); drag and drop events go to the application.
    bool handleEvent(int eventId, void* data) override;
};
} // namespace QX::UIA
