// The message box as a modal dialog of the stand-in: a dialog without items whose procedure
// paints the icon, the text and the buttons into its client area and answers the keys and clicks
// of a message box.
#include "window/MessageBoxWindow.h"

#include "ui/MessageBoxFace.h"

#include "win/Dialogs.h"
#include "win/Keyboard.h"
#include "win/Menus.h"
#include "win/Messages.h"
#include "win/Monitors.h"
#include "win/Mouse.h"
#include "win/Paint.h"
#include "win/Threads.h"
#include "win/Window.h"
#include "win/WindowStyles.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace qxwin::detail
{
namespace
{
// Text lines wrap at half the work area, and never wider than this.
constexpr int kMaxTextWidth = 560;
// Sent to the box once it shows: it takes the keyboard.
constexpr UINT kTakeForeground = WM_USER + 0x51;

struct tBox
{
    std::unique_ptr<qxui::MessageBoxFace> face;
    std::vector<int> answers;
    int escapeAnswer = 0;
    int focused = 0;
    int pressed = -1;
    HWND owner = nullptr;
    std::vector<std::uint32_t> pixels;
};

const char16_t* labelOf(int answer)
{
    switch (answer)
    {
    case IDOK:
        return u"OK";
    case IDCANCEL:
        return u"Cancel";
    case IDABORT:
        return u"&Abort";
    case IDRETRY:
        return u"&Retry";
    case IDIGNORE:
        return u"&Ignore";
    case IDYES:
        return u"&Yes";
    case IDNO:
        return u"&No";
    default:
        return u"";
    }
}

qxui::eBoxIcon iconOf(UINT type)
{
    switch (type & MB_ICONMASK)
    {
    case MB_ICONERROR:
        return qxui::eBoxIcon::error;
    case MB_ICONWARNING:
        return qxui::eBoxIcon::warning;
    case MB_ICONINFORMATION:
        return qxui::eBoxIcon::information;
    case MB_ICONQUESTION:
        return qxui::eBoxIcon::question;
    default:
        return qxui::eBoxIcon::none;
    }
}

// The work area of the monitor the box opens on: its owner's, else the primary one's.
RECT workAreaFor(HWND owner)
{
    RECT area{0, 0, 1024, 768};
    POINT at{0, 0};
    RECT ownerRect{};
    if (owner && GetWindowRect(owner, &ownerRect))
        at = POINT{(ownerRect.left + ownerRect.right) / 2, (ownerRect.top + ownerRect.bottom) / 2};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(
            MonitorFromPoint(at, owner ? MONITOR_DEFAULTTONEAREST : MONITOR_DEFAULTTOPRIMARY),
            &info))
        area = info.rcWork;
    return area;
}

tBox* boxOf(HWND window)
{
    return reinterpret_cast<tBox*>(GetWindowLongPtrW(window, DWLP_USER));
}

void answer(HWND window, int result)
{
    if (result)
        EndDialog(window, result);
}

void setFocused(HWND window, tBox& box, int index)
{
    const int count = int(box.answers.size());
    box.focused = (index % count + count) % count;
    InvalidateRect(window, nullptr, FALSE);
}

// Sizes the dialog to the box's face and centres it on its owner (on the work area without
// one), inside the work area.
void place(HWND window, const tBox& box)
{
    const DWORD style = DWORD(GetWindowLongPtrW(window, GWL_STYLE));
    const DWORD exStyle = DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE));
    RECT frame{0, 0, box.face->width(), box.face->height()};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const RECT work = workAreaFor(box.owner);
    RECT centre = work;
    if (box.owner && IsWindowVisible(box.owner))
        GetWindowRect(box.owner, &centre);
    int x = (centre.left + centre.right - width) / 2;
    int y = (centre.top + centre.bottom - height) / 2;
    x = std::max(int(work.left), std::min(x, int(work.right) - width));
    y = std::max(int(work.top), std::min(y, int(work.bottom) - height));
    SetWindowPos(window, (exStyle & WS_EX_TOPMOST) ? HWND_TOPMOST : nullptr, x, y, width, height,
                 (exStyle & WS_EX_TOPMOST) ? 0 : SWP_NOZORDER);
}

void paint(HWND window, tBox& box)
{
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window, &ps);
    box.face->paint(box.pixels, box.focused, box.pressed);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = box.face->width();
    info.bmiHeader.biHeight = -box.face->height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, DWORD(box.face->width()), DWORD(box.face->height()), 0, 0, 0,
                      UINT(box.face->height()), box.pixels.data(), &info, DIB_RGB_COLORS);
    EndPaint(window, &ps);
}

// The characters Alt or a plain key type choose the button whose letter they are.
bool chooseByLetter(HWND window, tBox& box, WPARAM character)
{
    const int index = box.face->buttonOfMnemonic(char16_t(character));
    if (index < 0)
        return false;
    answer(window, box.answers[std::size_t(index)]);
    return true;
}

INT_PTR CALLBACK boxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        place(window, *reinterpret_cast<tBox*>(lParam));
        PostMessageW(window, kTakeForeground, 0, 0);
        return TRUE;
    }
    tBox* box = boxOf(window);
    if (!box)
        return FALSE;
    switch (message)
    {
    case kTakeForeground:
        SetForegroundWindow(window);
        SetFocus(window);
        return TRUE;
    case WM_PAINT:
        paint(window, *box);
        return TRUE;
    case WM_KEYDOWN:
        switch (wParam)
        {
        case VK_RETURN:
        case VK_SPACE:
            answer(window, box->answers[std::size_t(box->focused)]);
            return TRUE;
        case VK_TAB:
            setFocused(window, *box, box->focused + ((GetKeyState(VK_SHIFT) & 0x8000) ? -1 : 1));
            return TRUE;
        case VK_LEFT:
        case VK_UP:
            setFocused(window, *box, box->focused - 1);
            return TRUE;
        case VK_RIGHT:
        case VK_DOWN:
            setFocused(window, *box, box->focused + 1);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CHAR:
    case WM_SYSCHAR:
        // A letter that chooses no button is taken all the same: the box has no menu to open.
        chooseByLetter(window, *box, wParam);
        return TRUE;
    case WM_COMMAND:
        // Esc (the dialog's cancel) ends a box that has a Cancel button, or an OK box.
        if (LOWORD(wParam) == IDCANCEL)
            answer(window, box->escapeAnswer);
        return TRUE;
    case WM_CLOSE:
        answer(window, box->escapeAnswer);
        return TRUE;
    case WM_LBUTTONDOWN:
    {
        const int index = box->face->buttonAt(short(LOWORD(lParam)), short(HIWORD(lParam)));
        if (index < 0)
            return TRUE;
        box->pressed = index;
        box->focused = index;
        SetCapture(window);
        InvalidateRect(window, nullptr, FALSE);
        return TRUE;
    }
    case WM_LBUTTONUP:
    {
        if (box->pressed < 0)
            return TRUE;
        const int pressed = box->pressed;
        box->pressed = -1;
        ReleaseCapture();
        InvalidateRect(window, nullptr, FALSE);
        // A button is chosen when the button goes up over the one it went down on.
        if (box->face->buttonAt(short(LOWORD(lParam)), short(HIWORD(lParam))) == pressed)
            answer(window, box->answers[std::size_t(pressed)]);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// The top-level window a child window belongs to.
HWND topLevelOf(HWND window)
{
    while (window && (DWORD(GetWindowLongPtrW(window, GWL_STYLE)) & WS_CHILD))
        window = GetParent(window);
    return window;
}

// A task-modal box without an owner: the thread's shown, enabled windows are disabled while it
// runs.
struct tDisabled
{
    std::vector<HWND> windows;
};

BOOL CALLBACK disableOne(HWND window, LPARAM data)
{
    if (IsWindowVisible(window) && IsWindowEnabled(window) &&
        !(DWORD(GetWindowLongPtrW(window, GWL_STYLE)) & WS_CHILD))
    {
        EnableWindow(window, FALSE);
        reinterpret_cast<tDisabled*>(data)->windows.push_back(window);
    }
    return TRUE;
}
} // namespace

int runMessageBoxWindow(const MessageBoxCall& call)
{
    tBox box;
    box.owner = topLevelOf(call.owner);
    if (box.owner && !IsWindow(box.owner))
        box.owner = nullptr;
    box.answers = call.answers();
    box.escapeAnswer = call.escapeAnswer();
    const int defaultAnswer = call.defaultAnswer();
    box.focused =
        int(std::find(box.answers.begin(), box.answers.end(), defaultAnswer) - box.answers.begin());
    std::vector<std::u16string> labels;
    for (const int answerId : box.answers)
        labels.emplace_back(labelOf(answerId));
    const RECT work = workAreaFor(box.owner);
    const int textWidth = std::min(kMaxTextWidth, int(work.right - work.left) / 2);
    box.face = std::make_unique<qxui::MessageBoxFace>(call.text, iconOf(call.type),
                                                      std::move(labels), textWidth, call.caption);

    // The template: no items; the title is the caption. A box that cannot be dismissed has no
    // close box, as Esc does nothing in it either.
    struct tTemplate
    {
        DLGTEMPLATE head;
        WORD menu = 0;
        WORD windowClass = 0;
    };
    std::vector<WORD> words(sizeof(tTemplate) / sizeof(WORD) + call.caption.size() + 1, 0);
    auto* head = reinterpret_cast<tTemplate*>(words.data());
    head->head.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | (box.escapeAnswer ? WS_SYSMENU : 0u);
    head->head.dwExtendedStyle = (call.type & MB_MODEMASK) == MB_SYSTEMMODAL ? WS_EX_TOPMOST : 0u;
    std::copy(call.caption.begin(), call.caption.end(),
              words.begin() + sizeof(tTemplate) / sizeof(WORD));

    const HWND activeBefore = GetForegroundWindow();
    tDisabled disabled;
    if (!box.owner && (call.type & MB_MODEMASK) == MB_TASKMODAL)
        EnumThreadWindows(GetCurrentThreadId(), &disableOne, reinterpret_cast<LPARAM>(&disabled));
    const INT_PTR result = DialogBoxIndirectParamW(nullptr, &head->head, box.owner, &boxProcedure,
                                                   reinterpret_cast<LPARAM>(&box));
    for (HWND window : disabled.windows)
    {
        if (IsWindow(window))
            EnableWindow(window, TRUE);
    }
    // The owner, or the first window the box disabled, takes the keyboard back. A box without
    // either that was still the active window gives it back to the window that was active when
    // it opened, as the platform activates another window when the active one goes: the
    // keyboard would otherwise reach no window until the user clicked one.
    HWND back = box.owner;
    for (std::size_t i = 0; !back && i < disabled.windows.size(); ++i)
        back = disabled.windows[i];
    if (!back && !GetForegroundWindow() && activeBefore && IsWindowEnabled(activeBefore))
        back = activeBefore;
    if (back && IsWindow(back) && IsWindowVisible(back))
        SetForegroundWindow(back);
    return result > 0 ? int(result) : 0;
}
} // namespace qxwin::detail
