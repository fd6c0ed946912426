#include "ui/DesktopOpener.h"
#include "ui/DisplayBackend.h"

#include "../files/NativePath.h"

#include "win/MessageBox.h"
#include "win/Messages.h"
#include "win/Shell.h"
#include "win/TextConversion.h"
#include "win/Threads.h"
#include "win/Window.h"

#include <memory>
#include <mutex>
#include <string>

namespace
{
std::u16string fromAnsi(LPCSTR text)
{
    if (!text || !*text)
        return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), length);
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

// The file-system path of a target that is a Win32 drive path ("C:/docs/a.pdf"); empty for
// anything else (an address, a relative name), which the opener is given as it stands.
std::u16string nativePathOf(const std::u16string& target)
{
    const bool drivePath = target.size() >= 3 && target[1] == u':' &&
                           (target[2] == u'/' || target[2] == u'\\') &&
                           target.find(u"://") == std::u16string::npos;
    std::string native;
    DWORD error = 0;
    if (!drivePath || !qxwin::detail::toNativePath(target, native, error))
        return {};
    return qxwin::detail::fromUtf8(native);
}

HINSTANCE asResult(int result)
{
    return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(result));
}

constexpr UINT kShowOpenFailure = WM_USER + 0x2F;

void showOpenFailure(const std::u16string& message)
{
    MessageBoxW(nullptr, message.c_str(), nullptr, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// Shows, on the thread that first asked the shell to open something, the failures that the
// opener finds after the call has returned (they are found on a thread of the opener's own).
LRESULT CALLBACK failureWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kShowOpenFailure)
    {
        const std::unique_ptr<std::u16string> text(reinterpret_cast<std::u16string*>(lParam));
        showOpenFailure(*text);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The shell tells the user itself when what it was asked to open cannot be opened, as the
// platform's shell does, so a caller that ignores the result leaves no failure unseen.
void reportOpenFailures()
{
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = &failureWindowProcedure;
            windowClass.lpszClassName = u"QxShellOpenFailures";
            RegisterClassW(&windowClass);
            static HWND window = CreateWindowExW(0, u"QxShellOpenFailures", u"", 0, 0, 0, 0, 0,
                                                 HWND_MESSAGE, nullptr, nullptr, nullptr);
            static const DWORD thread = GetCurrentThreadId();
            qxui::setOpenFailureReport(
                [](const std::u16string& message)
                {
                    if (!window || GetCurrentThreadId() == thread)
                    {
                        showOpenFailure(message);
                        return;
                    }
                    auto* text = new std::u16string(message);
                    if (!PostMessageW(window, kShowOpenFailure, 0, reinterpret_cast<LPARAM>(text)))
                    {
                        delete text;
                        showOpenFailure(message);
                    }
                });
        });
}
} // namespace

HINSTANCE ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int show)
{
    qxui::tShellRequest request;
    request.operation = operation ? operation : u"";
    request.file = file ? file : u"";
    request.parameters = parameters ? parameters : u"";
    request.directory = directory ? directory : u"";
    request.show = show;
    request.nativeTarget = nativePathOf(qxui::shellTarget(request));
    reportOpenFailures();
    return asResult(qxui::display().shellExecute(request));
}

HINSTANCE ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, int show)
{
    qxui::tShellRequest request;
    request.operation = fromAnsi(operation);
    request.file = fromAnsi(file);
    request.parameters = fromAnsi(parameters);
    request.directory = fromAnsi(directory);
    request.show = show;
    request.nativeTarget = nativePathOf(qxui::shellTarget(request));
    reportOpenFailures();
    return asResult(qxui::display().shellExecute(request));
}
