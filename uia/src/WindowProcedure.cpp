// The window procedures of the layer's classes: they bind each new OS window to the
// implementation in creation, hand its messages to it with the busy count held, detach it when
// the OS window is gone and delete it (and, with autoDelete, its owner) once no message or event
// of it is being handled any more.
#include "qx/uia/detail/WindowImplWin32.h"

#include "win/WindowLongs.h"
#include "win/WindowPosition.h"

namespace QX::UIA::DETAIL
{
namespace
{
constexpr LRESULT kWholeWindowIsClient = 0x700;

WindowImplWin32* implOf(HWND window)
{
    return reinterpret_cast<WindowImplWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}
} // namespace

LRESULT windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowImplWin32* impl = implOf(window);
    if (!impl)
    {
        impl = getImplInCreation();
        if (!impl)
            return DefWindowProcW(window, message, wParam, lParam);
        impl->setHandle(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
        clearImplInCreation(impl);
    }
    if (impl->getHandle() != window)
        return DefWindowProcW(window, message, wParam, lParam);
    WindowImpl::BusyScope busy(impl);
    const LRESULT result = impl->handleMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY)
    {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        impl->setHandle(nullptr);
        impl->deleteBackgroundBrush();
        if (WindowBase* owner = impl->getOwner())
        {
            if (owner->getImpl() == impl)
                owner->setImpl(nullptr);
        }
        impl->markDeletePending();
    }
    // The scope ends here: with the deletion pending and nothing else busy, the implementation
    // (and an auto-deleting owner) go now.
    return result;
}

LRESULT framelessWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCALCSIZE)
        return wParam ? kWholeWindowIsClient : 0;
    if (message == WM_NCPAINT)
        return 0;
    return windowProcedure(window, message, wParam, lParam);
}
} // namespace QX::UIA::DETAIL
