// The Win32 implementations of windows: the common base with the handle, the window
// implementation with its device context, background and input state, and the main window's.
#pragma once

#include "qx/uia/WindowBase.h"
#include "qx/uia/detail/WindowImpl.h"

#include "win/Gdi.h"
#include "win/Messages.h"
#include "win/WindowPosition.h"

#include <memory>
#include <string>

namespace QX::UIA
{
class DeviceContext;

namespace DETAIL
{
class DropTargetImplWin32;

class WindowImplBaseWin32 : public WindowImpl
{
public:
    explicit WindowImplBaseWin32(WindowBase* owner);
    ~WindowImplBaseWin32() override;

    bool updateLayeredImage(const Picture& picture) override;
    bool isVisible() override;
    void setTitle(const char16_t* title) override;
    void setMenuBar(const HMenuBar& bar) override;
    bool setIcon(const AppModule* module, int resourceId) override;
    void setCursor(HCURSOR cursor) override;
    void resetCursor() override;
    void show(bool visible) override;
    void bringToFront() override;
    void destroyWindow() override;
    void maximize() override;
    void minimize() override;
    void restore() override;
    bool isMaximized() override;
    bool isMinimized() override;
    void invalidate() override;
    void invalidateRect(const QX::GP::Rect& rect) override;
    void update() override;
    void getRect(QX::GP::Rect& rect, bool client) override;
    void setRect(const QX::GP::Rect& rect, bool client) override;
    void setPosition(const Point& point, bool client) override;
    void setSize(const Point& size, bool client) override;
    void getRestoredRect(QX::GP::Rect& rect, bool client) override;
    void setRestoredRect(const QX::GP::Rect& rect, bool client) override;
    void getPlacement(tPlacement& placement) override;
    void setPlacement(const tPlacement& placement) override;
    void clientToScreen(Point& point) override;
    void screenToClient(Point& point) override;
    void setFocus() override;
    void holdMouseCapture(bool hold) override;
    void setModified(bool modified) override;
    bool isDeletePending() const override { return m_bDeletePending; }
    HWND getHandleWin32() const override { return m_hWnd; }
    virtual void setHandle(HWND window);

    HWND getHandle() const { return m_hWnd; }
    HCURSOR getKeptCursor() const { return m_hCursor; }
    void markDeletePending() { m_bDeletePending = true; }
    bool isModified() const { return m_bModifiedMark; }

protected:
    // Asks the owner for its size limits (EVENT_QUERY_SIZE_LIMITS, client sizes) and applies
    // them to the tracking sizes of the record.
    void applyQueriedSizeLimits(MINMAXINFO* info);
    // The difference between the window and the client rectangle on each side.
    QX::GP::Rect frameDifference() const;

    HWND m_hWnd = nullptr;
    HCURSOR m_hCursor = nullptr;
    HMENU m_hMenu = nullptr;
    bool m_bDeletePending = false;
    bool m_bMouseCaptured = false;
    // The capture is held beyond the buttons (holdMouseCapture): a button going up keeps it.
    bool m_bCaptureHeld = false;
    // Set while a button going up gives the capture back: that is no capture loss.
    bool m_bReleasingCapture = false;
    bool m_bModifiedMark = false;
    std::u16string m_strTitle;

    friend LRESULT windowProcedure(HWND, UINT, WPARAM, LPARAM);
};

class WindowImplWin32 : public WindowImplBaseWin32
{
public:
    explicit WindowImplWin32(WindowBase* owner);
    ~WindowImplWin32() override;

    // Makes the OS window of the kind (0 normal, 1 frameless, 2 child, 3 plug-in child) with
    // the styles; true once the window procedure bound the new window to this implementation.
    bool create(const WindowBase::tCreateParams& params, int classKind, DWORD style, DWORD exStyle);
    void setHandle(HWND window) override;
    // The procedure the window had before: DefWindowProcW.
    virtual LRESULT defaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // The message handling of a live window; answers the message's result.
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Forgets the background brush (the OS window is gone).
    void deleteBackgroundBrush();
    void setFixedSize(s32 width, s32 height)
    {
        m_nFixedWidth = width;
        m_nFixedHeight = height;
    }

protected:
    bool handleKeyMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool handleMouseMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool runAccelerator(u32 keyCode, LRESULT& result, UINT message, WPARAM wParam, LPARAM lParam);
    void checkModifiers();
    LRESULT handleMenuPopup(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleSizeLimits(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handlePaint(UINT message, WPARAM wParam, LPARAM lParam);

    std::unique_ptr<DeviceContext> m_pDeviceContext;
    HBRUSH m_hBackground = nullptr;
    WNDPROC m_pPreviousProc = nullptr;
    s32 m_nFixedWidth = -1;
    s32 m_nFixedHeight = -1;
    bool m_bMouseInside = false;
    DropTargetImplWin32* m_pDropTarget = nullptr;
    u32 m_nPendingAcceleratorKey = 0;
    u32 m_nLastModifiers = 0;
    s32 m_nDragOffsetX = 0;
    s32 m_nDragOffsetY = 0;
};

class MainWindowImplWin32 : public WindowImplWin32
{
public:
    using WindowImplWin32::WindowImplWin32;
    // With a visible content child: its width follows, EVENT_RESIZED goes to the owner; true.
    virtual bool resizeContent(int width, int height) = 0;
    LRESULT defaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    HWND m_hContent = nullptr; // never set in this system
};

class StandaloneWindowImpl : public MainWindowImplWin32
{
public:
    using MainWindowImplWin32::MainWindowImplWin32;
    bool resizeContent(int width, int height) override;
};

// The window procedures of the classes: the common one, and the frameless one, whose whole
// window is client area.
LRESULT windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT framelessWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The implementation in creation (one per process), or null; cleared when it names impl.
WindowImplWin32* getImplInCreation();
void clearImplInCreation(WindowImplWin32* impl);
} // namespace DETAIL
} // namespace QX::UIA
