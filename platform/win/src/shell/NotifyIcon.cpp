/*
 * Maps Shell_NotifyIconW onto the display backend's tray-icon call. It validates the message and
 * window, copies into a tTrayIcon only the fields whose NIF flag is set, and passes add, modify or
 * delete as an eTrayAction.
 */
#include "win/NotifyIcon.h"
#include "display/IconImages.h"

#include "ui/DisplayBackend.h"

#include "win/Errors.h"

#include <algorithm>
#include <cstddef>

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data)
{
    // The structure must reach at least dwState; messages past NIM_DELETE, such as NIM_SETFOCUS,
    // are rejected.
    if (!data || data->cbSize < offsetof(NOTIFYICONDATAW, dwState) || message > NIM_DELETE)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Deleting needs no live window, so an icon can still be removed after its window is gone.
    if (message != NIM_DELETE && !IsWindow(data->hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    qxui::tTrayIcon icon;
    icon.window = reinterpret_cast<qxui::WindowId>(data->hWnd);
    icon.id = data->uID;
    if (data->uFlags & NIF_MESSAGE)
    {
        icon.hasCallback = true;
        icon.callbackMessage = data->uCallbackMessage;
    }
    if (data->uFlags & NIF_ICON)
    {
        icon.hasIcon = true;
        icon.icon = reinterpret_cast<std::uintptr_t>(data->hIcon);
        icon.images = qxwin::detail::iconImagesOf(data->hIcon);
    }
    if (data->uFlags & NIF_TIP)
    {
        icon.hasTip = true;
        // The tip is read within its field, whether or not it ends in a zero.
        const WCHAR* begin = data->szTip;
        // At most 127 units are read, so a field with no zero yields a 127-unit tip.
        icon.tip.assign(begin, std::find(begin, begin + 127, u'\0'));
    }
    const qxui::eTrayAction action = message == NIM_ADD      ? qxui::eTrayAction::add
                                     : message == NIM_MODIFY ? qxui::eTrayAction::modify
                                                             : qxui::eTrayAction::remove;
    return qxui::display().trayIcon(action, icon) ? TRUE : FALSE;
}
