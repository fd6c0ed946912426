// The OS side of a window: owned by its WindowBase, it owns the OS window and turns its messages
// into events. The common operations live here; the Win32 classes supply the rest.
#pragma once

#include "qx/uia/Point.h"
#include "qx/uia/Types.h"

#include "qx/gp/Rect.h"
#include "qx/gp/Region.h"

#include "win/Window.h"

namespace QX::UIA
{
class AppModule;
class HMenuBar;
class Picture;
class WindowBase;

namespace DETAIL
{
class WindowImpl
{
public:
    // The saved window state.
    struct tPlacement
    {
        u32 state = 0; // 0 hidden, 1 normal, 2 minimised, 3 maximised
        s32 x = 0;
        s32 y = 0;
        s32 width = 0; // client size of the restored rectangle
        s32 height = 0;
        s32 minX = -10000; // below -9999: not given
        s32 minY = -10000;
        u32 band =
            0; // 0 ordinary, 3 MDI child, 4 topmost, 5 tool window, 10 one that never activates
        u32 bandIndex = 0;
    };

    explicit WindowImpl(WindowBase* owner);
    virtual ~WindowImpl();
    WindowImpl(const WindowImpl&) = delete;
    WindowImpl& operator=(const WindowImpl&) = delete;

    virtual bool updateLayeredImage(const Picture& picture) = 0;
    virtual bool isVisible() = 0;
    virtual void setTitle(const char16_t* title) = 0;
    virtual void setMenuBar(const HMenuBar& bar) = 0;
    virtual bool setIcon(const AppModule* module, int resourceId) = 0;
    virtual void setCursor(HCURSOR cursor) = 0;
    virtual void resetCursor() = 0;
    virtual void show(bool visible) = 0;
    virtual void bringToFront() = 0;
    virtual void destroyWindow() = 0;
    virtual void maximize();
    virtual void minimize();
    virtual void restore();
    virtual void resizeToPreferredSize();
    virtual bool isMaximized();
    virtual bool isMinimized();
    virtual bool isNormal();
    virtual bool isAtPreferredSize();
    virtual void invalidate() = 0;
    virtual void invalidateRect(const QX::GP::Rect& rect) = 0;
    virtual void invalidateRegion(const QX::GP::Region& region);
    virtual void update() = 0;
    virtual void getRect(QX::GP::Rect& rect, bool client) = 0;
    virtual void setRect(const QX::GP::Rect& rect, bool client) = 0;
    virtual void getPosition(Point& point, bool client);
    virtual void setPosition(const Point& point, bool client);
    virtual void getSize(Point& size, bool client);
    virtual void setSize(const Point& size, bool client);
    virtual void getRestoredRect(QX::GP::Rect& rect, bool client);
    virtual void setRestoredRect(const QX::GP::Rect& rect, bool client);
    virtual void getPlacement(tPlacement& placement) = 0;
    virtual void setPlacement(const tPlacement& placement) = 0;
    virtual void clientRectToScreen(QX::GP::Rect& rect);
    virtual void clientToScreen(Point& point) = 0;
    virtual void screenToClient(Point& point) = 0;
    virtual void setFocus() = 0;
    virtual void holdMouseCapture(bool hold) = 0;
    virtual bool reservedQuery();
    virtual void reservedHook();
    virtual void setModified(bool modified) = 0;
    // The owner's dispatchEvent; unhandled and toApplication: the application's. Exceptions
    // pass on to the caller (the busy counts are held by scopes).
    virtual bool notifyOwner(int eventId, void* data, bool toApplication);

    WindowBase* getOwner() const { return m_pOwner; }
    // The owner is gone (or no longer wants this implementation): events go nowhere and
    // nothing deletes it.
    void detachOwner()
    {
        m_pOwner = nullptr;
        m_bAutoDelete = false;
    }
    void setAutoDelete(bool autoDelete) { m_bAutoDelete = autoDelete; }
    bool getAutoDelete() const { return m_bAutoDelete; }
    s32 getBusyCount() const { return m_nBusy; }

    // Whether the OS window is gone and the implementation waits to be deleted.
    virtual bool isDeletePending() const = 0;
    // The handle of the OS window, or null.
    virtual HWND getHandleWin32() const = 0;

    // Raises the busy count for its life; when it falls to 0 with the deletion pending, the
    // owner (with autoDelete) and the implementation are deleted. It keeps its own pointer to
    // the implementation, which the owner forgets when the OS window goes.
    class BusyScope
    {
    public:
        explicit BusyScope(WindowImpl* impl);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        WindowImpl* m_pImpl;
    };

protected:
    // Deletes the owner when autoDelete is set, then this implementation.
    void finishDeletion();

    WindowBase* m_pOwner;
    bool m_bAutoDelete = false;
    s32 m_nBusy = 0;
};
} // namespace DETAIL
} // namespace QX::UIA
