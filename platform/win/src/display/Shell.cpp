#include "ui/DesktopOpener.h"
#include "ui/DisplayBackend.h"

#include "win/MessageBox.h"
#include "win/Shell.h"
#include "win/TextConversion.h"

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

HINSTANCE asResult(int result)
{
    return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(result));
}

// The shell tells the user itself when what it was asked to open cannot be opened, as the
// platform's shell does, so a caller that ignores the result leaves no failure unseen.
void reportOpenFailures()
{
    static const bool installed = []
    {
        qxui::setOpenFailureReport(
            [](const std::u16string& message) {
                MessageBoxW(nullptr, message.c_str(), nullptr,
                            MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
            });
        return true;
    }();
    (void)installed;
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
    reportOpenFailures();
    return asResult(qxui::display().shellExecute(request));
}
