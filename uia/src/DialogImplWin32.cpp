/*
 * Runs a modal Win32 dialog for a WindowBase from an in-memory template with no controls, and
 * turns the dialog's window messages into the owner's events. runModal builds the template, fills
 * the module-wide binding slot and calls DialogBoxIndirectParamW. dialogProcedure takes the object
 * from that slot at the dialog's first message, stores it in DWLP_USER and subclasses the window,
 * so later messages also pass through subclassProcedure and handleSubclassMessage. Close and
 * cancel requests go to the owner, which decides whether EndDialog runs. At WM_NCDESTROY the
 * window is unhooked, the owner forgets the object and it is marked for deletion.
 */
#include "qx/uia/detail/DialogImplWin32.h"

#include "qx/uia/AppModule.h"
#include "qx/uia/Events.h"

#include "win/Dialogs.h"
#include "win/Mouse.h"
#include "win/Threads.h"
#include "win/WindowStyles.h"

#include <algorithm>
#include <string>

namespace QX::UIA::DETAIL
{
namespace
{
// Bits of tCreateParams::style read by buildTemplate; kDefaultSize is the width and height, in
// dialog units, used when no size is given.
constexpr u32 kStylePopup = 0x00000008;
constexpr u32 kStyleResizable = 0x00000002;
constexpr u32 kStyleSystemMenu = 0x00000010;
constexpr u32 kStyleNoFrame = 0x00000080;
constexpr s16 kDefaultSize = 100;

// The dialog whose window the dialog procedure binds at its first message.
DialogImplWin32* g_pBinding = nullptr;
// Held from runModal's start until DialogBoxIndirectParamW returns: the binding slot is freed at
// the first message and cannot keep a second dialog out for the whole run.
bool g_bDialogRunning = false;

// Dialog procedure installed at WM_NCDESTROY: it answers every later message with 0, so none of
// them reaches dialogProcedure.
INT_PTR answerNothing(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Writes the value least significant byte first, the order the template is read in, at any
// alignment.
void putWord(u8* at, u16 value)
{
    at[0] = static_cast<u8>(value);
    at[1] = static_cast<u8>(value >> 8);
}

void putDword(u8* at, u32 value)
{
    putWord(at, static_cast<u16>(value));
    putWord(at + 2, static_cast<u16>(value >> 16));
}

// The instance handle passed to DialogBoxIndirectParamW, or null when no AppModule exists.
HINSTANCE moduleInstance()
{
    AppModule* module = AppModule::getInstance();
    return module ? module->getInstanceHandle() : nullptr;
}

// The owner of a dialog without a living parent: the first parentless window of the thread
// that is not a popup, else the last parentless popup.
HWND findOwnerWindow()
{
    // The lambda captures nothing, so it converts to the plain callback EnumThreadWindows takes;
    // the search state travels through the LPARAM.
    struct tSearch
    {
        HWND firstWindow = nullptr;
        HWND lastPopup = nullptr;
    } search;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data)
        {
            auto* found = reinterpret_cast<tSearch*>(data);
            // Child windows are skipped. Each parentless popup overwrites lastPopup and the
            // enumeration goes on; the first parentless non-popup ends it by returning FALSE.
            if (GetParent(window))
                return TRUE;
            if (static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & WS_POPUP)
            {
                found->lastPopup = window;
                return TRUE;
            }
            found->firstWindow = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.firstWindow ? search.firstWindow : search.lastPopup;
}
} // namespace

DialogImplWin32::DialogImplWin32(WindowBase* owner) : WindowImplBaseWin32(owner) {}

DialogImplWin32::~DialogImplWin32()
{
    // Clearing the slot if it still names this object keeps dialogProcedure from binding a deleted
    // object.
    if (g_pBinding == this)
        g_pBinding = nullptr;
}

bool DialogImplWin32::isDialogRunning()
{
    return g_bDialogRunning;
}

// Showing, stacking, sizing and destroying through the base interface do nothing here, and the
// restored rectangle reads as empty.
void DialogImplWin32::show(bool) {}
void DialogImplWin32::bringToFront() {}
void DialogImplWin32::destroyWindow() {}
void DialogImplWin32::maximize() {}
void DialogImplWin32::minimize() {}
void DialogImplWin32::restore() {}

void DialogImplWin32::getRestoredRect(QX::GP::Rect& rect, bool)
{
    rect = QX::GP::Rect();
}

void DialogImplWin32::setRestoredRect(const QX::GP::Rect&, bool) {}

void DialogImplWin32::buildTemplate(const WindowBase::tCreateParams& params)
{
    using tParams = WindowBase::tCreateParams;
    // Zeroing first leaves the control count, the menu and class words and the title terminator at
    // 0 without writing them.
    m_template.fill(0);
    // Popup gives a bare popup, otherwise a captioned window, both centred by DS_CENTER. A frame
    // is added unless the no-frame bit is set: a thick frame when resizable, else a modal frame.
    u32 style = (params.style & kStylePopup) ? (WS_POPUP | DS_CENTER) : (WS_CAPTION | DS_CENTER);
    if (!(params.style & kStyleNoFrame))
        style |= (params.style & kStyleResizable) ? WS_THICKFRAME : DS_MODALFRAME;
    if (params.style & kStyleSystemMenu)
        style |= WS_SYSMENU;
    // Template coordinates are dialog units, a quarter and an eighth of these base units; each
    // base is kept at least 1 so the divisions below never divide by zero.
    const LONG base = GetDialogBaseUnits();
    const s32 baseWidth = std::max<s32>(LOWORD(base), 1);
    const s32 baseHeight = std::max<s32>(HIWORD(base), 1);
    s32 x = 0;
    s32 y = 0;
    s32 cx = kDefaultSize;
    s32 cy = kDefaultSize;
    if (params.fields & tParams::FIELD_SIZE)
    {
        // Pixels to dialog units: with base units 8 by 16, a 400 by 300 pixel size gives cx =
        // 400*4/8 = 200 and cy = 300*8/16 = 150, truncated.
        cx = (params.right - params.left) * 4 / baseWidth;
        cy = (params.bottom - params.top) * 8 / baseHeight;
        // Without FIELD_CLIENT_SIZE, cx and cy are grown by the frame that AdjustWindowRectEx
        // computes for this style.
        if (!(params.fields & tParams::FIELD_CLIENT_SIZE))
        {
            RECT frame{0, 0, cx, cy};
            AdjustWindowRectEx(&frame, style, FALSE, 0);
            cx = frame.right - frame.left;
            cy = frame.bottom - frame.top;
        }
    }
    if (params.fields & tParams::FIELD_POSITION)
    {
        s32 left = params.left;
        s32 top = params.top;
        // With a parent, the given position is made relative to the parent's position before
        // conversion; DS_CENTER is dropped so the template position holds.
        if ((params.fields & tParams::FIELD_PARENT) && params.parent)
        {
            const Point parent = params.parent->getPosition(true);
            left -= parent.x;
            top -= parent.y;
        }
        x = left * 4 / baseWidth;
        y = top * 8 / baseHeight;
        style &= ~DS_CENTER;
    }
    u8* bytes = m_template.data();
    // Header in DLGTEMPLATE order: style, extended style 0, control count 0, then x, y, cx and cy,
    // each cut to 16 bits.
    putDword(bytes + 0, style);
    putDword(bytes + 4, 0);
    putWord(bytes + 8, 0);
    putWord(bytes + 10, static_cast<u16>(x));
    putWord(bytes + 12, static_cast<u16>(y));
    putWord(bytes + 14, static_cast<u16>(cx));
    putWord(bytes + 16, static_cast<u16>(cy));
    putWord(bytes + 18, 0); // no menu
    putWord(bytes + 20, 0); // the system dialog class
    // The title follows the header as UTF-16, at most kMaxTitleCharacters characters; a title "Hi"
    // gives length 2 and a template of kHeaderSize + 6 bytes with its terminator.
    std::size_t length = 0;
    if (params.fields & tParams::FIELD_TITLE)
    {
        const char16_t* title = params.getTitle();
        while (length < kMaxTitleCharacters && title[length])
        {
            putWord(bytes + kHeaderSize + length * 2, static_cast<u16>(title[length]));
            ++length;
        }
    }
    // The terminator (an empty text: the terminator alone) is already 0.
    m_nTemplateLength = kHeaderSize + (length + 1) * 2;
}

// Returns only after the dialog has ended; true when the dialog window was made, whatever ended
// it.
bool DialogImplWin32::runModal(const WindowBase::tCreateParams& params)
{
    using tParams = WindowBase::tCreateParams;
    WindowBase* owner = m_pOwner;
    // Every early failure goes through abandon: the owner stops pointing at this object and it
    // deletes itself. owner is captured by value because this is gone before the lambda returns.
    auto abandon = [this, owner]
    {
        if (owner && owner->getImpl() == this)
            owner->setImpl(nullptr);
        delete this;
        return false;
    };
    if (g_bDialogRunning)
        return abandon();
    m_bAutoDelete = owner->getAutoDelete();
    // The parent comes only from FIELD_PARENT, otherwise it is cleared. The owner window is the
    // parent's, or findOwnerWindow's when the parent has no live window; with neither the run is
    // abandoned.
    owner->setParent((params.fields & tParams::FIELD_PARENT) ? params.parent : nullptr);
    HWND ownerWindow = owner->getParent() ? owner->getParent()->getHandle() : nullptr;
    if (!ownerWindow || !IsWindow(ownerWindow))
        ownerWindow = findOwnerWindow();
    if (!ownerWindow || !IsWindow(ownerWindow))
        return abandon();
    // From here on, the running flag keeps other dialogs out and the slot hands this object to
    // dialogProcedure at the dialog's first message.
    m_nThreadId = GetCurrentThreadId();
    g_bDialogRunning = true;
    g_pBinding = this;
    buildTemplate(params);
    INT_PTR result = -1;
    {
        // Held until the run is over: the dialog window is destroyed inside the call, and this
        // object (with an auto-deleting owner) goes only when the scope ends.
        BusyScope busy(this);
        // Returns the value given to EndDialog, or -1 when the dialog could not be made.
        result = DialogBoxIndirectParamW(moduleInstance(),
                                         reinterpret_cast<LPCDLGTEMPLATEW>(m_template.data()),
                                         ownerWindow, &dialogProcedure, 0);
        // The slot is cleared here too, for the case where the dialog procedure never took it.
        g_bDialogRunning = false;
        if (g_pBinding == this)
            g_pBinding = nullptr;
        if (result == -1)
        {
            // Not made: the handle goes, the owner forgets this object, which then deletes
            // itself without its owner.
            m_hWnd = nullptr;
            if (owner->getImpl() == this)
                owner->setImpl(nullptr);
            m_bAutoDelete = false;
            m_bDeletePending = true;
        }
    }
    return result != -1;
}

// Asks the owner whether the close or cancel may happen; Dialog::handleEvent answers both and
// writes allow from its close flags. An unhandled request or a refusal leaves the dialog open.
void DialogImplWin32::closeRequest(int eventId)
{
    bool allow = true;
    const bool handled = notifyOwner(eventId, &allow, false);
    if (handled && allow && m_hWnd)
        EndDialog(m_hWnd, 1);
}

INT_PTR DialogImplWin32::dialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* impl = reinterpret_cast<DialogImplWin32*>(GetWindowLongPtrW(window, DWLP_USER));
    // Nothing stored yet: the first message binds the object in the slot, saves the window
    // procedure the dialog manager installed and subclasses the window. The slot is emptied so it
    // binds only once.
    if (!impl)
    {
        impl = g_pBinding;
        if (!impl)
            return FALSE;
        g_pBinding = nullptr;
        impl->setHandle(window);
        impl->m_pPreviousProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
        SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(impl));
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&subclassProcedure));
    }
    else if (impl->getHandle() != window)
        return FALSE;
    switch (message)
    {
    // WM_CLOSE becomes a close request; answering TRUE with result 0 keeps the dialog manager from
    // acting on it itself.
    case WM_CLOSE:
        impl->closeRequest(EVENT_CLOSE_REQUEST);
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
        return TRUE;
    case WM_SHOWWINDOW:
        // Gives the dialog keyboard focus when it is shown, as it has no control to take it.
        if (wParam && GetFocus() != window)
            SetFocus(window);
        return FALSE;
    // Returning FALSE after the created event keeps the dialog manager from setting focus itself.
    case WM_INITDIALOG:
        impl->notifyOwner(EVENT_CREATED, nullptr, false);
        return FALSE;
    case WM_COMMAND:
        // Only an IDCANCEL that names no control window becomes a cancel request; other commands
        // are left to the dialog manager.
        if (wParam == IDCANCEL && lParam == 0)
        {
            impl->closeRequest(EVENT_CANCEL_REQUEST);
            SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// Forwards to the procedure saved at binding, or to DefWindowProcW when none was saved.
LRESULT DialogImplWin32::callPrevious(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pPreviousProc)
        return CallWindowProcW(m_pPreviousProc, m_hWnd, message, wParam, lParam);
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT DialogImplWin32::subclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* impl = reinterpret_cast<DialogImplWin32*>(GetWindowLongPtrW(window, DWLP_USER));
    // A window not bound, or no longer bound, to a live object gets default handling.
    if (!impl || impl->getHandle() != window)
        return DefWindowProcW(window, message, wParam, lParam);
    // Keeps the object until this scope ends, even if the message marks it for deletion.
    BusyScope busy(impl);
    const LRESULT result = impl->handleSubclassMessage(message, wParam, lParam);
    // WM_NCDESTROY is the last message; the window is unhooked only after the previous procedure
    // has handled it.
    if (message == WM_NCDESTROY)
    {
        // Clearing DWLP_USER and installing answerNothing stop later messages from reaching or
        // rebinding this object; the saved procedure is put back.
        SetWindowLongPtrW(window, DWLP_USER, 0);
        SetWindowLongPtrW(window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&answerNothing));
        if (impl->m_pPreviousProc)
            SetWindowLongPtrW(window, GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(impl->m_pPreviousProc));
        impl->m_pPreviousProc = nullptr;
        // A handle still set means the window was not already given up: the owner forgets this
        // object, which is marked for deletion.
        if (impl->m_hWnd)
        {
            if (WindowBase* owner = impl->getOwner(); owner && owner->getImpl() == impl)
                owner->setImpl(nullptr);
            impl->setHandle(nullptr);
            impl->markDeletePending();
        }
    }
    return result;
}

LRESULT DialogImplWin32::handleSubclassMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_DESTROY:
        notifyOwner(EVENT_DESTROYED, nullptr, false);
        break;
    case WM_SIZE:
    {
        // The previous procedure runs first so the new size is in place when the owner hears
        // EVENT_RESIZED; the state passed is always 0.
        const LRESULT result = callPrevious(message, wParam, lParam);
        u32 state = 0;
        notifyOwner(EVENT_RESIZED, &state, false);
        return result;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE)
        {
            // The owner hears of it (its open popups close), the dialog manager does not.
            notifyOwner(EVENT_DEACTIVATED, nullptr, false);
            return 0;
        }
        break;
    case WM_SETFOCUS:
        notifyOwner(EVENT_FOCUS_IN, nullptr, false);
        break;
    case WM_KILLFOCUS:
        notifyOwner(EVENT_FOCUS_OUT, nullptr, false);
        break;
    // Cancel mode reports both a lost capture and a lost focus.
    case WM_CANCELMODE:
        notifyOwner(EVENT_CAPTURE_LOST, nullptr, false);
        notifyOwner(EVENT_FOCUS_OUT, nullptr, false);
        break;
    case WM_CAPTURECHANGED:
        notifyOwner(EVENT_CAPTURE_LOST, nullptr, false);
        break;
    case WM_GETMINMAXINFO:
        // Size limits go into MINMAXINFO before the previous procedure sees it; the answer is 0
        // whatever that procedure returns.
        applyQueriedSizeLimits(reinterpret_cast<MINMAXINFO*>(lParam));
        callPrevious(message, wParam, lParam);
        return 0;
    default:
        break;
    }
    return callPrevious(message, wParam, lParam);
}
} // namespace QX::UIA::DETAIL
