// One running instance: the anchor window of the first instance, the hand-over of a document
// from a later one, and the command line.
#include "qx/uia/AppModule.h"
#include "qx/uia/Application.h"
#include "qx/uia/CommandLineInfo.h"
#include "qx/uia/Events.h"

#include "qx/gp/FilePath.h"
#include "qx/gp/FileSystem.h"

#include "win/CommandLine.h"
#include "win/Messages.h"
#include "win/Paint.h"
#include "win/Window.h"
#include "win/WindowLongs.h"
#include "win/WindowSearch.h"
#include "win/WindowStyles.h"

#include <algorithm>

namespace QX::UIA
{
namespace
{
// The number of a hand-over, the same as the event it becomes.
constexpr ULONG_PTR kHandOverData = EVENT_OPEN_FILE;
// GetWindowTextW copies at most this many characters plus the terminating zero, so a longer title
// is compared on its first 511 characters only.
constexpr int kTitleLength = 511;

// The message-only anchor window of this process. It is set once createInstanceAnchor succeeds and
// cleared by destroyInstanceAnchor; while it is set, further createInstanceAnchor calls return
// true at once.
HWND g_hAnchor = nullptr;

// A file path as the foundation sees it, with its registered type.
QX::GP::FilePath typedPath(const QX::GP::String& text)
{
    QX::GP::FilePath path(text);
    path.updateFileType();
    return path;
}

// Every message except WM_COPYDATA gets default handling. A copy message counts only with an
// Application in the window's user data, the hand-over number, a payload and a file that exists.
// The answer is 1 only when the open-file event was handled, and SendMessageW returns that answer
// to the sending instance.
LRESULT CALLBACK anchorProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA)
        return DefWindowProcW(window, message, wParam, lParam);
    auto* application = reinterpret_cast<Application*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!application || !data || data->dwData != kHandOverData || !data->lpData)
        return 0;
    // The text ends at its first zero, and never beyond the bytes that came.
    const auto* characters = static_cast<const char16_t*>(data->lpData);
    // Example: a cbData of 22 gives a limit of 11 characters; an odd byte count drops the trailing
    // half character.
    const std::size_t limit = data->cbData / sizeof(char16_t);
    const std::size_t length = std::find(characters, characters + limit, u'\0') - characters;
    if (length == 0)
        return 0;
    QX::GP::FilePath path = typedPath(QX::GP::String(characters, static_cast<int>(length)));
    if (!QX::GP::fileExists(path))
        return 0;
    return application->dispatchEvent(EVENT_OPEN_FILE, &path) ? 1 : 0;
}

struct tActivationSearch
{
    const QX::GP::String* name = nullptr;
    HWND found = nullptr;
};

// Returning FALSE stops the enumeration at the first top-level window whose title starts with the
// name, so with several matches the first one in EnumWindows order wins.
BOOL CALLBACK findTitledWindow(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<tActivationSearch*>(data);
    char16_t title[kTitleLength + 1] = {};
    const int length = GetWindowTextW(window, title, kTitleLength + 1);
    const std::u16string_view text(title, std::size_t(std::max(length, 0)));
    if (!text.starts_with(*search->name))
        return TRUE;
    search->found = window;
    return FALSE;
}

void activateFirstInstance(const QX::GP::String& applicationName)
{
    tActivationSearch search{&applicationName, nullptr};
    EnumWindows(&findTitledWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return;
    // A minimised or hidden window is restored first, because bringing it to the foreground alone
    // would leave it out of view.
    if (IsIconic(search.found) || !IsWindowVisible(search.found))
        ShowWindow(search.found, SW_RESTORE);
    SetForegroundWindow(search.found);
}
} // namespace

// Returns true when this process holds the anchor, whether already or newly. Returns false when
// another process's anchor of that name exists, and its handle then goes to other. Also returns
// false when creation fails, and other then stays untouched.
bool Application::createInstanceAnchor(Application* application, const QX::GP::String& anchorName,
                                       HWND* other)
{
    if (g_hAnchor)
        return true;
    if (HWND found = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, anchorName.c_str()))
    {
        if (other)
            *other = found;
        return false;
    }
    HWND anchor = CreateWindowExW(0, u"STATIC", anchorName.c_str(), 0, 0, 0, 1, 1, HWND_MESSAGE,
                                  nullptr, nullptr, nullptr);
    if (!anchor)
        return false;
    // The STATIC class's procedure is replaced after creation, and the Application pointer is
    // stored for anchorProcedure to read. A copy message arriving before the user data is set
    // finds no application and gets 0.
    SetWindowLongPtrW(anchor, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&anchorProcedure));
    SetWindowLongPtrW(anchor, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(application));
    g_hAnchor = anchor;
    return true;
}

void Application::destroyInstanceAnchor()
{
    if (!g_hAnchor)
        return;
    DestroyWindow(g_hAnchor);
    g_hAnchor = nullptr;
}

bool Application::checkSingleInstance(const QX::GP::String& anchorName, int mode)
{
    // Without an AppModule there is no Application to hand a document to, so the process is let
    // run.
    Application* application = AppModule::getInstance() ? getInstance() : nullptr;
    if (!application)
        return true;
    HWND other = nullptr;
    // True means this is the first instance. False without a handle means the anchor could not be
    // created, and this process runs as well.
    if (createInstanceAnchor(application, anchorName, &other) || !other)
        return true;
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    // In mode 1, a later instance started without arguments is let run, and it keeps no anchor of
    // its own.
    if (count <= 1 && mode == 1)
    {
        LocalFree(arguments);
        return true;
    }
    if (arguments && count > 1)
    {
        const QX::GP::FilePath path = typedPath(QX::GP::String(arguments[1], -1));
        if (QX::GP::fileExists(path))
        {
            const QX::GP::String& text = path.getFullPath();
            // The byte count includes the terminating zero, so a 10-character path sends 22 bytes.
            // SendMessageW returns only after the first instance has handled the copy, so the
            // buffer only has to live across this call.
            COPYDATASTRUCT data{kHandOverData,
                                static_cast<DWORD>(text.size() * sizeof(char16_t) + 2),
                                const_cast<char16_t*>(text.c_str())};
            SendMessageW(other, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        }
    }
    LocalFree(arguments);
    // The other instance's window is found by its title, because the anchor is message-only and
    // cannot be brought forward.
    activateFirstInstance(application->getName());
    return false;
}

void Application::parseCommandLine(CommandLineInfo& info)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return;
    for (int i = 1; i < count; ++i)
    {
        const char16_t* text = arguments[i];
        // A leading '-' or '/' marks a flag and is stripped before parsing. The third argument is
        // true only for the last argument.
        const bool isFlag = text[0] == u'-' || text[0] == u'/';
        info.parseParam(isFlag ? text + 1 : text, isFlag, i == count - 1);
    }
    LocalFree(arguments);
}
} // namespace QX::UIA
