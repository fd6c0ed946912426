// The driver's settings dialog as a host opens it from its settings button: the host's window
// owns the dialog, the driver's controlPanel runs it modally on the host's thread, and the
// host's own work goes on through a timer of its window that the dialog's loop dispatches. When
// that work says playing is over, the host closes the dialog through its close box, as a user
// would.
#pragma once

#include "qxasio/IASIO.h"

#include "win/Window.h"

#include <functional>

namespace asiohost
{
class SettingsPanel
{
public:
    struct tResult
    {
        ASIOError error = ASE_OK;  // controlPanel's answer
        bool closedByHost = false; // the host closed the dialog (playing was over)
    };

    SettingsPanel() = default;
    ~SettingsPanel();
    SettingsPanel(const SettingsPanel&) = delete;
    SettingsPanel& operator=(const SettingsPanel&) = delete;

    // Makes the host's window on this thread (hidden; the dialog centres on it); false when it
    // cannot be made.
    bool createHostWindow();
    HWND hostWindow() const { return m_hostWindow; }

    // Runs the driver's control panel until its dialog closes. While it is open, poll runs
    // every interval; once it answers false the host asks the dialog to close.
    tResult run(IASIO* driver, unsigned intervalMs, std::function<bool()> poll);

    // The open dialog: a visible window of this thread that the host's window owns; null when
    // none is open.
    HWND findDialog() const;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    void onTimer();

    HWND m_hostWindow = nullptr;
    std::function<bool()> m_poll;
    unsigned m_intervalMs = 0;
    bool m_closing = false;
    bool m_closeSent = false;
};
} // namespace asiohost
