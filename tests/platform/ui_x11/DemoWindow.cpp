// A small program of the Win32 stand-in for looking at a display backend: one window with a
// caption, a menu bar and a painted client area. It reports on stdout what reaches it, one line
// per message, and with "--dump <file>" writes its framebuffer's pixels (width, height, then
// 0xAARRGGBB words) once it has painted and ends.
#include "DemoPicture.h"
#include "registerDemoResources.h"

#include "ui/DisplayBackend.h"

#include "win/Dialogs.h"
#include "win/Gdi.h"
#include "win/Icons.h"
#include "win/Keyboard.h"
#include "win/Menus.h"
#include "win/MessageBox.h"
#include "win/Messages.h"
#include "win/Modules.h"
#include "win/Monitors.h"
#include "win/Mouse.h"
#include "win/NotifyIcon.h"
#include "win/Paint.h"
#include "win/Shell.h"
#include "win/Timers.h"
#include "win/Window.h"
#include "win/WindowPosition.h"
#include "win/WindowSearch.h"
#include "win/WindowStyles.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr UINT kOpen = 101;
constexpr UINT kCheck = 102;
constexpr UINT kExit = 103;
constexpr UINT kLastFile = 111;
constexpr UINT kBig = 201;
constexpr UINT kSmall = 202;

constexpr UINT kTrayMessage = 0x8002;
constexpr UINT kTrayShow = 301;
constexpr UINT kTrayExit = 302;

// Keys that make the demo show how its thread waits: T runs a timer for ten ticks, W has another
// thread post messages, I reports the context switches and processor time of the process. C
// takes the mouse capture. G gives the window the tray's icon. B and Y show message boxes and
// report their answers; U opens a web address and reports the shell's result. S makes the window
// hold a size of its own, as a program that fits its window to its content does: it sizes the
// window twice in a row (a step on the way, then the size it wants), and again whenever it is sized
// otherwise; X maximises the window, or restores it where it is maximised, as a program does by
// itself; Z reports the window and client sizes, how many WM_SIZE came since S, and where the
// window is. M shows a task-modal box without an owner, as the foundation library shows its boxes;
// "--while-box" tells when a box has shown, and hides the window and shows it again while a box is
// open, as the tray's Hide and Show do, or makes it the foreground window, as a second start of a
// program does. N reports whether the notification area takes the tray icon (a change of nothing
// succeeds only then); a change of the notification area ("TaskbarCreated") is reported with the
// same answer.
constexpr UINT kWorkerMessage = WM_USER + 1;
constexpr UINT kBusyMessage = WM_USER + 2;
constexpr int kWorkerPosts = 50;
constexpr UINT_PTR kTimerId = 7;
constexpr int kTimerTicks = 10;

// The File menu's sub-menu, after Open, Check me, a separator and Exit.
constexpr int kRecentPosition = 4;

const char* g_dumpPath = nullptr;
// --popup: a right press opens a popup menu at the pointer. --low: the window's menu bar lies
// just above the screen's bottom, the rest of the window off the screen.
bool g_popupOnPress = false;
// --track-mouse: the mouse's moves into the client area and its leaving it are reported.
bool g_trackMouse = false;
// --retitle: each system command sets the window's title before it is carried out, as a program
// that names its state in its title does (the title stays the same, so that the tests find the
// window by it): the window's frame is placed again while the command is still to come.
bool g_retitle = false;
// --busy-minimized: minimised, the window's thread is busy until the demo gets SIGUSR1, as a
// program that does its work while its window is out of the way: what the window is told
// meanwhile waits for it.
bool g_busyMinimized = false;
bool g_mouseInside = false;
constexpr UINT kPopupFirst = 401;
constexpr UINT kPopupSecond = 402;
int g_timerTicks = 0;
// The window size the S key holds (0: none) and the WM_SIZE seen since.
constexpr int kHeldWidth = 460, kHeldHeight = 330;
constexpr int kStepWidth = 380, kStepHeight = 250;
bool g_holdSize = false;
// Sizes are reported once a system command came (before, the start's sizes would interleave
// with the lines tests wait for).
bool g_reportSizes = false;
int g_sizesSinceHold = 0;

void holdSize(HWND window)
{
    SetWindowPos(window, nullptr, 0, 0, kStepWidth, kStepHeight, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(window, nullptr, 0, 0, kHeldWidth, kHeldHeight, SWP_NOMOVE | SWP_NOZORDER);
}
int g_workerMessages = 0;
std::thread g_worker;
bool g_checked = false;
bool g_reported = false;

void report(const char* format, auto... values)
{
    std::printf(format, values...);
    std::printf("\n");
    std::fflush(stdout);
}

// Keeps the calling (window's) thread busy until SIGUSR1 comes, another thread waiting for
// messages meanwhile, as the rest of a program does while its window's thread is busy.
void busyUntilSignalled()
{
    std::atomic<bool> busy{true};
    std::thread serving(
        [&busy]
        {
            HWND awake = CreateWindowExW(0, u"QxDemoHidden", u"Serving", WS_OVERLAPPEDWINDOW, 0, 0,
                                         10, 10, nullptr, nullptr, nullptr, nullptr);
            SetTimer(awake, 1, 20, nullptr);
            MSG message{};
            while (busy && GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
            DestroyWindow(awake);
        });
    report("busy");
    sigset_t release;
    sigemptyset(&release);
    sigaddset(&release, SIGUSR1);
    int signal = 0;
    sigwait(&release, &signal);
    busy = false;
    serving.join();
}

// With "--while-box", B and M open their boxes with a timer running, which fires in the box's modal
// loop once the box has shown and taken the keyboard (its own messages come before any timer): the
// demo then says "box shown", and does to its window what the option asks: "nothing"; "hide-show"
// hides it and shows it again; "foreground", once another program has taken the keyboard from the
// box, makes it the foreground window.
enum class eWhileBox
{
    nothing,
    hideShow,
    foreground,
};
bool g_watchBoxes = false;
eWhileBox g_whileBox = eWhileBox::nothing;
constexpr UINT_PTR kBoxTimerId = 8;
const char16_t* g_boxCaption = u"";
bool g_boxShown = false;
bool g_hiddenWhileBox = false;

void startBoxTimer(HWND window, const char16_t* caption)
{
    if (!g_watchBoxes)
        return;
    g_boxCaption = caption;
    g_boxShown = false;
    g_hiddenWhileBox = false;
    SetTimer(window, kBoxTimerId, 50, nullptr);
}

void watchBox(HWND window)
{
    HWND box = FindWindowExW(nullptr, nullptr, nullptr, g_boxCaption);
    if (!box || !IsWindowVisible(box))
        return;
    if (!g_boxShown)
    {
        g_boxShown = true;
        report("box shown");
        if (g_whileBox == eWhileBox::nothing)
            KillTimer(window, kBoxTimerId);
        return;
    }
    if (g_whileBox == eWhileBox::foreground)
    {
        if (GetForegroundWindow() == box)
            return;
        KillTimer(window, kBoxTimerId);
        SetForegroundWindow(window);
        report("foreground");
    }
    else if (!g_hiddenWhileBox)
    {
        g_hiddenWhileBox = true;
        ShowWindow(window, SW_HIDE);
        report("hidden");
    }
    else
    {
        KillTimer(window, kBoxTimerId);
        ShowWindow(window, SW_SHOWNOACTIVATE);
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        report("shown again");
    }
}

void paint(HWND window)
{
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window, &ps);
    std::vector<std::uint32_t> pixels(std::size_t(qxdemo::kClientWidth) * qxdemo::kClientHeight);
    for (int y = 0; y < qxdemo::kClientHeight; ++y)
    {
        for (int x = 0; x < qxdemo::kClientWidth; ++x)
            pixels[std::size_t(y) * qxdemo::kClientWidth + x] = qxdemo::picturePixel(x, y);
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = qxdemo::kClientWidth;
    info.bmiHeader.biHeight = -qxdemo::kClientHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, qxdemo::kClientWidth, qxdemo::kClientHeight, 0, 0, 0,
                      qxdemo::kClientHeight, pixels.data(), &info, DIB_RGB_COLORS);
    EndPaint(window, &ps);
    // Ready once it shows: not while it is minimised.
    if (g_reported || IsIconic(window))
        return;
    g_reported = true;
    if (g_dumpPath)
    {
        qxui::DisplayBackend& display = qxui::display();
        std::lock_guard guard(display.surfaceLock());
        const qxui::Framebuffer* surface =
            display.surface(reinterpret_cast<qxui::WindowId>(window));
        if (FILE* file = surface ? std::fopen(g_dumpPath, "wb") : nullptr)
        {
            const std::int32_t size[2] = {surface->width(), surface->height()};
            std::fwrite(size, sizeof size, 1, file);
            std::fwrite(surface->pixels().data(), 4, surface->pixels().size(), file);
            std::fclose(file);
        }
        PostQuitMessage(0);
        return;
    }
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    report("ready %d %d %d %d", int(origin.x), int(origin.y), qxdemo::kClientWidth,
           qxdemo::kClientHeight);
}

// The voluntary context switches of the process's threads (each one a wait that ended), all
// added up, and the processor time it used in clock ticks. Switches forced by a busy machine are
// left out: they are the scheduler's doing, not a thread waking.
void reportWaiting()
{
    long switches = 0;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(tasks))
        {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
            for (std::string line; std::getline(status, line);)
            {
                if (line.starts_with("voluntary_ctxt_switches:"))
                    switches += std::stol(line.substr(line.find(':') + 1));
            }
        }
        closedir(tasks);
    }
    // Fields 14 and 15 of the process's stat: user and system time.
    std::ifstream stat("/proc/self/stat");
    std::string text;
    std::getline(stat, text);
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i >= 14)
            ticks += std::stol(field);
    }
    report("waiting %ld %ld", switches, ticks);
}

void startWorker(HWND window)
{
    if (g_worker.joinable())
        g_worker.join();
    g_workerMessages = 0;
    g_worker = std::thread(
        [window]
        {
            for (int i = 0; i < kWorkerPosts; ++i)
            {
                PostMessageW(window, kWorkerMessage, WPARAM(i), 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
            }
        });
}

INT_PTR dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
    {
        report("dialog shown");
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
    {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

// A modal dialog centred on the window: a template without items, titled "Demo dialog".
void runDialog(HWND owner)
{
    struct
    {
        DLGTEMPLATE head;
        WORD menu = 0;
        WORD windowClass = 0;
        char16_t title[12] = u"Demo dialog";
    } dialogTemplate{};
    dialogTemplate.head.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER;
    dialogTemplate.head.cx = 120;
    dialogTemplate.head.cy = 40;
    const INT_PTR result =
        DialogBoxIndirectParamW(nullptr, &dialogTemplate.head, owner, &dialogProcedure, 0);
    report("dialog ended %d", int(result));
}

// Whether the notification area takes the window's icon: a change of nothing succeeds only then.
bool inTray(HWND window)
{
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE;
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_MOUSEMOVE:
        // The first move into the client area asks to hear when the mouse leaves it.
        if (g_trackMouse && !g_mouseInside)
        {
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
            g_mouseInside = TrackMouseEvent(&track) != FALSE;
            report("mouse in");
        }
        return 0;
    case WM_MOUSELEAVE:
        g_mouseInside = false;
        if (g_trackMouse)
            report("mouse left");
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        report("button %d %d %d", message == WM_LBUTTONDOWN ? 1 : 2, int(short(LOWORD(lParam))),
               int(short(HIWORD(lParam))));
        if (message == WM_RBUTTONDOWN && g_popupOnPress)
        {
            // A popup menu at the pointer, opened while the button is still down.
            HMENU menu = CreatePopupMenu();
            AppendMenuW(menu, MF_STRING, kPopupFirst, u"&First");
            AppendMenuW(menu, MF_STRING, kPopupSecond, u"&Second");
            POINT cursor{};
            GetCursorPos(&cursor);
            const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, cursor.x,
                                               cursor.y, 0, window, nullptr);
            DestroyMenu(menu);
            report("popup choice %d", int(chosen));
        }
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        report("key %u %08lx", unsigned(wParam), static_cast<unsigned long>(lParam));
        if (wParam == 'D' && message == WM_KEYDOWN)
            runDialog(window);
        if (wParam == 'H' && message == WM_KEYDOWN)
        {
            // A dialog whose owner is a window never shown, as a host's hidden main window.
            HWND hidden = CreateWindowExW(0, u"QxDemoHidden", u"Hidden owner", WS_OVERLAPPEDWINDOW,
                                          0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
            runDialog(hidden);
            DestroyWindow(hidden);
        }
        if (wParam == 'T' && message == WM_KEYDOWN)
        {
            g_timerTicks = 0;
            SetTimer(window, kTimerId, 20, nullptr);
        }
        if (wParam == 'W' && message == WM_KEYDOWN)
            startWorker(window);
        if (wParam == 'I' && message == WM_KEYDOWN)
            reportWaiting();
        if (wParam == 'G' && message == WM_KEYDOWN)
        {
            HICON tray = LoadIconW(GetModuleHandleW(nullptr), u"SYSTEMTRAY");
            SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(tray));
            report("icon set");
        }
        if (wParam == 'S' && message == WM_KEYDOWN)
        {
            g_holdSize = true;
            g_sizesSinceHold = 0;
            holdSize(window);
            report("holding");
        }
        if (wParam == 'X' && message == WM_KEYDOWN)
        {
            const bool maximize = !IsZoomed(window);
            ShowWindow(window, maximize ? SW_MAXIMIZE : SW_RESTORE);
            report(maximize ? "shown maximized" : "shown normal");
        }
        if (wParam == 'Z' && message == WM_KEYDOWN)
        {
            RECT client{};
            GetClientRect(window, &client);
            RECT outer{};
            GetWindowRect(window, &outer);
            report("sizes %d window %d %d client %d %d at %d %d", g_sizesSinceHold,
                   int(outer.right - outer.left), int(outer.bottom - outer.top), int(client.right),
                   int(client.bottom), int(outer.left), int(outer.top));
        }
        if (wParam == 'B' && message == WM_KEYDOWN)
        {
            // A question with three buttons, No the default, owned by the window.
            startBoxTimer(window, u"Demo box");
            const int answer = MessageBoxW(
                window,
                u"The settings were changed. Do you want to keep them? The box wraps a text this "
                u"long into lines of a width that reads well.",
                u"Demo box", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
            report("box %d", answer);
        }
        if (wParam == 'U' && message == WM_KEYDOWN)
        {
            const HINSTANCE result = ShellExecuteW(window, u"open", u"https://example.org/kb",
                                                   nullptr, nullptr, SW_SHOWNORMAL);
            report("shell %d", int(reinterpret_cast<std::intptr_t>(result)));
        }
        if (wParam == 'M' && message == WM_KEYDOWN)
        {
            startBoxTimer(window, u"Task box");
            report("box %d",
                   MessageBoxW(nullptr, u"Troubleshoot.pdf could not be found.", u"Task box",
                               MB_TASKMODAL | MB_SETFOREGROUND | MB_ICONERROR | MB_OK));
        }
        if (wParam == 'Y' && message == WM_KEYDOWN)
        {
            // Yes and No alone: Esc does nothing.
            report("box %d", MessageBoxW(window, u"Yes or no?", u"Demo box", MB_YESNO));
        }
        if (wParam == 'N' && message == WM_KEYDOWN)
            report("in tray %d", inTray(window) ? 1 : 0);
        if (wParam == 'C' && message == WM_KEYDOWN)
        {
            SetCapture(window);
            report("captured");
        }
        break;
    case WM_SYSCOMMAND:
        report("syscommand %04x", unsigned(wParam & 0xFFF0u));
        g_reportSizes = true;
        if (g_retitle)
            SetWindowTextW(window, u"Display demo");
        break;
    case WM_SIZE:
        if (g_reportSizes)
            report("size %u", unsigned(wParam));
        if (g_busyMinimized && wParam == SIZE_MINIMIZED)
            PostMessageW(window, kBusyMessage, 0, 0);
        if (g_holdSize)
        {
            ++g_sizesSinceHold;
            RECT outer{};
            GetWindowRect(window, &outer);
            if (outer.right - outer.left != kHeldWidth || outer.bottom - outer.top != kHeldHeight)
                holdSize(window);
        }
        break;
    case kBusyMessage:
        busyUntilSignalled();
        return 0;
    case WM_TIMER:
        if (wParam == kBoxTimerId)
            watchBox(window);
        if (wParam == kTimerId && ++g_timerTicks == kTimerTicks)
        {
            KillTimer(window, kTimerId);
            report("timer %d", g_timerTicks);
        }
        return 0;
    case kWorkerMessage:
        if (++g_workerMessages == kWorkerPosts)
            report("worker %d", g_workerMessages);
        return 0;
    case WM_INITMENUPOPUP:
    {
        HMENU file = GetSubMenu(GetMenu(window), 0);
        HMENU recent = GetSubMenu(file, kRecentPosition);
        if (reinterpret_cast<HMENU>(wParam) == recent)
        {
            // The sub-menu gets its entry as it opens.
            if (GetMenuItemCount(recent) == 1)
                AppendMenuW(recent, MF_STRING, kLastFile, u"&Last file");
            report("initmenu sub %d", int(LOWORD(lParam)));
            return 0;
        }
        CheckMenuItem(GetMenu(window), kCheck, g_checked ? MF_CHECKED : MF_UNCHECKED);
        report("initmenu");
        return 0;
    }
    case WM_COMMAND:
        report("command %u", unsigned(LOWORD(wParam)));
        if (LOWORD(wParam) == kCheck)
            g_checked = !g_checked;
        if (LOWORD(wParam) == kExit)
            DestroyWindow(window);
        return 0;
    case WM_CHAR:
        report("char %04x", unsigned(wParam));
        return 0;
    case WM_DEADCHAR:
        // What the layout says of the key: its character, dead (the top bit) or not.
        report("deadchar %04x map %08x", unsigned(wParam),
               MapVirtualKeyW(MapVirtualKeyW((UINT(lParam) >> 16) & 0xFF, MAPVK_VSC_TO_VK),
                              MAPVK_VK_TO_CHAR));
        return 0;
    case WM_INPUTLANGCHANGE:
        report("layout changed");
        return 0;
    case WM_CAPTURECHANGED:
        report("capture lost, held %d", GetCapture() == window ? 1 : 0);
        return 0;
    case WM_CLOSE:
        report("close");
        break;
    case kTrayMessage:
        report("tray %u %u", unsigned(wParam), unsigned(lParam));
        if (lParam == WM_RBUTTONUP)
        {
            HMENU menu = CreatePopupMenu();
            AppendMenuW(menu, MF_STRING | MF_DEFAULT, kTrayShow, u"&Show");
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, kTrayExit, u"E&xit");
            POINT cursor{};
            GetCursorPos(&cursor);
            const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, cursor.x,
                                               cursor.y, 0, window, nullptr);
            DestroyMenu(menu);
            report("tray choice %d", int(chosen));
        }
        return 1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        if (message == RegisterWindowMessageW(u"TaskbarCreated"))
            report("area changed, in tray %d", inTray(window) ? 1 : 0);
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HMENU makeMenuBar()
{
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, kOpen, u"&Open\tCtrl+O");
    AppendMenuW(file, MF_STRING, kCheck, u"&Check me");
    AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(file, MF_STRING, kExit, u"E&xit");
    HMENU recent = CreatePopupMenu();
    AppendMenuW(recent, MF_STRING | MF_GRAYED, 0, u"(none)");
    AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"&Recent");
    HMENU view = CreatePopupMenu();
    AppendMenuW(view, MF_STRING | MF_GRAYED, kBig, u"&Big");
    AppendMenuW(view, MF_STRING | MF_DEFAULT, kSmall, u"&Small");
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), u"&View");
    return bar;
}
// --stack: windows around the demo window for the stacking on a click, each titled so that the
// server's window list names it. Over the window's top right a window it owns, over its bottom
// left a topmost window, over its middle a popup without a frame (a tool tip's kind), all shown
// without activating; over its bottom right another framed window, shown last and active.
void showStack(HWND window, HINSTANCE module)
{
    const struct
    {
        const char16_t* title;
        DWORD style;
        DWORD exStyle;
        bool owned;
        int x, y, width, height;
    } windows[] = {
        {u"Demo owned", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, true, 290, 110, 120, 80},
        {u"Demo topmost", WS_POPUP | WS_CAPTION, WS_EX_TOPMOST, false, 60, 250, 120, 80},
        {u"Demo tip", WS_POPUP, 0, false, 200, 200, 80, 30},
    };
    for (const auto& w : windows)
    {
        HWND made = CreateWindowExW(w.exStyle, u"QxDemoHidden", w.title, w.style, w.x, w.y, w.width,
                                    w.height, w.owned ? window : nullptr, nullptr, module, nullptr);
        ShowWindow(made, SW_SHOWNOACTIVATE);
    }
    HWND other = CreateWindowExW(0, u"QxDemoHidden", u"Demo other", WS_OVERLAPPEDWINDOW, 220, 180,
                                 320, 220, nullptr, nullptr, module, nullptr);
    ShowWindow(other, SW_SHOWNORMAL);
    SetForegroundWindow(other);
    report("stack shown");
}
} // namespace

int main(int argc, char** argv)
{
    // SIGUSR1 ends a busy spell: it waits, blocked, for the thread that takes it.
    sigset_t release;
    sigemptyset(&release);
    sigaddset(&release, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &release, nullptr);
    // --tray: a tray icon without a picture; --tray-icon: with the tray's icon.
    const bool trayIcon = argc == 2 && std::strcmp(argv[1], "--tray-icon") == 0;
    const bool tray = trayIcon || (argc == 2 && std::strcmp(argv[1], "--tray") == 0);
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0)
        g_dumpPath = argv[2];
    bool low = false;
    bool activate = true;
    bool stack = false;
    bool minimized = false;
    for (int i = 1; i < argc; ++i)
    {
        g_popupOnPress = g_popupOnPress || std::strcmp(argv[i], "--popup") == 0;
        g_trackMouse = g_trackMouse || std::strcmp(argv[i], "--track-mouse") == 0;
        g_retitle = g_retitle || std::strcmp(argv[i], "--retitle") == 0;
        g_busyMinimized = g_busyMinimized || std::strcmp(argv[i], "--busy-minimized") == 0;
        low = low || std::strcmp(argv[i], "--low") == 0;
        // --no-activate: shown without activating, as the widget toolkit shows its windows.
        activate = activate && std::strcmp(argv[i], "--no-activate") != 0;
        stack = stack || std::strcmp(argv[i], "--stack") == 0;
        // --minimized: shown minimised from the start, as a program hidden at start-up with no
        // tray to hide to.
        minimized = minimized || std::strcmp(argv[i], "--minimized") == 0;
        if (std::strcmp(argv[i], "--while-box") == 0 && i + 1 < argc)
        {
            ++i;
            g_watchBoxes = true;
            g_whileBox = std::strcmp(argv[i], "hide-show") == 0    ? eWhileBox::hideShow
                         : std::strcmp(argv[i], "foreground") == 0 ? eWhileBox::foreground
                                                                   : eWhileBox::nothing;
        }
    }
    HMODULE module = GetModuleHandleW(nullptr);
    registerDemoResources(module);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &procedure;
    // The class's icon is the program's; the window shows it until it gets one of its own.
    windowClass.hIcon = LoadIconW(module, MAKEINTRESOURCEW(1));
    // Beyond its picture the client area is plain: a window made larger shows that all of it
    // was painted.
    windowClass.hbrBackground =
        CreateSolidBrush(RGB((qxdemo::kBeyondPicture >> 16) & 0xFF,
                             (qxdemo::kBeyondPicture >> 8) & 0xFF, qxdemo::kBeyondPicture & 0xFF));
    windowClass.lpszClassName = u"QxDemoWindow";
    RegisterClassW(&windowClass);
    WNDCLASSW hiddenClass{};
    hiddenClass.lpfnWndProc = &DefWindowProcW;
    hiddenClass.lpszClassName = u"QxDemoHidden";
    RegisterClassW(&hiddenClass);
    const DWORD style = WS_OVERLAPPEDWINDOW;
    RECT frame{0, 0, qxdemo::kClientWidth, qxdemo::kClientHeight};
    AdjustWindowRectEx(&frame, style, TRUE, 0);
    // Low: the menu bar a little above the screen's bottom, most of the window below it.
    const int windowY =
        low ? GetSystemMetrics(SM_CYSCREEN) - (qxdemo::kClientHeight / 4 - frame.top)
            : qxdemo::kWindowY;
    HWND window = CreateWindowExW(0, u"QxDemoWindow", u"Display demo", style, qxdemo::kWindowX,
                                  windowY, frame.right - frame.left, frame.bottom - frame.top,
                                  nullptr, makeMenuBar(), nullptr, nullptr);
    if (!window)
        return 2;
    if (minimized)
    {
        ShowWindow(window, SW_SHOWMINIMIZED);
        report("minimized");
    }
    else if (activate)
    {
        ShowWindow(window, SW_SHOWNORMAL);
        SetForegroundWindow(window);
    }
    else
        ShowWindow(window, SW_SHOWNOACTIVATE);
    if (stack)
        showStack(window, module);
    if (tray)
    {
        NOTIFYICONDATAW icon{};
        icon.cbSize = sizeof icon;
        icon.hWnd = window;
        icon.uID = 1;
        icon.uFlags = NIF_MESSAGE | NIF_TIP;
        if (trayIcon)
        {
            icon.uFlags |= NIF_ICON;
            icon.hIcon = LoadIconW(module, u"SYSTEMTRAY");
        }
        icon.uCallbackMessage = kTrayMessage;
        std::memcpy(icon.szTip, u"Display demo", sizeof u"Display demo");
        report(Shell_NotifyIconW(NIM_ADD, &icon) ? "tray added" : "no tray");
        // Asked at once, as a program that adds its icon and then sets its picture does.
        report("asked, in tray %d", inTray(window) ? 1 : 0);
    }
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (g_worker.joinable())
        g_worker.join();
    report("quit");
    return 0;
}
