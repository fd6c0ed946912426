// Modal dialogs from templates in memory, in the system dialog class.
#include "WindowObject.h"

#include "ui/DisplayBackend.h"

#include "win/Dialogs.h"
#include "win/Errors.h"
#include "win/Keyboard.h"
#include "win/Menus.h"
#include "win/Messages.h"
#include "win/Monitors.h"
#include "win/Mouse.h"
#include "win/Paint.h"
#include "win/Threads.h"
#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace qxwin::detail;

namespace
{
constexpr const char16_t* kDialogClass = u"#32770";
// A name field that starts with this word holds one ordinal word after it instead of a string.
constexpr WORD kOrdinalMark = 0xFFFF;

// EndDialog sets both fields and the modal loop reads them.
struct tDialogState
{
    bool ended = false;
    INT_PTR result = 0;
};

// Process-wide state behind one mutex: the running dialogs keyed by handle, the base units
// GetDialogBaseUnits reports, a one-shot failure flag and a script run on each dialog once it
// shows.
struct tDialogs
{
    std::mutex lock;
    std::map<HWND, tDialogState> running;
    int baseWidth = 8;
    int baseHeight = 16;
    bool failNext = false;
    std::function<void(HWND)> script;
};

tDialogs& dialogs()
{
    // The state is never destroyed, so it stays usable during static destruction.
    static tDialogs* instance = new tDialogs;
    return *instance;
}

// The system dialog procedure: the DLGPROC first; what it leaves goes to the default
// procedure, what it takes answers DWLP_MSGRESULT.
LRESULT dialogClassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(window, DWLP_DLGPROC));
    // A nonzero return from the DLGPROC means it handled the message.
    if (procedure && procedure(window, message, wParam, lParam))
        return GetWindowLongPtrW(window, DWLP_MSGRESULT);
    if (message == WM_CLOSE)
        return 0; // a dialog closes only through EndDialog
    return DefWindowProcW(window, message, wParam, lParam);
}

bool ensureDialogClass()
{
    // Registration happens once, on first use; a failure is remembered, so every later dialog
    // fails as well.
    static const bool registered = []
    {
        WNDCLASSW cls{};
        cls.lpfnWndProc = &dialogClassProcedure;
        cls.lpszClassName = kDialogClass;
        return RegisterClassW(&cls) != 0;
    }();
    return registered;
}

// Skips a menu or class field; false when the template ends inside it.
bool skipNameField(const WORD*& cursor, const WORD* end)
{
    if (cursor >= end)
        return false;
    if (*cursor == kOrdinalMark)
    {
        // An ordinal field is two words: the marker and the value.
        cursor += 2;
        return cursor <= end;
    }
    // A string field runs to its zero word, which is skipped too: the words 'A','B',0 advance the
    // cursor by three.
    while (cursor < end && *cursor)
        ++cursor;
    if (cursor >= end)
        return false;
    ++cursor;
    return true;
}

// The title of the template, after the menu and class fields (the template's length is not
// known; its fields are read up to a generous bound).
std::u16string readTitle(const DLGTEMPLATE* dialogTemplate)
{
    constexpr std::size_t kMaxWords = 4096;
    // Adding one to the pointer steps past the fixed DLGTEMPLATE header to the menu field.
    const auto* cursor = reinterpret_cast<const WORD*>(dialogTemplate + 1);
    const WORD* end = cursor + kMaxWords;
    // The menu field comes first, then the class; a template that ends inside either gives an
    // empty title.
    if (!skipNameField(cursor, end) || !skipNameField(cursor, end))
        return {};
    std::u16string title;
    while (cursor < end && *cursor)
        title.push_back(static_cast<char16_t>(*cursor++));
    return title;
}

// A dialog missing from the map counts as ended, which stops its loop; result is only written when
// the record exists.
bool dialogEnded(HWND dialog, INT_PTR& result)
{
    tDialogs& d = dialogs();
    std::lock_guard guard(d.lock);
    const auto it = d.running.find(dialog);
    if (it == d.running.end())
        return true;
    result = it->second.result;
    return it->second.ended;
}

// Esc on the dialog or one of its children cancels the dialog.
bool isDialogCancelKey(HWND dialog, const MSG& message)
{
    if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE)
        return false;
    // Walks up the parent chain from the message's target window.
    for (HWND w = message.hwnd; w; w = GetParent(w))
    {
        if (w == dialog)
            return true;
    }
    return false;
}
} // namespace

namespace qxwin::detail
{
// True while DialogBoxIndirectParamW has the window registered, from just after creation until
// after it is destroyed.
bool runsModally(HWND window)
{
    tDialogs& d = dialogs();
    std::lock_guard guard(d.lock);
    return d.running.count(window) != 0;
}

HWND modalPopupOf(HWND window)
{
    window = topLevelOf(window);
    // Only a disabled top-level window can be held by a modal dialog.
    if (!window || IsWindowEnabled(window))
        return nullptr;
    // By handle, which is the order of creation: the newest last.
    std::vector<HWND> running;
    {
        // Handles are copied out so that findWindow and the window queries run without holding the
        // dialogs lock.
        tDialogs& d = dialogs();
        std::lock_guard guard(d.lock);
        for (const auto& [dialog, state] : d.running)
            running.push_back(dialog);
    }
    HWND found = nullptr;
    for (const HWND dialog : running)
    {
        const std::shared_ptr<WindowObject> object = findWindow(dialog);
        // Skips dialogs that are gone, the window itself, and dialogs that are disabled or hidden.
        if (!object || dialog == window || !object->enabled || !IsWindowVisible(dialog))
            continue;
        // A dialog without an owner holds every window. Otherwise it holds the window only if the
        // window is on its chain of top-level owners. The last dialog in handle order that holds
        // it is returned.
        bool holds = object->owner == nullptr;
        // An owner chain is never longer than the number of windows; this bound is generous.
        HWND owner = topLevelOf(object->owner);
        for (int step = 0; owner && !holds && step < 64; ++step)
        {
            holds = owner == window;
            const std::shared_ptr<WindowObject> next = findWindow(owner);
            owner = next ? topLevelOf(next->owner) : nullptr;
        }
        if (holds)
            found = dialog;
    }
    return found;
}
} // namespace qxwin::detail

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                DLGPROC procedure, LPARAM parameter)
{
    {
        tDialogs& d = dialogs();
        std::lock_guard guard(d.lock);
        // The flag is consumed by this call whatever its arguments are.
        if (d.failNext)
        {
            d.failNext = false;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return -1;
        }
    }
    if (!dialogTemplate || (owner && !IsWindow(owner)) || !ensureDialogClass())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // Dialog units become pixels as x*baseWidth/4 and y*baseHeight/8. With the default 8 by 16
    // units, a template 200 by 100 gives a 400 by 200 client area before AdjustWindowRectEx adds
    // the frame.
    const LONG base = GetDialogBaseUnits();
    const int baseWidth = LOWORD(base);
    const int baseHeight = HIWORD(base);
    // WS_VISIBLE is stripped so the dialog stays hidden through WM_INITDIALOG.
    DWORD style = dialogTemplate->style & ~WS_VISIBLE;
    DWORD exStyle = dialogTemplate->dwExtendedStyle;
    if (style & DS_MODALFRAME)
        exStyle |= WS_EX_DLGMODALFRAME;
    RECT frame{0, 0, dialogTemplate->cx * baseWidth / 4, dialogTemplate->cy * baseHeight / 8};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    int x = 0;
    int y = 0;
    if (style & DS_CENTER)
    {
        RECT area{};
        // The dialog is centred on the owner's window rectangle, or on the work area when there is
        // no owner or its rectangle cannot be read.
        if (!owner || !GetWindowRect(owner, &area))
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        x = (area.left + area.right - width) / 2;
        y = (area.top + area.bottom - height) / 2;
    }
    else
    {
        // Without DS_CENTER, the template position is relative to the owner's client area, or to
        // the screen when there is no owner.
        POINT origin{dialogTemplate->x * baseWidth / 4, dialogTemplate->y * baseHeight / 8};
        if (owner)
            ClientToScreen(owner, &origin);
        x = origin.x;
        y = origin.y;
    }
    const std::u16string title = readTitle(dialogTemplate);
    HWND dialog = CreateWindowExW(exStyle, kDialogClass, title.c_str(), style, x, y, width, height,
                                  owner, nullptr, instance, nullptr);
    if (!dialog)
        return -1;
    {
        tDialogs& d = dialogs();
        std::lock_guard guard(d.lock);
        // The record is made before WM_INITDIALOG is sent, so an EndDialog called from
        // WM_INITDIALOG finds it.
        d.running[dialog] = tDialogState{};
    }
    // Messages sent during CreateWindowExW reach dialogClassProcedure before this is set, so they
    // fall through to DefWindowProcW.
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
    // The owner is re-enabled afterwards only if this call disabled it; an owner that was already
    // disabled stays disabled.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    SendMessageW(dialog, WM_INITDIALOG, 0, parameter);
    INT_PTR result = 0;
    // A dialog ended or destroyed during WM_INITDIALOG is never shown, and the script does not run
    // for it.
    if (!dialogEnded(dialog, result) && IsWindow(dialog))
    {
        ShowWindow(dialog, SW_SHOWNORMAL);
        // The script is copied under the lock and called without it, so it may itself call
        // EndDialog or setDialogScript, which take the same lock.
        std::function<void(HWND)> script;
        {
            tDialogs& d = dialogs();
            std::lock_guard guard(d.lock);
            script = d.script;
        }
        if (script)
            script(dialog);
    }
    MSG message{};
    // GetMessageW takes messages for every window of the thread, so other windows' messages are
    // dispatched here while the dialog runs.
    while (!dialogEnded(dialog, result) && IsWindow(dialog))
    {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0)
        {
            // The quit message ends the dialog and stays for the outer loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // A failed GetMessageW ends the loop, and the result is whatever EndDialog set, or 0.
        if (got < 0)
            break;
        // Esc becomes an IDCANCEL command sent to the dialog instead of being dispatched as a key.
        if (isDialogCancelKey(dialog, message))
        {
            SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    {
        tDialogs& d = dialogs();
        std::lock_guard guard(d.lock);
        // The record is erased last, so runsModally and modalPopupOf still see the dialog while it
        // is being destroyed.
        d.running.erase(dialog);
    }
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    {
        tDialogs& d = dialogs();
        std::lock_guard guard(d.lock);
        const auto it = d.running.find(dialog);
        // Only a dialog run by DialogBoxIndirectParamW can be ended; any other window fails.
        if (it == d.running.end())
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // A second EndDialog before the loop notices the first overwrites the result.
        it->second.ended = true;
        it->second.result = result;
    }
    // Wakes the dialog's loop.
    PostMessageW(dialog, WM_NULL, 0, 0);
    return TRUE;
}

LONG GetDialogBaseUnits()
{
    tDialogs& d = dialogs();
    std::lock_guard guard(d.lock);
    // Width goes in the low word and height in the high word: the defaults give MAKELONG(8, 16).
    return MAKELONG(d.baseWidth, d.baseHeight);
}

namespace qxwin
{
void setDialogBaseUnits(int width, int height)
{
    tDialogs& d = dialogs();
    std::lock_guard guard(d.lock);
    // Zero or negative sizes fall back to the defaults of 8 and 16.
    d.baseWidth = width > 0 ? width : 8;
    d.baseHeight = height > 0 ? height : 16;
}

void failNextDialog()
{
    tDialogs& d = dialogs();
    std::lock_guard guard(d.lock);
    // Only the next DialogBoxIndirectParamW fails, returning -1 with ERROR_NOT_ENOUGH_MEMORY.
    d.failNext = true;
}

void setDialogScript(std::function<void(HWND dialog)> script)
{
    tDialogs& d = dialogs();
    std::lock_guard guard(d.lock);
    // Replaces any earlier script; an empty function turns the script off.
    d.script = std::move(script);
}
} // namespace qxwin
